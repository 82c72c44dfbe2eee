#pragma once

#include "app/base/SettingsStore.h"
#include "testkit/PendingCall.h"
#include "testkit/TestEnvironment.h"
#include "testkit/TestHttpsServer.h"
#include "testkit/TestSettings.h"

#include <gtest/gtest.h>

// An API server on loopback named by the stored `apiserver`, a fresh settings
// store and a stored token.
class ApiTestFixture : public ::testing::Test
{
protected:
    static inline const QString token = QStringLiteral("0a1b2c");

    void SetUp() override
    {
        TestEnvironment::useFreshSettings();
        ASSERT_TRUE(m_api.listen());
        TestKit::writeSetting(SettingsStore::apiServerKey, m_api.address());
        TestKit::writeSetting(SettingsStore::tokenKey, token);
    }

    TestHttpsServer m_api;
};
