#include "app/base/DisplayName.h"

#include "app/base/Locale.h"

#include <QCryptographicHash>

namespace {

constexpr char16_t firstStrongIsolate = 0x2068;
constexpr char16_t popDirectionalIsolate = 0x2069;

bool isBidiFormatting(char32_t c)
{
    return c == 0x061C                      // Arabic letter mark
           || c == 0x200E || c == 0x200F    // left-to-right and right-to-left marks
           || (c >= 0x202A && c <= 0x202E)  // embeddings, overrides, pop
           || (c >= 0x2066 && c <= 0x2069); // isolates
}

// Drawn as nothing (or as blank space) by the fonts we use, though not all
// of them are spaces to Unicode: a name of only these looks empty.
bool isInvisible(char32_t c)
{
    switch (c) {
    case 0x00AD: // soft hyphen
    case 0x034F: // combining grapheme joiner
    case 0x115F: // Hangul choseong filler
    case 0x1160: // Hangul jungseong filler
    case 0x17B4:
    case 0x17B5:
    case 0x180E: // Mongolian vowel separator
    case 0x2800: // braille pattern blank
    case 0x3164: // Hangul filler
    case 0xFEFF: // zero width no-break space
    case 0xFFA0: // halfwidth Hangul filler
        return true;
    default:
        break;
    }
    if ((c >= 0x200B && c <= 0x200D) || (c >= 0x2060 && c <= 0x2064) ||
        (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0000 && c <= 0xE0FFF))
        return true;
    return QChar::isSpace(c) || QChar::category(c) == QChar::Other_Format;
}

QString isolate(const QString &text)
{
    return QChar(firstStrongIsolate) + text + QChar(popDirectionalIsolate);
}

} // namespace

QString DisplayName::display(const QString &name, const QString &fallback)
{
    QString cleaned;
    cleaned.reserve(std::min<qsizetype>(name.size(), maxLength + 2));
    int length = 0;
    bool visible = false;
    bool cut = false;
    const auto codePoints = name.toUcs4();
    for (char32_t c : codePoints) {
        if (isBidiFormatting(c))
            continue;
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Separator_Line || category == QChar::Separator_Paragraph ||
            category == QChar::Other_Control) {
            // Newlines and tabs among them: a name is one line.
            if (c == '\n' || c == '\t' || c == '\r' || category != QChar::Other_Control)
                c = ' ';
            else
                continue;
        }
        if (length == maxLength) {
            cut = true;
            break;
        }
        visible = visible || !isInvisible(c);
        cleaned += QString::fromUcs4(&c, 1);
        ++length;
    }
    if (!visible)
        return fallback.isEmpty() ? QString() : display(fallback, QString());
    cleaned = cleaned.trimmed();
    if (cut)
        cleaned += u'…';
    return isolate(cleaned);
}

QString DisplayName::guestName(const QString &memberId, bool chinese)
{
    const QByteArray digest = QCryptographicHash::hash(memberId.toUtf8(), QCryptographicHash::Sha1);
    const quint32 value = (quint8(digest[0]) << 16) | (quint8(digest[1]) << 8) | quint8(digest[2]);
    const QString number = QString::number(value % 10000);
    return pickText(chinese, QStringLiteral("Guest "), QStringLiteral("访客 ")) + number;
}
