// Markdown benchmark: renders a brief of about 1 MB (long lists, tables,
// code, emoji, 200 image links) in a BriefMarkdownView and prints
//   setMarkdown X ms, UI thread busy for at most B ms ..., first paint Y ms
//   next 2 s (...): busy for at most L ms at a time; full layout at once Z ms
//   images: N of 200 laid out in T ms; ... busy for at most S ms at a time
// X is the time the setMarkdown() call keeps the UI thread; B the longest
// the UI thread is busy at a time (the call included) until the text is
// painted; Y the time from the call to the end of the view's first paint;
// L the longest the UI thread is busy at a time in the two seconds after
// (Qt's own stepwise layout, the first images arriving);
// Z the time the whole layout takes when it is forced at once (Qt otherwise
// lays it out in steps and as it scrolls into view). The images come from the test HTTPS server
// on 127.0.0.1 (400x800 px, so the 600 px cap applies); T runs from the end
// of the layout, and S is the longest gap a 1 ms probe saw in the event loop
// while they arrived. Medians over the runs.
//   bench_markdown [runs]
#include "planning/BriefMarkdownView.h"
#include "planning/MarkdownImageCache.h"
#include "testkit/TestCertificateAuthority.h"
#include "testkit/TestHttpsServer.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int imageCount = 200;

QByteArray png(int width, int height, int seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(seed * 37 % 360, 90, 230));
    QPainter painter(&image);
    painter.drawText(image.rect(), Qt::AlignCenter, QString::number(seed));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// About `bytes` of markdown in sections; `imageCount` images spread evenly.
QString brief(qsizetype bytes, const QString &imageBase)
{
    QString text;
    text.reserve(bytes + 4096);
    int section = 0;
    int images = 0;
    while (text.size() < bytes) {
        ++section;
        text += u"## Section "_s + QString::number(section) + u" :rocket:\n\n"_s;
        text += u"Paragraph with **bold**, *italic*, ~struck~ and ~~struck twice~~ text, a "
                "[link](https://example.org/"_s +
                QString::number(section) +
                u") and `inline code` :tada: :+1: :not_an_emoji:. 会议预知 and more words to wrap "
                "across the line.\n\n"_s;
        for (int item = 0; item < 40; ++item) {
            text += (item % 5 == 0 ? u"- [x] task "_s : u"- item "_s) + QString::number(item) +
                    u" of the long list, with a little text :white_check_mark:\n"_s;
        }
        text += u"\n| Name | Role | Notes |\n|---|---|---|\n"_s;
        for (int row = 0; row < 12; ++row)
            text +=
                u"| Person "_s + QString::number(row) + u" | speaker | ~~old~~ new :smile: |\n"_s;
        text += u"\n```cpp\n"_s;
        for (int line = 0; line < 25; ++line)
            text += u"int value"_s + QString::number(line) + u" = compute(:smile:, "_s +
                    QString::number(line) + u");\n"_s;
        text += u"```\n\n"_s;
        if (images < imageCount && section % 2 == 0) {
            text += u"![figure "_s + QString::number(images) + u"]("_s + imageBase +
                    QString::number(images) + u".png)\n\n"_s;
            ++images;
        }
    }
    // The rest of the images, if the text ran out first.
    while (images < imageCount) {
        text += u"![figure "_s + QString::number(images) + u"]("_s + imageBase +
                QString::number(images) + u".png)\n"_s;
        ++images;
    }
    return text;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    TestCertificateAuthority::instance().trustInProcess();
    TestHttpsServer server;
    if (!server.listen()) {
        std::fprintf(stderr, "cannot start the image server\n");
        return 1;
    }
    for (int i = 0; i < imageCount; ++i)
        server.reply(u"/img/"_s + QString::number(i) + u".png"_s,
                     {200, png(400, 800, i), "image/png"});

    std::vector<double> parse, textStalls, firstPaint, lazySteps, fullLayout, imagesDone, stalls;
    int arrivedLast = 0;
    qsizetype size = 0;
    for (int run = 0; run < runs; ++run) {
        MarkdownImageCache::instance().clear();
        // An empty cache, so that every run fetches its images.
        const QString text = brief(1'000'000, u"https://"_s + server.address() + u"/img/"_s);
        size = text.toUtf8().size();
        BriefMarkdownView view;
        view.resize(900, 1000);
        view.show();
        QCoreApplication::processEvents();

        // Images that arrive from the first layout on are counted.
        int arrived = 0;
        QObject guard;
        QObject::connect(&MarkdownImageCache::instance(), &MarkdownImageCache::imageReady, &guard,
                         [&arrived] { ++arrived; });
        QElapsedTimer clock;
        clock.start();
        bool shown = false;
        QObject shownGuard;
        QObject::connect(&view, &BriefMarkdownView::rendered, &shownGuard,
                         [&shown] { shown = true; });
        view.setMarkdown(text);
        parse.push_back(clock.elapsed());
        // A long text is built off the UI thread; a 1 ms probe sees how long
        // the UI thread is kept busy at a time until it is shown and painted.
        qint64 textLast = clock.elapsed();
        qint64 longestText = textLast;
        while (!shown && clock.elapsed() < 60'000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            const qint64 now = clock.elapsed();
            longestText = std::max(longestText, now - textLast);
            textLast = now;
        }
        // The first frame: what the event loop would paint next.
        view.viewport()->repaint();
        longestText = std::max(longestText, clock.elapsed() - textLast);
        firstPaint.push_back(clock.elapsed());
        textStalls.push_back(longestText);
        // Qt lays out the rest in steps on later turns of the loop, and the
        // first images arrive.
        {
            QElapsedTimer lazyClock;
            lazyClock.start();
            qint64 lazyLast = 0;
            qint64 lazyLongest = 0;
            while (lazyClock.elapsed() < 2'000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
                const qint64 now = lazyClock.elapsed();
                lazyLongest = std::max(lazyLongest, now - lazyLast);
                lazyLast = now;
            }
            lazySteps.push_back(lazyLongest);
        }
        // All of it at once costs this much (a view that fits its content
        // needs all of it for its height).
        clock.restart();
        view.document()->documentLayout()->documentSize();
        view.document()->size();
        fullLayout.push_back(clock.elapsed());

        // Then the images arrive and are laid out in batches. A 1 ms probe
        // sees how long the UI thread is kept busy at a time.
        QElapsedTimer imageClock;
        imageClock.start();
        qint64 last = 0;
        qint64 longest = 0;
        while (arrived < imageCount && imageClock.elapsed() < 60'000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            const qint64 now = imageClock.elapsed();
            longest = std::max(longest, now - last);
            last = now;
        }
        // The relayout of the last batch of images.
        QCoreApplication::processEvents();
        longest = std::max(longest, imageClock.elapsed() - last);
        imagesDone.push_back(imageClock.elapsed());
        stalls.push_back(longest);
        arrivedLast = arrived;
        server.clearRequests();
    }
    std::printf("brief %.2f MB, %d runs\n", size / 1e6, runs);
    std::printf("setMarkdown %.0f ms, UI thread busy for at most %.0f ms at a time until the "
                "first paint, first paint %.0f ms\n",
                median(parse), median(textStalls), median(firstPaint));
    std::printf("next 2 s (stepwise layout, first images): busy for at most %.0f ms at a time; "
                "full layout at once %.0f ms\n",
                median(lazySteps), median(fullLayout));
    std::printf("images: %d of %d laid out in %.0f ms; meanwhile the UI thread was "
                "busy for at most %.0f ms at a time\n",
                arrivedLast, imageCount, median(imagesDone), median(stalls));
    return 0;
}
