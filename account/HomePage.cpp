#include "account/HomePage.h"

#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

HomePage::HomePage(QWidget *parent)
    : Page(parent), m_tabs(new QTabBar(this)), m_tabContent(new QStackedWidget(this))
{
    setObjectName(QStringLiteral("homePage"));
    setTitle(QStringLiteral("Parlavo"));
    setAppBarBusy(true);
    for (int i = 0; i < 3; ++i)
        m_tabContent->addWidget(new QWidget(m_tabContent));
    m_tabs->addTab(text(QStringLiteral("Meetings"), QStringLiteral("会议列表")));
    m_tabs->addTab(text(QStringLiteral("Instant"), QStringLiteral("即时会议")));
    m_tabs->addTab(text(QStringLiteral("Account"), QStringLiteral("个人信息")));
    m_tabs->setExpanding(true);
    m_tabs->setDrawBase(false);
    connect(m_tabs, &QTabBar::currentChanged, m_tabContent, &QStackedWidget::setCurrentIndex);
    bodyLayout()->setContentsMargins(0, 0, 0, 0);
    bodyLayout()->addWidget(m_tabContent, 1);
    bodyLayout()->addWidget(m_tabs);
}
