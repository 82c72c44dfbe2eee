#include "app/RootWindow.h"

#include "account/HomePage.h"
#include "app/widgets/PageStack.h"

#include <QCoreApplication>
#include <QIcon>
#include <QShortcut>

RootWindow::RootWindow(std::shared_ptr<CaptureSourceFactory> sources, QWidget *parent)
    : QMainWindow(parent), m_navigator(std::move(sources)), m_pages(new PageStack(this))
{
    setWindowTitle(QStringLiteral("Parlavo"));
    // The icon the desktop's menu shows for the installed app, the same
    // drawing as the logo on the about and sign-in pages.
    setWindowIcon(QIcon::fromTheme(QStringLiteral("app.parlavo.Parlavo"),
                                   QIcon(QStringLiteral(":/app.parlavo.Parlavo.svg"))));
    setCentralWidget(m_pages);
    m_pages->setRoot(new HomePage(m_navigator, m_pages));
    resize(960, 680);

    // Quits from every screen, as desktop apps do; the window has no menu
    // that would carry it.
    auto *quit = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Q")), this);
    quit->setContext(Qt::ApplicationShortcut);
    connect(quit, &QShortcut::activated, this, [] { QCoreApplication::quit(); });
}
