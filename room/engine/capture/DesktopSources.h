#pragma once

#include <QCoro/QCoroTask>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>

// A screen or a window that can be shared.
struct DesktopSource
{
    enum class Kind
    {
        Screen,
        Window
    };

    QString id; // "screen:N" or "window:0xXID"
    QString name;
    Kind kind = Kind::Screen;
    QImage thumbnail; // may be null

    bool operator==(const DesktopSource &) const = default;
};

// The screens and windows of the X11 display (_NET_CLIENT_LIST), with
// thumbnails about 240 px wide. Without a display the list is empty.
class DesktopSources : public QObject
{
    Q_OBJECT
public:
    // displayName: an X display such as ":5"; empty means $DISPLAY.
    explicit DesktopSources(QString displayName = {}, QObject *parent = nullptr);
    ~DesktopSources() override;

    // Lists and remembers the sources of the kinds asked for. Throws
    // AppError when the display cannot be opened.
    QCoro::Task<QList<DesktopSource>> list(QList<DesktopSource::Kind> kinds);
    // Lists again and reports the differences as events.
    QCoro::Task<> refresh(QList<DesktopSource::Kind> kinds);
    QList<DesktopSource> sources() const { return m_sources; }

    static constexpr int thumbnailWidth = 240;

Q_SIGNALS:
    void sourceAdded(const DesktopSource &source);
    void sourceRemoved(const DesktopSource &source);
    void sourceNameChanged(const DesktopSource &source);
    void sourceThumbnailChanged(const DesktopSource &source);

private:
    QList<DesktopSource> scan(const QList<DesktopSource::Kind> &kinds);

    QString m_displayName;
    QList<DesktopSource> m_sources;
    struct Display;
    std::unique_ptr<Display> m_display;
};
