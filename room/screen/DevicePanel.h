#pragma once

#include "app/widgets/Page.h"
#include "room/engine/capture/MediaDevices.h"

#include <QTimer>

class DeviceCheck;
class QComboBox;
class QFormLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class VideoTile;

// The device panel: the cameras, microphones and speakers to choose from,
// with a live preview of the camera, the microphone's level and a test
// sound on the speaker. In a room a choice takes effect in the running call;
// before entering the panel is a check that the user is seen and heard. It
// is left with its back control or Escape and hands back nothing.
class DevicePanel : public Page
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds levelInterval{100};

    // Takes over check. beforeEntering: the check from the meeting's page.
    DevicePanel(DeviceCheck *check, bool beforeEntering, QWidget *parent = nullptr);

    DeviceCheck *check() const { return m_check; }
    QComboBox *choice(DeviceKind kind) const { return m_choices[int(kind)]; }
    QProgressBar *levelMeter() const { return m_level; }
    QLabel *microphoneOffNote() const { return m_microphoneOff; }
    QLabel *cameraOffNote() const { return m_cameraOff; }
    QPushButton *testSoundButton() const { return m_testSound; }
    VideoTile *preview() const { return m_preview; }

protected:
    void onFirstFrame() override;

private:
    QComboBox *addChoice(QFormLayout *form, DeviceKind kind, const QString &label,
                         const char *name);
    void refresh();
    void fillChoice(DeviceKind kind);
    void onChosen(DeviceKind kind, int index);
    void showLevel();
    QString missingText(DeviceKind kind) const;

    DeviceCheck *m_check;
    QLabel *m_noDevices;
    VideoTile *m_preview;
    QLabel *m_noPicture;
    QComboBox *m_choices[3] = {};
    QLabel *m_missing[3] = {};
    QProgressBar *m_level;
    QLabel *m_microphoneOff;
    QLabel *m_cameraOff;
    QPushButton *m_testSound;
    QFormLayout *m_form;
    QTimer m_levelTimer;
    double m_shownLevel = 0;
};
