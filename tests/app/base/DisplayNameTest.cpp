/*
 * Checks how a name that a user chose becomes text that can sit inside a longer line. display()
 * takes the name and a fallback, and its result is compared with the expected text between two
 * direction isolates. The table feeds it hostile and harmless names, and further tests cover
 * cutting, a fallback that draws as nothing, and guestName(), which derives a name from an id.
 */
#include "app/base/DisplayName.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// U+2068 lets the wrapped text take its direction from its own first strong letter, and U+2069
// ends that, so the order of the text around it stays put.
const QString fsi = QString(QChar(0x2068));
const QString pdi = QString(QChar(0x2069));

QString isolated(const QString &text)
{
    return fsi + text + pdi;
}

struct Case
{
    const char *what;
    QString name;
    QString drawn; // without the isolates around it
};

} // namespace

// Names that would reorder or break the text around them, or draw as
// nothing, and what is drawn instead.
TEST(DisplayName, hostileNamesAreIsolatedCleanedOrReplaced)
{
    const QString guest = u"Guest 12"_s;
    const QList<Case> cases{
        {"plain", u"Alice"_s, u"Alice"_s},
        {"right-to-left letters stay", u"\u05D0\u05D1 Dana"_s, u"\u05D0\u05D1 Dana"_s},
        {"RLO override", u"\u202Eexe.tseuq"_s, u"exe.tseuq"_s},
        {"LRE embedding and PDF", u"\u202AAda\u202C"_s, u"Ada"_s},
        {"isolates and marks", u"\u2067Bo\u200Fb\u2069"_s, u"Bob"_s},
        {"only zero width spaces", u"\u200B\u200B"_s, guest},
        {"only Hangul fillers", u"\u3164\u3164"_s, guest},
        {"only spaces and a BOM", u"  \uFEFF "_s, guest},
        {"empty", QString(), guest},
        {"line separator", u"Ann\u2028Lee"_s, u"Ann Lee"_s},
        {"paragraph separator and newline", u"Ann\u2029\nLee"_s, u"Ann  Lee"_s},
        {"controls", u"Ze\u0007d\u001B"_s, u"Zed"_s},
        {"emoji with joiners", u"Kim \U0001F469\u200D\U0001F4BB"_s,
         u"Kim \U0001F469\u200D\U0001F4BB"_s},
        {"markup is text", u"<b>Bob</b>"_s, u"<b>Bob</b>"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DisplayName::display(c.name, guest), isolated(c.drawn)) << c.what;
}

TEST(DisplayName, longNamesAreCutWithAnEllipsis)
{
    // This emoji takes two UTF-16 units, so the limit is counted in characters: a limit in QChars
    // would keep half as many.
    const QString name = u"\U0001F600"_s.repeated(DisplayName::maxLength + 10);
    const QString drawn = DisplayName::display(name, u"Guest"_s);
    // Cut between characters, never inside a surrogate pair.
    EXPECT_EQ(drawn, isolated(u"\U0001F600"_s.repeated(DisplayName::maxLength) + u'…'));
}

TEST(DisplayName, anInvisibleFallbackGivesNothing)
{
    // The fallback is cleaned like the name; when both come out empty, no isolates are returned
    // either.
    EXPECT_EQ(DisplayName::display(u"\u200B"_s, u"\u200B"_s), QString());
}

TEST(DisplayName, guestNamesStayTheSameForAMember)
{
    const QString a = DisplayName::guestName(u"0f8fad5b-d9cb-469f-a165-70867728950e"_s, false);
    EXPECT_TRUE(a.startsWith(u"Guest "_s));
    EXPECT_EQ(a, DisplayName::guestName(u"0f8fad5b-d9cb-469f-a165-70867728950e"_s, false));
    EXPECT_NE(a, DisplayName::guestName(u"7c9e6679-7425-40de-944b-e07fc1f90ae7"_s, false));
    EXPECT_TRUE(DisplayName::guestName(u"x"_s, true).startsWith(u"访客 "_s));
}
