#include "account/EditNamePage.h"

#include "api/ApiOperations.h"
#include "app/AppError.h"
#include "app/BusyIndicator.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

EditNamePage::EditNamePage(const Json &user, QWidget *parent)
    : Page(parent), m_name(new QLineEdit(this)), m_update(new QPushButton(this)),
      m_busyIndicator(new BusyIndicator(25, this))
{
    setObjectName(QStringLiteral("editNamePage"));
    const QString label = text(QStringLiteral("Name"), QStringLiteral("姓名"));
    setTitle(label);

    m_name->setObjectName(QStringLiteral("nameInput"));
    m_name->setPlaceholderText(label);
    m_name->setText(jsonString(user, "Name"));
    m_update->setObjectName(QStringLiteral("updateButton"));
    m_update->setProperty("filled", true);
    m_update->setText(text(QStringLiteral("Update"), QStringLiteral("更新")));
    m_busyIndicator->setObjectName(QStringLiteral("actionBusy"));
    m_busyIndicator->hide();

    auto *card = new QFrame(this);
    card->setProperty("card", true);
    card->setFixedWidth(420);
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(20, 20, 20, 20);
    cardLayout->setSpacing(14);
    cardLayout->addWidget(m_name);
    cardLayout->addWidget(m_update);
    cardLayout->addWidget(m_busyIndicator, 0, Qt::AlignHCenter);
    bodyLayout()->addWidget(card, 0, Qt::AlignHCenter | Qt::AlignTop);
    bodyLayout()->addStretch(1);

    connect(m_name, &QLineEdit::returnPressed, this, [this] { submit(); });
    connect(m_update, &QPushButton::clicked, this, [this] { submit(); });
    setFocusProxy(m_name);
}

QCoro::Task<> EditNamePage::submit()
{
    if (m_busy)
        co_return;
    QPointer<EditNamePage> self(this);
    setBusy(true);
    QString failure;
    try {
        const QString name = m_name->text().trimmed();
        if (name.isEmpty())
            throw AppError(text(QStringLiteral("You forgot name"), QStringLiteral("你忘记输入姓名了")));
        const Json user = co_await Api::updateUser(name);
        if (self)
            finish(QVariant::fromValue(user));
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    setBusy(false);
    if (!failure.isNull())
        notices().showError(failure);
}

void EditNamePage::setBusy(bool busy)
{
    m_busy = busy;
    m_update->setVisible(!busy);
    m_busyIndicator->setVisible(busy);
}
