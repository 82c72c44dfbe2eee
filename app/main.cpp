#include "app/RootWindow.h"
#include "app/SingleInstance.h"
#include "app/base/SettingsStore.h"
#include "app/widgets/Fonts.h"
#include "app/widgets/Theme.h"
#include "room/engine/gst/SliceAllocator.h"
#include "room/engine/webrtc/DtlsCertificate.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    SliceAllocator::useMalloc(argv);
    const QVariantMap startupTokens = SingleInstance::startupPlatformData();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Parlavo"));
    QApplication::setOrganizationName(QStringLiteral("Parlavo"));
    QApplication::setDesktopFileName(QStringLiteral("app.parlavo.Parlavo"));

    // A second start on the same settings raises the first one's window.
    SingleInstance instance(SettingsStore::storageDirectory(), startupTokens);
    if (instance.start() == SingleInstance::Start::HandedOver)
        return 0;

    // GStreamer and the DTLS certificates are made off the UI thread while
    // the user signs in and picks a meeting, so that joining waits for none.
    DtlsCertificate::prepareInBackground();
    Fonts::install();
    Theme::followSystem(&app);

    RootWindow window;
    instance.setWindow(&window);
    window.show();
    return QApplication::exec();
}
