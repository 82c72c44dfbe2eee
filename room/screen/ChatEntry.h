#pragma once

#include "app/base/Json.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QWidget>

class NoticeSink;
class QTextDocument;

// One chat line in the panel, drawn by itself (a long chat holds thousands):
// the sender's name (fading out where too long) and the time above the
// message, whose markdown is laid out in a flat card at most as wide as the
// line. Images are never fetched; each shows as its address in plain text.
// A link opens in the browser. The secondary button on the card opens the
// Copy menu, which puts the raw markdown on the clipboard.
class ChatEntry : public QWidget
{
    Q_OBJECT
public:
    ChatEntry(const Json &message, bool chinese, NoticeSink *notices, QWidget *parent = nullptr);

    // Writes the time again: "today" and "this week" move on while the panel is open.
    void refreshTime(const QDateTime &now);
    QString timeText() const { return m_timeText; }
    QString name() const { return m_name; }
    QString markdown() const { return m_markdown; }
    // The message as drawn (images as their addresses).
    QString renderedText() const;
    // Where the card sits in the entry.
    QRect cardRect() const;
    // Copies the raw markdown and says so.
    void copyMarkdown();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    void linkActivated(const QString &url);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    int cardWidthFor(int width) const;
    void layoutDocumentFor(int cardWidth) const;
    int headerHeight() const;
    QString anchorAt(const QPoint &position) const;
    void updateAccessibleName();

    QString m_name;
    QString m_markdown;
    qint64 m_createdAt;
    QString m_timeText;
    bool m_chinese;
    NoticeSink *m_notices;
    QFont m_nameFont;
    QFont m_timeFont;
    QTextDocument *m_document;
    int m_idealCardWidth = 0;
    // Laying out the document is the costly part of a line: it is done again
    // only for a new width, and the heights already asked for are kept.
    mutable int m_layoutWidth = -1;
    mutable QHash<int, int> m_heights;
};
