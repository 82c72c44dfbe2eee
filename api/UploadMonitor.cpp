/*
 * Latches cancellation before signalling it, so listeners see the flag and repeats stay silent.
 */
#include "api/UploadMonitor.h"

void UploadMonitor::cancel()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    Q_EMIT cancelRequested();
}

UploadCancelled::UploadCancelled() : AppError(QStringLiteral("The upload was cancelled")) {}
