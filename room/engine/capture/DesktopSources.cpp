/*
 * Reads the screens and windows of an X display through Xlib and turns them into sources with an
 * id, a name and a thumbnail. Both list() and refresh() go through scan(), which opens the
 * connection on first use and keeps it for later scans. They share m_sources, the last result:
 * list() replaces it silently, while refresh() also compares the old and new lists by id and emits
 * a signal for each difference.
 */
#include "room/engine/capture/DesktopSources.h"

#include "room/engine/capture/X11Support.h"

#include <QByteArray>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace Qt::StringLiterals;

namespace {

// Returns the property's bytes, or an empty array when it is absent or of another type; count is
// then not to be relied on, so callers set it to 0 first. Xlib hands out format 32 items as C
// longs, not as 4 bytes: three window ids take 24 bytes where long has 8.
QByteArray readProperty(::Display *display, Window window, Atom name, Atom type,
                        unsigned long *count = nullptr)
{
    Atom actualType = None;
    int format = 0;
    unsigned long items = 0, remaining = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(display, window, name, 0, 1 << 20, False, type, &actualType, &format,
                           &items, &remaining, &data) != Success ||
        !data)
        return {};
    const int unit = format == 32 ? int(sizeof(long)) : format / 8;
    QByteArray result(reinterpret_cast<const char *>(data), int(items) * unit);
    XFree(data);
    if (count)
        *count = items;
    return result;
}

// The QImage made from the XImage only borrows its pixels, so a deep copy is returned that
// outlives XDestroyImage. Images that are not 32 bits per pixel give a null image.
QImage toImage(XImage *image)
{
    if (!image || image->bits_per_pixel != 32)
        return {};
    QImage result(reinterpret_cast<const uchar *>(image->data), image->width, image->height,
                  image->bytes_per_line, QImage::Format_RGB32);
    return result.copy();
}

} // namespace

// Owns the X connection and closes it on destruction. Inside it and DesktopSources, the Xlib type
// must be written ::Display, since this name hides it.
struct DesktopSources::Display
{
    ::Display *display = nullptr;
    Atom clientList = None, netWmName = None, utf8String = None;

    ~Display()
    {
        if (display)
            XCloseDisplay(display);
    }

    QString windowName(Window window) const
    {
        const QByteArray utf8 = readProperty(display, window, netWmName, utf8String);
        if (!utf8.isEmpty())
            return QString::fromUtf8(utf8);
        // Older clients set only WM_NAME, which XFetchName reads; the string it returns must be
        // freed with XFree.
        char *name = nullptr;
        if (XFetchName(display, window, &name) && name) {
            const QString result = QString::fromLocal8Bit(name);
            XFree(name);
            return result;
        }
        return {};
    }

    // Null when the window is gone, unmapped or unreadable; the source is still listed then. The
    // height follows the aspect ratio, so 1920x1080 becomes 240x135, and a window narrower than
    // 240 is enlarged.
    QImage thumbnail(Window window) const
    {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, window, &attributes) ||
            attributes.map_state != IsViewable || attributes.width <= 0 || attributes.height <= 0)
            return {};
        XImage *image = XGetImage(display, window, 0, 0, unsigned(attributes.width),
                                  unsigned(attributes.height), AllPlanes, ZPixmap);
        QImage picture = toImage(image);
        if (image)
            XDestroyImage(image);
        if (picture.isNull())
            return {};
        return picture.scaledToWidth(DesktopSources::thumbnailWidth, Qt::SmoothTransformation);
    }

    // Looks only at the default screen's root window. A client list that is missing or has no
    // entries leads to the fallback below, which leaves out override-redirect windows such as
    // menus and tooltips.
    QList<Window> windows() const
    {
        const Window root = DefaultRootWindow(display);
        QList<Window> result;
        unsigned long count = 0;
        const QByteArray list = readProperty(display, root, clientList, XA_WINDOW, &count);
        if (!list.isEmpty()) {
            const auto *ids = reinterpret_cast<const unsigned long *>(list.constData());
            for (unsigned long i = 0; i < count; ++i)
                result.append(Window(ids[i]));
            return result;
        }
        // No window manager keeps a client list: take the named top-level
        // windows that are on screen.
        Window rootReturn = 0, parent = 0;
        Window *children = nullptr;
        unsigned int childCount = 0;
        if (XQueryTree(display, root, &rootReturn, &parent, &children, &childCount) && children) {
            for (unsigned int i = 0; i < childCount; ++i) {
                XWindowAttributes attributes;
                if (XGetWindowAttributes(display, children[i], &attributes) &&
                    attributes.map_state == IsViewable && !attributes.override_redirect &&
                    !windowName(children[i]).isEmpty())
                    result.append(children[i]);
            }
            XFree(children);
        }
        return result;
    }
};

DesktopSources::DesktopSources(QString displayName, QObject *parent)
    : QObject(parent), m_displayName(std::move(displayName))
{
}

DesktopSources::~DesktopSources() = default;

QList<DesktopSource> DesktopSources::scan(const QList<DesktopSource::Kind> &kinds)
{
    if (!m_display) {
        // Windows may vanish between being listed and being read, and Xlib's default error handler
        // ends the process, so this comes before the first request. A failed open leaves m_display
        // null, and the next scan tries again.
        ignoreX11Errors();
        const QByteArray name = m_displayName.toLocal8Bit();
        ::Display *display = XOpenDisplay(name.isEmpty() ? nullptr : name.constData());
        if (!display)
            return {};
        m_display = std::make_unique<Display>();
        m_display->display = display;
        m_display->clientList = XInternAtom(display, "_NET_CLIENT_LIST", False);
        m_display->netWmName = XInternAtom(display, "_NET_WM_NAME", False);
        m_display->utf8String = XInternAtom(display, "UTF8_STRING", False);
    }
    ::Display *display = m_display->display;
    QList<DesktopSource> result;
    if (kinds.contains(DesktopSource::Kind::Screen)) {
        for (int screen = 0; screen < ScreenCount(display); ++screen) {
            DesktopSource source;
            source.id = u"screen:%1"_s.arg(screen);
            source.name = u"Screen %1"_s.arg(screen + 1);
            source.kind = DesktopSource::Kind::Screen;
            source.thumbnail = m_display->thumbnail(RootWindow(display, screen));
            result.append(source);
        }
    }
    if (kinds.contains(DesktopSource::Kind::Window)) {
        for (Window window : m_display->windows()) {
            DesktopSource source;
            // The id is the X window id in hex, so 27262979 gives "window:0x1a00003"; it stays the
            // same while the window lives, which refresh() relies on.
            source.id = u"window:0x"_s + QString::number(qulonglong(window), 16);
            source.name = m_display->windowName(window);
            source.kind = DesktopSource::Kind::Window;
            source.thumbnail = m_display->thumbnail(window);
            result.append(source);
        }
    }
    // Waits until the server has handled every request of this scan, so late errors arrive here;
    // False keeps queued events.
    XSync(display, False);
    return result;
}

QCoro::Task<QList<DesktopSource>> DesktopSources::list(QList<DesktopSource::Kind> kinds)
{
    m_sources = scan(kinds);
    // A copy: QCoro 0.8 moves from an lvalue handed to co_return.
    QList<DesktopSource> listed = m_sources;
    co_return listed;
}

// Pass the same kinds as in the previous call: after listing screens and windows, a refresh for
// screens alone reports each window as removed.
QCoro::Task<> DesktopSources::refresh(QList<DesktopSource::Kind> kinds)
{
    const QList<DesktopSource> now = scan(kinds);
    const QList<DesktopSource> before = m_sources;
    // Stored before any signal, so a slot that calls sources() sees the new list. The loops run
    // over local copies, which stay intact even if a slot causes another scan.
    m_sources = now;
    auto find = [](const QList<DesktopSource> &list, const QString &id) -> const DesktopSource * {
        for (const DesktopSource &source : list) {
            if (source.id == id)
                return &source;
        }
        return nullptr;
    };
    for (const DesktopSource &old : before) {
        if (!find(now, old.id))
            Q_EMIT sourceRemoved(old);
    }
    for (const DesktopSource &source : now) {
        const DesktopSource *old = find(before, source.id);
        if (!old) {
            Q_EMIT sourceAdded(source);
            continue;
        }
        if (old->name != source.name)
            Q_EMIT sourceNameChanged(source);
        if (old->thumbnail != source.thumbnail)
            Q_EMIT sourceThumbnailChanged(source);
    }
    co_return;
}
