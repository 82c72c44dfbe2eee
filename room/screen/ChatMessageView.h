#pragma once

#include <QString>
#include <QWidget>

class NoticeSink;
class QTextDocument;

// The body of one chat line: its markdown drawn from a document of its own,
// as wide as the text needs and at most as wide as it is allowed. Images are
// never fetched; each shows as its address in plain text. A link opens in
// the browser. The secondary button opens the Copy menu, which puts the raw
// markdown on the clipboard.
class ChatMessageView : public QWidget
{
    Q_OBJECT
public:
    ChatMessageView(const QString &markdown, bool chinese, NoticeSink *notices,
                    QWidget *parent = nullptr);

    QString markdown() const { return m_markdown; }
    // The text as drawn (images as their addresses).
    QString renderedText() const;
    // Copies the raw markdown and says so.
    void copyMarkdown();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void linkActivated(const QString &url);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString anchorAt(const QPoint &position) const;
    void layoutFor(int width) const;

    QString m_markdown;
    bool m_chinese;
    NoticeSink *m_notices;
    QTextDocument *m_document;
    mutable int m_layoutWidth = -1;
};
