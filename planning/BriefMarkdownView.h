#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>

// The read-only rendering of a markdown text (a brief, minutes, a chat line):
// GitHub-flavoured markdown with raw HTML shown as text, emoji shortcodes,
// images fetched in the background and capped at 600 logical pixels high.
// A tapped link opens in the browser for http, https and mailto only; a
// tapped image opens the image viewer on the view's page stack.
//
// By default the view scrolls by itself. With setFitToContent(true) it has
// no scroll bar and is as tall as its document, for a scrolling column.
class BriefMarkdownView : public QTextBrowser
{
    Q_OBJECT
public:
    explicit BriefMarkdownView(QWidget *parent = nullptr);

    void setMarkdown(const QString &text);
    QString markdown() const { return m_markdown; }

    // Off: no image is fetched (chat lines); on by default.
    void setImagesEnabled(bool enabled);
    bool imagesEnabled() const { return m_imagesEnabled; }

    void setFitToContent(bool fit);
    bool fitsToContent() const { return m_fitToContent; }

    // Whether the link would be opened when tapped.
    static bool isOpenableLink(const QUrl &url);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // After arrived images have been laid out (once per batch).
    void imagesLaidOut();

protected:
    QVariant loadResource(int type, const QUrl &name) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void indexImages();
    void onImageReady(const QUrl &url, const QImage &image);
    void layOutArrivedImages();
    void openLink(const QUrl &url);
    QUrl imageAt(const QPoint &viewportPosition) const;
    void fitHeight();

    QString m_markdown;
    bool m_imagesEnabled = true;
    bool m_fitToContent = false;
    // Where each image URL sits in the document, so that an arrival only
    // relays the blocks that show it.
    QHash<QUrl, QList<int>> m_imagePositions;
    QSet<QUrl> m_arrived;
    QTimer m_layoutTimer;
    QPoint m_pressPosition;
    QUrl m_pressedImage;
};
