#pragma once

#include <string_view>

// GitHub's emoji shortcodes (the names written between colons), generated
// from the gemoji data set by scripts/generate-emoji-table.
namespace EmojiTable {
// The emoji (UTF-8) for a shortcode name without its colons, or an empty
// view when the name is not known. Names are case-sensitive.
std::string_view lookup(std::string_view name);
int size();
} // namespace EmojiTable
