#include "app/Fonts.h"
#include "app/RootWindow.h"
#include "app/Theme.h"
#include "planning/PlanningScreens.h"
#include "room/engine/webrtc/DtlsCertificate.h"
#include "room/screen/RoomScreens.h"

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
    PlanningScreens::install();
    RoomScreens::install();

    RootWindow window;
    window.show();
    return QApplication::exec();
}
