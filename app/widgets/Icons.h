#pragma once

#include <QIcon>
#include <QPalette>
#include <QString>

// The application's own icons (images/icons/NAME.svg). An icon drawn in a
// palette role takes its colour from the application palette each time it
// is painted, so it follows a live theme switch; one drawn in a fixed colour
// keeps it.
namespace Icons {
QIcon get(const QString &name, QPalette::ColorRole role = QPalette::WindowText);
QIcon get(const QString &name, const QColor &color);
} // namespace Icons
