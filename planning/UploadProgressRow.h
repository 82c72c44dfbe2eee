#pragma once

#include <QWidget>

class IconButton;
class QLabel;
class QProgressBar;
class UploadMonitor;

// One running upload under the editor's app bar: its file name, how much has
// been sent, and a button that cancels it. It appears only when the upload
// takes more than a moment, so quick uploads do not flash.
class UploadProgressRow : public QWidget
{
    Q_OBJECT
public:
    UploadProgressRow(const QString &name, bool chinese, QWidget *parent = nullptr);

    // Lives as long as the row: closing the editor cancels the upload.
    UploadMonitor *monitor() const { return m_monitor; }
    QProgressBar *progressBar() const { return m_bar; }
    IconButton *cancelButton() const { return m_cancel; }

    static constexpr int showDelayMs = 300;

private:
    void showProgress(qint64 sent, qint64 total);

    UploadMonitor *m_monitor;
    QLabel *m_label;
    QProgressBar *m_bar;
    IconButton *m_cancel;
};
