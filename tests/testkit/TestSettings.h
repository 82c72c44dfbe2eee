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

// Sessions and API calls read the stored token when they start: a test
// acts as another user by storing that user's token.
inline void useToken(const QString &token)
{
    writeSetting(SettingsStore::tokenKey, token);
}

} // namespace TestKit
