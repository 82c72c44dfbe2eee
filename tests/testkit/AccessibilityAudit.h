#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

// What a screen reader and a keyboard user meet on a window, checked without
// either of them.
namespace AccessibilityAudit {

// Walks the accessibility tree under `root` (QAccessible interfaces, as the
// accessibility bus sees them) and describes every visible, focusable
// control or button whose Name is empty, e.g. "QToolButton \"moreButton\" at (12,40)".
// An empty list means every control is announced.
QStringList unnamedControls(QWidget *root);

// The widgets Tab reaches under `root`, in the order it reaches them,
// starting from the first focusable one.
QList<QWidget *> tabChain(QWidget *root);

// Steps of the Tab chain that go back up the screen (against reading order:
// top to bottom, then left to right within a row), described for a failure
// message. `rowTolerance` pixels of vertical difference still count as one
// row, as do controls side by side that share half the shorter one's height.
QStringList tabOrderBreaks(QWidget *root, int rowTolerance = 8);

// The widgets that pressing Tab visits under `root`, from the first stop of
// its chain round to where it started (bounded); a control that keeps Tab
// for itself (a text editor) ends the walk. Shift+Tab with `backwards`.
QList<QWidget *> tabWalk(QWidget *root, bool backwards = false);

// Controls under `root` a keyboard cannot reach: buttons without Tab focus
// (an action only a mouse can take, unless their "keyboardAlternative"
// property names the keys that take it) and Tab stops that pressing Tab
// never visits (a broken chain).
QStringList unreachableControls(QWidget *root);

// Widgets outside `panel` whose middle lies under it that pressing Tab or
// Shift+Tab reaches from inside the panel: the keyboard walks into controls the open
// panel hides. Moves the focus.
QStringList tabStopsUnder(QWidget *root, QWidget *panel);

// Toggles and tabs whose state a screen reader does not hear: a checkable
// button that is not reported checkable or whose checked state differs, a
// tab bar whose current tab is not reported selected (or another one is).
QStringList hiddenStates(QWidget *root);

// Tab stops whose pixels are the same with and without the focus: the
// keyboard's place is not shown. Focuses each stop in turn.
QStringList focusNotShown(QWidget *root);

// The contrast ratio (WCAG) of two colours, 1 to 21.
double contrastRatio(const QColor &a, const QColor &b);

// How a rendered text stands out: the most common colour is taken as the
// background, the pixel farthest from it as the text.
struct TextContrast
{
    double ratio = 1.0;
    QColor background;
};
TextContrast textContrast(const QImage &picture);

// Visible labels and buttons whose rendered text stands out from what it is
// drawn on by less than `minimum` (textContrast of the window's pixels).
QStringList lowContrastTexts(QWidget *root, double minimum = 4.5);

// Tab stops a screen reader announces as a bare container (frame, pane,
// grouping): it cannot tell what they are or do.
QStringList genericStops(QWidget *root);

// Tab stops whose focus lands, for a screen reader, on an object without a
// name (a part inside the control). Moves the focus.
QStringList namelessFocus(QWidget *root);

// Every check above on `root` (names over its whole window), each fault
// prefixed with its kind: "no name: ...", "low contrast: ...". Moves the focus.
QStringList faults(QWidget *root);

} // namespace AccessibilityAudit
