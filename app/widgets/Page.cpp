#include "app/widgets/Page.h"

#include "app/base/Locale.h"
#include "app/widgets/BusyIndicator.h"
#include "app/widgets/Icons.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

Page::Page(QWidget *parent)
    : QWidget(parent), m_chinese(isChinese()), m_back(new QToolButton(this)),
      m_title(new QLabel(this)), m_busy(new BusyIndicator(25, this)), m_actions(new QHBoxLayout),
      m_body(new QVBoxLayout), m_notices(this)
{
    auto *appBar = new QWidget(this);
    appBar->setObjectName(QStringLiteral("appBar"));
    appBar->setAttribute(Qt::WA_StyledBackground);
    auto *barLayout = new QHBoxLayout(appBar);
    barLayout->setContentsMargins(8, 6, 8, 6);
    barLayout->setSpacing(6);

    m_back->setObjectName(QStringLiteral("backButton"));
    m_back->setIcon(Icons::get(QStringLiteral("arrow_back")));
    m_back->setIconSize(QSize(22, 22));
    m_back->setAutoRaise(true);
    m_back->setToolTip(text(QStringLiteral("Back"), QStringLiteral("返回")));
    m_back->setAccessibleName(m_back->toolTip());
    m_back->setFocusPolicy(Qt::StrongFocus);
    connect(m_back, &QToolButton::clicked, this, [this] {
        if (canLeave())
            finish();
    });

    m_title->setObjectName(QStringLiteral("pageTitle"));
    m_busy->hide();

    barLayout->addWidget(m_back);
    barLayout->addWidget(m_title);
    barLayout->addWidget(m_busy);
    barLayout->addStretch(1);
    barLayout->addLayout(m_actions);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(appBar);
    m_body->setContentsMargins(12, 12, 12, 12);
    outer->addLayout(m_body, 1);
}

void Page::setTitle(const QString &title)
{
    m_title->setText(title);
}

QString Page::title() const
{
    return m_title->text();
}

void Page::setBackVisible(bool visible)
{
    m_back->setVisible(visible);
}

void Page::setAppBarBusy(bool busy)
{
    m_busy->setVisible(busy);
}

void Page::addAppBarAction(QWidget *action)
{
    m_actions->addWidget(action);
}

void Page::focusFirst()
{
    if (m_firstFocus && m_firstFocus->isEnabled())
        m_firstFocus->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

void Page::finish(const QVariant &result)
{
    if (m_finished)
        return;
    m_finished = true;
    Q_EMIT finished(result);
}

void Page::keyPressEvent(QKeyEvent *event)
{
    // Buttons take Space themselves; Enter on a focused button that is not a
    // dialog's default reaches the page and acts too.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        auto *button = qobject_cast<QAbstractButton *>(QApplication::focusWidget());
        if (button && isAncestorOf(button) && button->isEnabled() && button->isVisible()) {
            button->click();
            return;
        }
    }
    // Escape leaves the page the way the back control does, and only then.
    if (event->key() == Qt::Key_Escape && m_back->isVisible()) {
        if (canLeave())
            finish();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Page::putAppBarFirstInTabOrder()
{
    // Widgets a page adds to its body may join the focus chain before the app
    // bar's controls; Tab goes like reading: the back control, the app bar's
    // actions, then the body, each keeping its own order.
    QWidget *appBar = m_back->parentWidget();
    QList<QWidget *> bar;
    QList<QWidget *> body;
    for (QWidget *widget = nextInFocusChain(); widget && widget != this;
         widget = widget->nextInFocusChain()) {
        if (widget == m_back || !isAncestorOf(widget) || !(widget->focusPolicy() & Qt::TabFocus))
            continue;
        (appBar->isAncestorOf(widget) ? bar : body).append(widget);
    }
    // The actions as they stand in the bar, whatever order they were made in.
    std::stable_sort(bar.begin(), bar.end(), [this](QWidget *a, QWidget *b) {
        return m_actions->indexOf(a) < m_actions->indexOf(b);
    });
    QWidget *previous = m_back;
    for (QWidget *widget : bar + body) {
        QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}

void Page::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_firstFrameSeen)
        return;
    m_firstFrameSeen = true;
    putAppBarFirstInTabOrder();
    // A queued call runs after the event loop has painted the newly shown page.
    QTimer::singleShot(0, this, [this] {
        onFirstFrame();
        Q_EMIT firstFrameShown();
    });
}
