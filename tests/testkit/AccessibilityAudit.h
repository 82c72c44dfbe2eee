#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

// What a screen reader and a keyboard user meet on a window, checked without
// either of them.
namespace AccessibilityAudit {

// Walks the accessibility tree under `root` (QAccessible interfaces, as the
// accessibility bus sees them) and describes every visible, focusable
// control whose Name is empty, e.g. "QToolButton \"moreButton\" at (12,40)".
// An empty list means every control is announced.
QStringList unnamedControls(QWidget *root);

// The widgets Tab reaches under `root`, in the order it reaches them,
// starting from the first focusable one.
QList<QWidget *> tabChain(QWidget *root);

// Steps of the Tab chain that go back up the screen (against reading order:
// top to bottom, then left to right within a row), described for a failure
// message. `rowTolerance` pixels of vertical difference still count as one row.
QStringList tabOrderBreaks(QWidget *root, int rowTolerance = 8);

} // namespace AccessibilityAudit
