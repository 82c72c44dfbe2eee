#include "TestCertificateAuthority.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // Tests never open windows on the desktop of whoever runs them.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);

    TestCertificateAuthority::instance().trustInProcess();
    TestEnvironment::useFreshSettings();
    return RUN_ALL_TESTS();
}
