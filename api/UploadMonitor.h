#pragma once

#include "app/base/AppError.h"

#include <QObject>

// Watches one upload: reports how much of the body has been sent and lets the
// user cancel it. The request is aborted when cancel() is called or when the
// monitor is destroyed, and the upload then fails with UploadCancelled.
class UploadMonitor : public QObject
{
    Q_OBJECT
public:
    explicit UploadMonitor(QObject *parent = nullptr) : QObject(parent) {}

    bool isCancelled() const { return m_cancelled; }

public Q_SLOTS:
    void cancel();

Q_SIGNALS:
    // Bytes of the body written so far, out of total (-1 while unknown).
    void progressed(qint64 sent, qint64 total);
    void cancelRequested();

private:
    bool m_cancelled = false;
};

// An upload that the user cancelled; not a failure to report.
class UploadCancelled : public AppError
{
public:
    UploadCancelled();
};
