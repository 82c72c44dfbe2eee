#pragma once

#include "PendingCall.h"
#include "app/base/SettingsStore.h"

#include <QString>

namespace TestKit {

// The settings store read and written to the end. waitForTask, not
// QCoro::waitFor: a failed write throws here instead of hanging the test.
inline void writeSetting(const QString &key, const QString &value)
{
    waitForTask(SettingsStore::instance().writeString(key, value));
}

inline QString readSetting(const QString &key)
{
    return waitForTask(SettingsStore::instance().readString(key));
}

} // namespace TestKit
