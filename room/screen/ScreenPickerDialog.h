#pragma once

#include "app/widgets/Page.h"
#include "room/engine/capture/DesktopSources.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <chrono>

class FlowLayout;
class ScreenSourceTile;

// The full page that asks what to share: every screen and window as a tile
// with its name and a live thumbnail. It finishes with the chosen source's
// id (a QString), or with nothing when the user goes back.
//
// The tiles follow the sources' events; every 3 seconds the list is scanned
// again so that windows opened or closed meanwhile come and go.
class ScreenPickerDialog : public Page
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds listingDelay{100};
    static constexpr std::chrono::milliseconds refreshInterval{3000};

    explicit ScreenPickerDialog(DesktopSources *sources, QWidget *parent = nullptr);
    ~ScreenPickerDialog() override;

    // The ids of the tiles, in their order on the page.
    QStringList tileIds() const;

protected:
    void onFirstFrame() override;

private:
    QCoro::Task<> firstListing();
    QCoro::Task<> refresh();
    // Puts the source in its tile: a new id gets a new tile at the end, a
    // known one keeps its place.
    void putSource(const DesktopSource &source);
    void removeSource(const QString &id);
    void stop();
    void moveFocus(ScreenSourceTile *from, int key);
    ScreenSourceTile *tile(const QString &id) const;

    QPointer<DesktopSources> m_sources;
    QList<ScreenSourceTile *> m_tiles;
    FlowLayout *m_flow;
    QWidget *m_tileArea;
    QTimer m_refreshTimer;
    QList<QMetaObject::Connection> m_subscriptions;
    bool m_refreshing = false;
    bool m_stopped = false;
};
