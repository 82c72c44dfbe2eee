#pragma once

#include "app/base/Json.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QWidget>
#include <memory>

class NoticeSink;
class QPlainTextEdit;
class QPushButton;
class QTextDocument;

// One chat line in the panel, drawn by itself (a long chat holds thousands):
// the sender's name (fading out where too long) and the time above the
// message, whose markdown is laid out in a flat card at most as wide as the
// line. Images are never fetched; each shows as its address in plain text.
// A link opens in the browser (http, https and mailto only, as in briefs).
// The secondary button on the card opens the Copy menu, which puts the raw
// markdown on the clipboard.
//
// Only the first markdownLimit characters are drawn as markdown: a message
// of any size must not hold up the panel (a megabyte of tables takes
// minutes). The rest waits behind "Show all", which shows it as plain text
// in a scrolling box of bounded height under the card.
class ChatEntry : public QWidget
{
    Q_OBJECT
public:
    ChatEntry(const Json &message, bool chinese, NoticeSink *notices, QWidget *parent = nullptr);

    // Characters of a message drawn as markdown; about 10 ms of layout.
    static constexpr qsizetype markdownLimit = 16 * 1024;
    // Up to this many the markdown is built at once, in a few milliseconds
    // whatever it holds; a longer message shows as plain text until its
    // markdown is built on a worker.
    static constexpr qsizetype markdownOnUiThreadLimit = 2 * 1024;
    bool isMarkdownShown() const { return m_markdownShown; }

    // Writes the time again: "today" and "this week" move on while the panel is open.
    void refreshTime(const QDateTime &now);
    QString timeText() const { return m_timeText; }
    QString name() const { return m_name; }
    QString markdown() const { return m_markdown; }
    // The message as drawn (images as their addresses), without the rest.
    QString renderedText() const;
    // The part past markdownLimit, "" for a message that is drawn whole.
    QString restText() const { return m_rest; }
    // The "Show all" button (null for a message drawn whole) and the box
    // it opens (null until then).
    QPushButton *showAllButton() const { return m_showAll; }
    QPlainTextEdit *restView() const { return m_restView; }
    void showAll();
    // The drawn part of the message, laid out at the card's width.
    const QTextDocument *document() const { return m_document; }
    // Where the card sits in the entry.
    QRect cardRect() const;
    // Copies the raw markdown and says so.
    void copyMarkdown();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    // A tapped link, whether or not it was opened.
    void linkActivated(const QString &url);
    // The entry needs another height at the same width ("Show all", the
    // markdown of a long message built).
    void heightChanged();
    void markdownShown();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int cardWidthFor(int width) const;
    void layoutDocumentFor(int cardWidth) const;
    int headerHeight() const;
    int documentHeight(int cardWidth) const;
    int footerHeight(int cardWidth) const;
    void placeFooter();
    void buildInBackground(const QString &markdown);
    void showBuilt(std::unique_ptr<QTextDocument> document, int idealCardWidth);
    QString anchorAt(const QPoint &position) const;
    void updateAccessibleName();

    QString m_name;
    QString m_markdown;
    QString m_rest;
    qint64 m_createdAt;
    QString m_timeText;
    bool m_chinese;
    NoticeSink *m_notices;
    QFont m_nameFont;
    QFont m_timeFont;
    QTextDocument *m_document;
    bool m_markdownShown = true;
    QPushButton *m_showAll = nullptr;
    QPlainTextEdit *m_restView = nullptr;
    int m_idealCardWidth = 0;
    // Laying out the document is the costly part of a line: it is done again
    // only for a new width, and the heights already asked for are kept.
    mutable int m_layoutWidth = -1;
    mutable QHash<int, int> m_heights;
};
