/*
 * Shows the shareable screens and windows as tiles and finishes the page with the id of the one
 * clicked. Tiles come from two paths that meet in putSource(): the signals of DesktopSources,
 * connected at construction, and the list fetched once by firstListing(). That listing also starts
 * the timer whose refresh() calls ask for new scans, with changes arriving back through the
 * signals. m_stopped, set by stop(), ends all updates once the page finishes or is destroyed, and
 * the coroutines check that the page still exists after waiting.
 */
#include "room/screen/ScreenPickerDialog.h"

#include "app/base/Launch.h"
#include "app/base/SleepWhileAlive.h"
#include "app/widgets/FlowLayout.h"
#include "room/screen/ScreenSourceTile.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace {
const QList<DesktopSource::Kind> bothKinds{DesktopSource::Kind::Screen,
                                           DesktopSource::Kind::Window};
}

ScreenPickerDialog::ScreenPickerDialog(DesktopSources *sources, QWidget *parent)
    : Page(parent), m_sources(sources), m_flow(nullptr), m_tileArea(new QWidget)
{
    setObjectName(QStringLiteral("screenPicker"));
    setTitle(text(QStringLiteral("Select Screen"), QStringLiteral("选择画面")));

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("screenPickerScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The tiles are the Tab stops; the area scrolls to the one focused.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(0);
    column->addSpacing(30);
    m_tileArea->setObjectName(QStringLiteral("screenPickerTiles"));
    m_flow = new FlowLayout(m_tileArea, 16);
    column->addWidget(m_tileArea);
    column->addStretch(1);
    scroll->setWidget(content);
    bodyLayout()->setContentsMargins(0, 0, 0, 0);
    bodyLayout()->addWidget(scroll);

    // A finished page may live on for a while, so updates end here and not only in the destructor.
    connect(this, &Page::finished, this, [this] { stop(); });

    if (m_sources) {
        m_subscriptions = {
            connect(m_sources, &DesktopSources::sourceAdded, this, &ScreenPickerDialog::putSource),
            connect(m_sources, &DesktopSources::sourceNameChanged, this,
                    &ScreenPickerDialog::putSource),
            connect(m_sources, &DesktopSources::sourceThumbnailChanged, this,
                    &ScreenPickerDialog::putSource),
            connect(m_sources, &DesktopSources::sourceRemoved, this,
                    [this](const DesktopSource &source) { removeSource(source.id); }),
        };
        QTimer::singleShot(listingDelay, this,
                           [this] { launch(firstListing(), this, &notices()); });
    }
    // Only the interval is set here; firstListing() starts the timer once a list has arrived, so a
    // failed listing leaves periodic scans off.
    m_refreshTimer.setInterval(refreshInterval);
    connect(&m_refreshTimer, &QTimer::timeout, this,
            [this] { launch(refresh(), this, &notices()); });
}

ScreenPickerDialog::~ScreenPickerDialog()
{
    stop();
}

void ScreenPickerDialog::onFirstFrame()
{
    if (!m_sources)
        launch(
            notices().showError(QStringLiteral("ss:") + text(QStringLiteral("no desktop to share"),
                                                             QStringLiteral("没有可共享的桌面"))),
            this, "showing an error");
}

QStringList ScreenPickerDialog::tileIds() const
{
    QStringList ids;
    for (const ScreenSourceTile *tile : m_tiles)
        ids.append(tile->sourceId());
    return ids;
}

QCoro::Task<> ScreenPickerDialog::firstListing()
{
    if (!m_sources || m_stopped)
        co_return;
    // The page can be destroyed while the coroutine waits. After each wait self is tested before
    // m_stopped, because reading a member of a deleted page would be invalid.
    QPointer<ScreenPickerDialog> self(this);
    QList<DesktopSource> listed;
    try {
        listed = co_await m_sources->list(bothKinds);
    } catch (const std::exception &) {
        // Not reported: the page shows no tiles and the user goes back.
        co_return;
    }
    if (!self || m_stopped)
        co_return;
    m_refreshTimer.start();
    co_await sleepWhileAlive(this, listingDelay);
    if (!self || m_stopped)
        co_return;
    for (const DesktopSource &source : listed)
        putSource(source);
}

QCoro::Task<> ScreenPickerDialog::refresh()
{
    // A scan slower than the interval must not overlap the next one.
    if (m_refreshing || !m_sources)
        co_return;
    m_refreshing = true;
    QPointer<ScreenPickerDialog> self(this);
    try {
        co_await m_sources->refresh(bothKinds);
    } catch (const std::exception &) {
        // The tiles stay as they are.
    }
    // Reached after a failed scan too, since the catch falls through; otherwise one failure would
    // block every later refresh.
    if (self)
        m_refreshing = false;
}

// Adds or updates by id, so the first listing may repeat a source already announced by a signal
// without making a second tile. An existing tile keeps its place in the list and the Tab order.
void ScreenPickerDialog::putSource(const DesktopSource &source)
{
    if (m_stopped)
        return;
    if (ScreenSourceTile *known = tile(source.id)) {
        known->setSource(source);
        return;
    }
    auto *added = new ScreenSourceTile(source, m_tileArea);
    added->setObjectName(QStringLiteral("screenSourceTile"));
    connect(added, &QAbstractButton::clicked, this, [this, added] { finish(added->sourceId()); });
    connect(added, &ScreenSourceTile::arrowPressed, this,
            [this, added](int key) { moveFocus(added, key); });
    if (!m_tiles.isEmpty())
        setTabOrder(m_tiles.last(), added);
    m_tiles.append(added);
    m_flow->addWidget(added);
    added->show();
}

void ScreenPickerDialog::removeSource(const QString &id)
{
    if (m_stopped)
        return;
    ScreenSourceTile *gone = tile(id);
    if (!gone)
        return;
    // Taken out of m_tiles at once, so tile() no longer finds it while deletion is pending, and a
    // source returning with the same id gets a new tile.
    m_tiles.removeOne(gone);
    m_flow->removeWidget(gone);
    gone->deleteLater();
}

void ScreenPickerDialog::stop()
{
    // Runs from both the finished signal and the destructor; the second call does nothing.
    if (m_stopped)
        return;
    m_stopped = true;
    m_refreshTimer.stop();
    for (const QMetaObject::Connection &subscription : std::as_const(m_subscriptions))
        disconnect(subscription);
    m_subscriptions.clear();
}

void ScreenPickerDialog::moveFocus(ScreenSourceTile *from, int key)
{
    const int index = int(m_tiles.indexOf(from));
    if (index < 0)
        return;
    ScreenSourceTile *target = nullptr;
    if (key == Qt::Key_Left || key == Qt::Key_Right) {
        // Left and Right follow list order, crossing row ends. At either end of the list no target
        // is found and the focus stays.
        const int next = index + (key == Qt::Key_Left ? -1 : 1);
        if (next >= 0 && next < m_tiles.size())
            target = m_tiles[next];
    } else {
        // The nearest tile in the row above or below.
        const QPoint centre = from->geometry().center();
        int best = INT_MAX;
        for (ScreenSourceTile *candidate : std::as_const(m_tiles)) {
            const QPoint other = candidate->geometry().center();
            const int rows = other.y() - centre.y();
            // Tiles level with the current one have rows equal to 0 and are skipped for both keys.
            if ((key == Qt::Key_Up && rows >= 0) || (key == Qt::Key_Down && rows <= 0))
                continue;
            // Vertical distance counts four times, favouring the adjacent row. With rows 200
            // apart, a tile one row down and 150 across scores 200 * 4 + 150 = 950, beating one
            // straight below by two rows at 1600. On a tie the earlier tile wins.
            const int distance = qAbs(rows) * 4 + qAbs(other.x() - centre.x());
            if (distance < best) {
                best = distance;
                target = candidate;
            }
        }
    }
    if (target) {
        target->setFocus(Qt::TabFocusReason);
        // Setting the focus from code does not scroll the area as Tab does, so the target is
        // brought into view here.
        if (auto *scroll = findChild<QScrollArea *>(QStringLiteral("screenPickerScroll")))
            scroll->ensureWidgetVisible(target);
    }
}

ScreenSourceTile *ScreenPickerDialog::tile(const QString &id) const
{
    for (ScreenSourceTile *candidate : m_tiles) {
        if (candidate->sourceId() == id)
            return candidate;
    }
    return nullptr;
}
