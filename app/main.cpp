#include "app/Fonts.h"
#include "app/RootWindow.h"
#include "app/Theme.h"
#include "room/screen/RoomScreens.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Parlavo"));
    QApplication::setOrganizationName(QStringLiteral("Parlavo"));
    QApplication::setDesktopFileName(QStringLiteral("parlavo"));
    Fonts::install();
    Theme::followSystem(&app);
    RoomScreens::install();

    RootWindow window;
    window.show();
    return QApplication::exec();
}
