/*
 * Builds the controls of the device panel and keeps them in step with a DeviceCheck, which
 * supplies the device lists, the current choices, the camera preview and the microphone level. The
 * constructor lays everything out, but the check is started only in onFirstFrame(). The check's
 * changed signal runs refresh(), which redraws boxes, notices and rows from its state, while a
 * timer polls the level and the two "off" notes. A choice made by the user goes to the check, and
 * if that fails the boxes are filled again from the device in use.
 */
#include "room/screen/DevicePanel.h"

#include "app/base/Launch.h"
#include "app/widgets/Theme.h"
#include "room/engine/session/DeviceCheck.h"
#include "room/screen/VideoTile.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
constexpr QSize previewSize{320, 180};
// How much of the shown level stays for the next look: the bar falls
// smoothly instead of dropping to nothing between two words.
constexpr double levelFall = 0.6;
} // namespace

// The member widgets start out with the panel as parent because the scrolled content does not
// exist yet; the body below moves each one into it.
DevicePanel::DevicePanel(DeviceCheck *check, bool beforeEntering, QWidget *parent)
    : Page(parent), m_check(check), m_noDevices(new QLabel(this)), m_preview(new VideoTile(this)),
      m_noPicture(new QLabel(this)), m_level(new QProgressBar(this)),
      m_microphoneOff(new QLabel(this)), m_cameraOff(new QLabel(this)),
      m_testSound(new QPushButton(this))
{
    setObjectName(u"devicePanel"_s);
    // Qt deletes the check together with the panel, its parent; the raw pointer m_check relies on
    // that.
    m_check->setParent(this);
    setTitle(beforeEntering ? text(u"Check devices"_s, u"检查设备"_s)
                            : text(u"Devices"_s, u"设备"_s));
    const QColor accent = Theme::colors(Theme::current()).accent;
    // The panel's own controls show where the keyboard is.
    setStyleSheet(
        u"QComboBox:focus, QPushButton:focus { border: 2px solid %1; }"
        "QProgressBar { border: 1px solid palette(mid); border-radius: 4px; }"
        "QProgressBar::chunk { background: %1; border-radius: 3px; }"_s.arg(accent.name()));

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Tab goes from control to control; the column is short enough to need no scrolling keys.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 16, 24, 16);
    column->setSpacing(12);
    scroll->setWidget(content);
    bodyLayout()->setContentsMargins(0, 0, 0, 0);
    bodyLayout()->addWidget(scroll);

    if (beforeEntering) {
        auto *hint = new QLabel(
            text(
                u"See and hear yourself before you join. This never keeps you out of the meeting."_s,
                u"进入会议前看看、听听自己。这不会妨碍你进入会议。"_s),
            content);
        hint->setObjectName(u"deviceCheckHint"_s);
        hint->setWordWrap(true);
        hint->setProperty("muted", true);
        column->addWidget(hint);
    }
    m_noDevices->setParent(content);
    m_noDevices->setObjectName(u"noDevicesNotice"_s);
    m_noDevices->setWordWrap(true);
    m_noDevices->setText(text(u"No camera, microphone or speaker was found on this computer."_s,
                              u"这台电脑上没有找到摄像头、麦克风或扬声器。"_s));
    m_noDevices->hide();
    column->addWidget(m_noDevices);

    m_preview->setParent(content);
    m_preview->setObjectName(u"cameraPreview"_s);
    m_preview->setFixedSize(previewSize);
    m_preview->setFit(VideoTile::Fit::Contain);
    m_preview->setMirrored(true); // as in a mirror, like the room's own preview
    m_preview->setFocusPolicy(Qt::NoFocus);
    m_preview->setAccessibleName(text(u"Camera preview"_s, u"摄像头预览"_s));
    m_preview->setStyleSheet(u"background: black; border-radius: 8px;"_s);
    column->addWidget(m_preview);
    m_noPicture->setParent(content);
    m_noPicture->setObjectName(u"noCameraPicture"_s);
    m_noPicture->setProperty("muted", true);
    m_noPicture->setWordWrap(true);
    m_noPicture->hide();
    column->addWidget(m_noPicture);
    m_cameraOff->setParent(content);
    m_cameraOff->setObjectName(u"cameraOffNote"_s);
    m_cameraOff->setProperty("muted", true);
    m_cameraOff->setWordWrap(true);
    m_cameraOff->setText(
        text(u"Your camera is off in the meeting: nobody sees it, and the preview stays dark."_s,
             u"你在会议中的摄像头已关闭：别人看不到，预览也是黑的。"_s));
    m_cameraOff->hide();
    column->addWidget(m_cameraOff);

    // m_form has no value before this line and refresh() hides rows through it, so nothing may
    // call refresh() earlier in the constructor.
    auto *form = m_form = new QFormLayout;
    form->setHorizontalSpacing(16);
    form->setVerticalSpacing(10);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    column->addLayout(form);
    addChoice(form, DeviceKind::Camera, text(u"Camera"_s, u"摄像头"_s), "cameraChoice");
    addChoice(form, DeviceKind::Microphone, text(u"Microphone"_s, u"麦克风"_s), "microphoneChoice");
    m_level->setParent(content);
    m_level->setObjectName(u"microphoneLevel"_s);
    m_level->setRange(0, 100);
    m_level->setValue(0);
    m_level->setTextVisible(false);
    m_level->setFixedHeight(10);
    m_level->setAccessibleName(text(u"Microphone level"_s, u"麦克风音量"_s));
    form->addRow(text(u"Level"_s, u"音量"_s), m_level);
    m_microphoneOff->setParent(content);
    m_microphoneOff->setObjectName(u"microphoneOffNote"_s);
    m_microphoneOff->setProperty("muted", true);
    m_microphoneOff->setWordWrap(true);
    m_microphoneOff->setText(
        text(u"Your microphone is off in the meeting, so the level stays at silence."_s,
             u"你在会议中的麦克风已关闭，所以音量显示为静音。"_s));
    m_microphoneOff->hide();
    form->addRow(QString(), m_microphoneOff);
    addChoice(form, DeviceKind::Speaker, text(u"Speaker"_s, u"扬声器"_s), "speakerChoice");
    m_testSound->setParent(content);
    m_testSound->setObjectName(u"testSoundButton"_s);
    m_testSound->setText(text(u"Play test sound"_s, u"播放测试音"_s));
    m_testSound->setAccessibleName(m_testSound->text());
    m_testSound->setAutoDefault(false);
    form->addRow(QString(), m_testSound);
    column->addStretch(1);
    // Reading order, whatever order the widgets were made in.
    setTabOrder(m_choices[int(DeviceKind::Camera)], m_choices[int(DeviceKind::Microphone)]);
    setTabOrder(m_choices[int(DeviceKind::Microphone)], m_choices[int(DeviceKind::Speaker)]);
    setTabOrder(m_choices[int(DeviceKind::Speaker)], m_testSound);

    connect(m_testSound, &QPushButton::clicked, this, [this] {
        // The refresh right after lets the button say that the sound is playing without waiting
        // for the check to signal.
        m_check->playTestSound();
        refresh();
    });
    connect(m_check, &DeviceCheck::changed, this, &DevicePanel::refresh);
    m_levelTimer.setInterval(levelInterval);
    connect(&m_levelTimer, &QTimer::timeout, this, &DevicePanel::showLevel);
    connect(this, &Page::finished, this, [this] { m_levelTimer.stop(); });
    // Needs the three addChoice() calls above, since fillChoice() uses the box and label of every
    // kind. If the check has not started yet, the boxes are shown and no "not found" text appears.
    refresh();
}

// Makes one form row whose field holds both the box and its "not found" label; fillChoice() shows
// one or the other. Both are stored under int(kind), so the kinds must have the values 0 to 2 to
// fit the arrays.
QComboBox *DevicePanel::addChoice(QFormLayout *form, DeviceKind kind, const QString &label,
                                  const char *name)
{
    auto *box = new QComboBox;
    box->setObjectName(QLatin1String(name));
    box->setAccessibleName(label);
    box->setFocusPolicy(Qt::StrongFocus);
    // The width follows a minimum of 18 characters instead of the longest entry, so a long device
    // name does not widen the panel.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(18);
    auto *missing = new QLabel(missingText(kind));
    missing->setObjectName(QLatin1String(name) + u"Missing"_s);
    missing->setProperty("muted", true);
    missing->hide();
    auto *field = new QWidget;
    auto *row = new QHBoxLayout(field);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(box, 1);
    row->addWidget(missing, 1);
    auto *caption = new QLabel(label);
    caption->setBuddy(box);
    form->addRow(caption, field);
    m_choices[int(kind)] = box;
    m_missing[int(kind)] = missing;
    // activated: the user's choice (mouse or keys), not the panel's own filling.
    connect(box, &QComboBox::activated, this, [this, kind](int index) { onChosen(kind, index); });
    return box;
}

QString DevicePanel::missingText(DeviceKind kind) const
{
    switch (kind) {
    case DeviceKind::Camera:
        return text(u"No camera found"_s, u"没有找到摄像头"_s);
    case DeviceKind::Microphone:
        return text(u"No microphone found"_s, u"没有找到麦克风"_s);
    case DeviceKind::Speaker:
        break;
    }
    return text(u"No speaker found"_s, u"没有找到扬声器"_s);
}

// Starts the check without blocking the panel; launch() gets this page's notices along with the
// task. The level timer runs from here until the page is finished.
void DevicePanel::onFirstFrame()
{
    launch(m_check->start(), this, &notices());
    m_levelTimer.start();
}

// Redraws the panel from the check's present state. It may be called at any time after
// construction and as often as needed, because it keeps nothing of its own between calls.
void DevicePanel::refresh()
{
    // Before the start an empty device list means "not known yet", not "none there", so the
    // notices about missing things wait for it.
    const bool started = m_check->started();
    m_noDevices->setVisible(started && !m_check->hasDevices());
    for (DeviceKind kind : {DeviceKind::Camera, DeviceKind::Microphone, DeviceKind::Speaker})
        fillChoice(kind);
    m_preview->setRenderer(m_check->preview());
    m_preview->setVisible(m_check->preview());
    QString noPicture;
    if (started && !m_check->preview()) {
        noPicture = text(u"No camera picture"_s, u"没有摄像头画面"_s);
        if (!m_check->cameraProblem().isEmpty())
            noPicture += u": "_s + m_check->cameraProblem();
    }
    m_noPicture->setText(noPicture);
    m_noPicture->setVisible(!noPicture.isEmpty());
    const bool playing = m_check->playingTestSound();
    // A missing microphone has no level and a missing speaker no sound to test.
    m_form->setRowVisible(m_level, !m_missing[int(DeviceKind::Microphone)]->isVisibleTo(this));
    m_form->setRowVisible(m_testSound, !m_missing[int(DeviceKind::Speaker)]->isVisibleTo(this));
    m_testSound->setText(playing ? text(u"Playing test sound…"_s, u"正在播放测试音…"_s)
                                 : text(u"Play test sound"_s, u"播放测试音"_s));
    m_testSound->setAccessibleName(m_testSound->text());
}

// Fills one box with "System default" and the listed devices. Each entry carries the device name
// as its data and the default carries an empty string; onChosen() reads that data back, so label
// and name must not be swapped.
void DevicePanel::fillChoice(DeviceKind kind)
{
    QComboBox *box = m_choices[int(kind)];
    const QList<MediaDevice> devices = m_check->devices(kind);
    const bool listed = !devices.isEmpty();
    // Hidden, not removed: the row keeps its place and the Tab order.
    box->setVisible(listed || !m_check->started());
    m_missing[int(kind)]->setVisible(!listed && m_check->started());
    // Clearing the box now would take the entries away from an open list. The visibility above is
    // already up to date, and the entries follow at the next refresh.
    if (box->hasFocus() && box->view()->isVisible())
        return; // not under the user's hands
    // clear() and addItem() change the current index; the blocker keeps the box from signalling
    // those changes.
    const QSignalBlocker quiet(box);
    box->clear();
    box->addItem(text(u"System default"_s, u"系统默认"_s), QString());
    for (const MediaDevice &device : devices)
        box->addItem(device.label, device.name);
    // With two devices the entries are 0 (default), 1 and 2. A chosen name that is no longer
    // listed gives -1, which becomes 0, the default.
    const int index = box->findData(m_check->chosen(kind));
    box->setCurrentIndex(index < 0 ? 0 : index);
}

// Picking the entry already in use ends here, so the check is not asked to switch to the same
// device again.
void DevicePanel::onChosen(DeviceKind kind, int index)
{
    const QString name = m_choices[int(kind)]->itemData(index).toString();
    if (name == m_check->chosen(kind))
        return;
    QPointer<DevicePanel> self = this;
    // The lambda captures nothing because it is a temporary that is gone when this statement ends,
    // while the coroutine may still be waiting. Its parameters are copied into the coroutine's
    // frame and live as long as it does.
    launch(
        [](QPointer<DevicePanel> self, DeviceKind kind, QString name) -> QCoro::Task<> {
            try {
                co_await self->m_check->choose(kind, name);
            } catch (...) {
                // The panel may have been closed during the wait, so the guarded pointer is tested
                // before use.
                if (self)
                    self->refresh(); // back to the one in use
                // Passed on so that launch(), which holds the notices, receives the failure.
                throw;
            }
        }(self, kind, name),
        this, &notices());
}

// Runs at each tick of the level timer, every 100 ms.
void DevicePanel::showLevel()
{
    // A louder reading shows at once, a quieter one lets the bar sink by the factor 0.6 per tick.
    // From 0.5 followed by silence the level goes 0.3, 0.18, 0.108, and the bar shows 30, 18, 11.
    m_shownLevel = std::max(m_check->takeMicrophoneLevel(), m_shownLevel * levelFall);
    m_level->setValue(int(m_shownLevel * 100 + 0.5));
    m_microphoneOff->setVisible(m_check->microphoneOff());
    m_cameraOff->setVisible(m_check->cameraOff());
    // The button's text serves as the memory of a running test sound: if it still differs from the
    // idle text when the check says nothing is playing, a refresh puts it back. Both places must
    // therefore use the same idle text.
    if (m_testSound->text() != text(u"Play test sound"_s, u"播放测试音"_s) &&
        !m_check->playingTestSound())
        refresh();
}
