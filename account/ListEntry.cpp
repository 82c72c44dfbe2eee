/*
 * Implements a clickable row made of an icon, two stacked texts and trailing widgets. The text
 * setters also rebuild the tooltip and the accessible name, so these follow whichever text changed
 * last. Mouse and keyboard input both end in activated(); input the row does not use goes on to
 * QFrame.
 */
#include "account/ListEntry.h"

#include "app/widgets/ActivatableAccessible.h"
#include "app/widgets/ElidedLabel.h"
#include "app/widgets/IconLabel.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

ListEntry::ListEntry(QWidget *parent)
    : QFrame(parent), m_leading(new IconLabel(24, this)), m_title(new ElidedLabel(1, this)),
      m_subtitle(new ElidedLabel(2, this)), m_layout(new QHBoxLayout(this))
{
    // Announced as a button that presses like a click, not as a bare frame.
    ActivatableAccessible::registerClass("ListEntry", QAccessible::Button);
    setProperty("listEntry", true);
    setAttribute(Qt::WA_StyledBackground);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    m_layout->setContentsMargins(12, 8, 8, 8);
    m_layout->setSpacing(12);

    m_leading->setObjectName(QStringLiteral("leadingIcon"));
    m_leading->hide();
    m_title->setObjectName(QStringLiteral("entryTitle"));
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_subtitle->setObjectName(QStringLiteral("entrySubtitle"));
    m_subtitle->setProperty("muted", true);
    m_subtitle->hide();

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    m_layout->addWidget(m_leading);
    // The stretch gives the texts the spare width, which pushes widgets added later to the right
    // edge.
    m_layout->addLayout(texts, 1);
}

void ListEntry::setLeadingIcon(const QIcon &icon)
{
    m_leading->setIcon(icon);
    m_leading->show();
}

void ListEntry::setTitle(const QString &title)
{
    m_title->setFullText(title);
    updateAccessibleName();
}

void ListEntry::setSubtitle(const QString &subtitle)
{
    m_subtitle->setFullText(subtitle);
    // An empty subtitle hides its label, so the row takes no second line for it.
    m_subtitle->setVisible(!subtitle.isEmpty());
    updateAccessibleName();
}

void ListEntry::updateAccessibleName()
{
    // Reads the full texts, since the labels may display shortened ones. Title "Sync" with
    // subtitle "Room 2" gives the name "Sync, Room 2" and a tooltip of two lines; without a
    // subtitle both are just "Sync".
    const QString title = m_title->fullText();
    const QString subtitle = m_subtitle->fullText();
    setAccessibleName(subtitle.isEmpty() ? title : title % u", " % subtitle);
    setToolTip(subtitle.isEmpty() ? title : title % u'\n' % subtitle);
}

void ListEntry::addTrailing(QWidget *widget)
{
    // Widgets line up left to right in the order of the calls, and the layout makes the row their
    // parent.
    m_layout->addWidget(widget, 0, Qt::AlignVCenter);
}

QString ListEntry::title() const
{
    return m_title->fullText();
}

QString ListEntry::subtitle() const
{
    return m_subtitle->fullText();
}

void ListEntry::mouseReleaseEvent(QMouseEvent *event)
{
    // Qt sends the release to the widget that was pressed even when the pointer has left it. The
    // bounds check therefore lets the user cancel by dragging off the row: on a row 48 pixels
    // high, a release at y = 60 emits nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        Q_EMIT activated();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void ListEntry::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
        event->key() == Qt::Key_Space) {
        Q_EMIT activated();
        return;
    }
    QFrame::keyPressEvent(event);
}
