/*
 * Stacks the header, the entries and the footer by hand, with m_bottom as the running y below the
 * last entry. append() adds at m_bottom without touching earlier entries, while placeAll() counts
 * it again from the header down. Both end in placeFooter(), which makes the widget as tall as its
 * content.
 */
#include "room/screen/ChatList.h"

#include "room/screen/ChatEntry.h"

#include <QResizeEvent>

namespace {
constexpr int gapAfterHeader = 30;
constexpr int gapAfterFooter = 10;

int heightAt(const QWidget *widget, int width)
{
    return widget->hasHeightForWidth() ? widget->heightForWidth(width)
                                       : widget->sizeHint().height();
}
} // namespace

ChatList::ChatList(QWidget *header, QWidget *footer, QWidget *parent)
    : QWidget(parent), m_header(header), m_footer(footer)
{
    header->setParent(this);
    footer->setParent(this);
    placeAll();
}

int ChatList::footerHeight() const
{
    return heightAt(m_footer, innerWidth()) + gapAfterFooter;
}

void ChatList::append(ChatEntry *entry)
{
    entry->setParent(this);
    // "Show all" makes one entry taller: the entries below move down.
    connect(entry, &ChatEntry::heightChanged, this, &ChatList::placeAll);
    const int height = entry->heightForWidth(innerWidth());
    entry->setGeometry(sidePadding, m_bottom, innerWidth(), height);
    entry->show();
    m_entries.append(entry);
    m_bottom += height;
    placeFooter();
}

void ChatList::placeAll()
{
    // Noted before placeFooter() resizes the widget: the resizeEvent() that follows then sees an
    // unchanged width and does not start a second full pass.
    m_placedWidth = width();
    const int inner = innerWidth();
    const int headerHeight = heightAt(m_header, inner);
    m_header->setGeometry(sidePadding, 0, inner, headerHeight);
    // With a header of 50 the first entry starts at 80; if that entry is 40 tall, m_bottom moves
    // on to 120.
    m_bottom = headerHeight + gapAfterHeader;
    for (ChatEntry *entry : std::as_const(m_entries)) {
        const int height = entry->heightForWidth(inner);
        entry->setGeometry(sidePadding, m_bottom, inner, height);
        m_bottom += height;
    }
    placeFooter();
}

void ChatList::placeFooter()
{
    const int inner = innerWidth();
    m_footer->setGeometry(sidePadding, m_bottom, inner, heightAt(m_footer, inner));
    if (height() != contentHeight())
        resize(width(), contentHeight());
}

void ChatList::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (width() != m_placedWidth)
        placeAll();
}
