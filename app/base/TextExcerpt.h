#pragma once

#include <QString>

// The start of a text, at most `limit` UTF-16 units of it and "…" when it
// was cut; a surrogate pair is never split. For the places that show a
// message whose whole text is elsewhere (notices, notifications): laying
// out or sending a megabyte there holds the screen or the bus.
QString textExcerpt(const QString &text, qsizetype limit);
