#pragma once

// True when the platform's primary locale is Chinese ("zh" in canonical form).
// Each screen calls it once when its state is created.
bool isChinese();

// Picks the text of the screen's language.
#include <QString>
inline QString pickText(bool chinese, const QString &english, const QString &chineseText)
{
    return chinese ? chineseText : english;
}
