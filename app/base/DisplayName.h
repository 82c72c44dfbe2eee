#pragma once

#include <QString>

// Names typed by other people, as they are drawn: member rows, video tiles,
// the chat sender, notices. A name is text from the wire and may carry
// characters that change what is drawn around it: bidirectional overrides
// that reverse the rest of a line ("(host) Alice" read backwards), line
// separators that make a label two lines, or nothing visible at all.
namespace DisplayName {

// The name to draw: control, bidi formatting (embeddings, overrides,
// isolates, marks) and line or paragraph separator characters removed (a
// separator becomes a space), cut at maxLength characters, and wrapped in a
// first-strong isolate (U+2068 ... U+2069) so that it cannot reorder the
// text it stands in. A name with nothing visible left (only spaces or
// invisible characters such as U+200B or U+3164) is replaced by fallback,
// which is isolated the same way.
QString display(const QString &name, const QString &fallback);

// The name for a member whose own name draws as nothing: "Guest N", N a
// number of up to four digits that stays the same for the same member ID.
QString guestName(const QString &memberId, bool chinese);

// Longest name drawn, in characters (code points); longer names end in "…".
inline constexpr int maxLength = 64;

} // namespace DisplayName
