#pragma once

#include <QIcon>
#include <QString>

// The application's own icons (images/icons/NAME.svg), drawn in the current
// palette's text colour so they follow the theme.
namespace Icons {
QIcon get(const QString &name);
QIcon get(const QString &name, const QColor &color);
} // namespace Icons
