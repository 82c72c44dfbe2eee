#pragma once

#include <QString>
#include <QStringList>

// The recorder addresses used before, most recent first, kept in the
// settings store as a JSON list of strings.
namespace RecorderHistory {

// "" is an empty history; anything but a JSON list of strings throws AppError.
QStringList decode(const QString &stored);
QString encode(const QStringList &history);
// The address goes to the front; later copies of any address are dropped.
QStringList remember(const QStringList &history, const QString &address);
// Every entry that holds the typed text (case-sensitive), in history order;
// nothing for an empty text.
QStringList suggestions(const QStringList &history, const QString &typed);

} // namespace RecorderHistory
