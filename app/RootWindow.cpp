#include "app/RootWindow.h"

#include "account/HomePage.h"
#include "app/PageStack.h"

#include <QIcon>

RootWindow::RootWindow(QWidget *parent) : QMainWindow(parent), m_pages(new PageStack(this))
{
    setWindowTitle(QStringLiteral("Parlavo"));
    setWindowIcon(QIcon(QStringLiteral(":/images/parlavo_circle.png")));
    setCentralWidget(m_pages);
    m_pages->setRoot(new HomePage(m_pages));
    resize(960, 680);
}
