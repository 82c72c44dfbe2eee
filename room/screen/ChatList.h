#pragma once

#include <QList>
#include <QWidget>

class ChatEntry;

// The scrolling column of the chat panel: a header, one entry per line and a
// footer (the message field), placed by hand. Appending a line places just
// that line and moves the footer, so a long chat costs no more per line
// than a short one; only a new width places everything again.
class ChatList : public QWidget
{
    Q_OBJECT
public:
    ChatList(QWidget *header, QWidget *footer, QWidget *parent = nullptr);

    void append(ChatEntry *entry);
    const QList<ChatEntry *> &entries() const { return m_entries; }
    // Places the footer again after its height changed.
    void refit() { placeFooter(); }
    // The height the column needs at its current width.
    int contentHeight() const { return m_bottom + footerHeight(); }

    static constexpr int sidePadding = 10;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeAll();
    void placeFooter();
    int innerWidth() const { return qMax(1, width() - 2 * sidePadding); }
    int footerHeight() const;

    QWidget *m_header;
    QWidget *m_footer;
    QList<ChatEntry *> m_entries;
    int m_bottom = 0; // below the last entry
    int m_placedWidth = -1;
};
