/*
 * Shows one upload's progress and lets the user cancel it. The row creates the monitor as its
 * child; the monitor's progress signal drives the bar, and the button's click goes straight to the
 * monitor's cancel.
 */
#include "planning/UploadProgressRow.h"

#include "api/UploadMonitor.h"
#include "app/base/Locale.h"
#include "app/widgets/IconButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

UploadProgressRow::UploadProgressRow(const QString &name, bool chinese, QWidget *parent)
    : QWidget(parent), m_monitor(new UploadMonitor(this)), m_label(new QLabel(this)),
      m_bar(new QProgressBar(this)),
      m_cancel(new IconButton(
          QStringLiteral("cancelUploadButton"), QStringLiteral("close"),
          pickText(chinese, QStringLiteral("Cancel upload"), QStringLiteral("取消上传")), this))
{
    setObjectName(QStringLiteral("uploadProgress"));
    m_label->setObjectName(QStringLiteral("uploadName"));
    m_label->setText(
        pickText(chinese, QStringLiteral("Uploading %1"), QStringLiteral("正在上传 %1")).arg(name));
    // File names may contain markup characters, which must appear literally rather than as rich
    // text.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setProperty("muted", true);
    m_bar->setObjectName(QStringLiteral("uploadBar"));
    // An empty range makes the bar show a busy animation until a total is known.
    m_bar->setRange(0, 0);
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(6);
    m_bar->setAccessibleName(m_label->text());
    m_cancel->setIconSize(QSize(18, 18));

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 4, 8, 4);
    layout->addWidget(m_label, 1);
    layout->addWidget(m_bar, 2);
    layout->addWidget(m_cancel);

    connect(m_cancel, &IconButton::clicked, m_monitor, &UploadMonitor::cancel);
    connect(m_monitor, &UploadMonitor::progressed, this, &UploadProgressRow::showProgress);
    hide();
    // The row is the timer's context, so deleting it within the delay drops the call.
    QTimer::singleShot(showDelayMs, this, [this] { show(); });
}

void UploadProgressRow::showProgress(qint64 sent, qint64 total)
{
    // An unknown total returns to the busy look and keeps zero out of the division below.
    if (total <= 0) {
        m_bar->setRange(0, 0);
        return;
    }
    // Per mille, so that files over 2 GB fit the bar's int range.
    m_bar->setRange(0, 1000);
    // The product is computed in 64 bits: 3 GB sent of 4 GB gives 750.
    m_bar->setValue(int(sent * 1000 / total));
}
