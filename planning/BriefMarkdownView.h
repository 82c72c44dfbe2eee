#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QSet>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <vector>

// The read-only rendering of a markdown text (a brief, minutes, a chat line):
// GitHub-flavoured markdown with raw HTML shown as text, emoji shortcodes,
// images fetched in the background and capped at 600 logical pixels high.
// A tapped link opens in the browser for http, https and mailto only; a
// tapped image opens the image viewer on the view's page stack.
//
// A long text is built on a worker thread, in pieces, and shown when they
// are ready (the previous text stays until then); the pieces then go into
// the view one per turn of the event loop, each laid out as it arrives, so
// that no turn holds the UI thread for long. A short text is shown at once.
// The last text set is the one shown.
//
// By default the view scrolls by itself. With setFitToContent(true) it has
// no scroll bar and is as tall as its document, for a scrolling column; a
// long document's height follows Qt's stepwise layout.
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
    // After the document of the last text set is in the view, whole.
    void rendered();

protected:
    QVariant loadResource(int type, const QUrl &name) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void showDocument(QTextDocument *doc, QHash<QUrl, QList<int>> imagePositions,
                      bool whole = true);
    struct Piece
    {
        std::unique_ptr<QTextDocument> document;
        bool continuesParagraph;
    };
    void startFilling(std::vector<Piece> pieces);
    void fill(int restorePosition);
    void fillNextPiece();
    void onImageReady(const QUrl &url, const QImage &image);
    void layOutArrivedImages();
    void openLink(const QUrl &url);
    QUrl imageAt(const QPoint &viewportPosition) const;
    void fitHeight();
    QImage fitted(const QImage &image) const;

    QString m_markdown;
    // Counts the texts set; a build that finishes for an older one is dropped.
    quint64 m_generation = 0;
    bool m_imagesEnabled = true;
    bool m_fitToContent = false;
    // Where each image URL sits in the document, so that an arrival only
    // relays the blocks that show it.
    QHash<QUrl, QList<int>> m_imagePositions;
    // The images this view has (height-capped), fitted to its width when
    // they are handed to the document.
    QHash<QUrl, QImage> m_images;
    QSet<QUrl> m_arrived;
    QTimer m_layoutTimer;
    // The document's height as far as it has been laid out.
    qreal m_laidOutHeight = 0;
    // The pieces of a long text, in order, kept to fill the view again at
    // another width; those from m_nextPiece on are still to go in.
    std::vector<Piece> m_pieces;
    size_t m_nextPiece = 0;
    QTimer m_fillTimer;
    // Where the reader was when a refill began (-1: nowhere to go back to).
    int m_restorePosition = -1;
    // The fill under way repeats one that was whole: rendered() was sent.
    bool m_refilling = false;
    // Inside fill(): its own change of document resizes nothing to refill.
    bool m_filling = false;
    int m_filledWidth = -1;
    QPoint m_pressPosition;
    QUrl m_pressedImage;
};
