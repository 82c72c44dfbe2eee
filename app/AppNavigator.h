#pragma once

#include "app/widgets/Navigator.h"

#include <memory>

class CaptureSourceFactory;

// Opens the real screens: planning's detail page and create form, the
// meeting room and its device panel.
class AppNavigator : public Navigator
{
public:
    // sources: capture devices for every room (nullptr: the machine's own).
    explicit AppNavigator(std::shared_ptr<CaptureSourceFactory> sources = {});

    QCoro::Task<std::optional<Json>> openMeetingDetail(QWidget *from, qint64 meetingId, Json user,
                                                       bool allowDuplicate) override;
    QCoro::Task<std::optional<Json>> openCreateMeeting(QWidget *from) override;
    QCoro::Task<std::optional<QString>> openRoom(QWidget *from, Json meeting, Json user) override;
    QCoro::Task<> openDeviceCheck(QWidget *from) override;

private:
    std::shared_ptr<CaptureSourceFactory> m_sources;
};
