#include "app/RootWindow.h"
#include "app/widgets/Fonts.h"
#include "app/widgets/Theme.h"
#include "room/engine/webrtc/DtlsCertificate.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // GStreamer and the DTLS certificates are made off the UI thread while
    // the user signs in and picks a meeting, so that joining waits for none.
    DtlsCertificate::prepareInBackground();
    QApplication::setApplicationName(QStringLiteral("Parlavo"));
    QApplication::setOrganizationName(QStringLiteral("Parlavo"));
    QApplication::setDesktopFileName(QStringLiteral("app.parlavo.Parlavo"));
    Fonts::install();
    Theme::followSystem(&app);

    RootWindow window;
    window.show();
    return QApplication::exec();
}
