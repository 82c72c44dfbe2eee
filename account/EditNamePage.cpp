/*
 * Lets the user type a name, sends it with Api::updateUser and closes with the record that comes
 * back. Enter in the field and the button both launch submit(), which keeps the button busy until
 * the request ends. HomePage opens it at start-up for a user without a name and later from the
 * Account tab.
 */
#include "account/EditNamePage.h"

#include "api/ApiOperations.h"
#include "app/base/AppError.h"
#include "app/base/Launch.h"
#include "app/widgets/BusyButton.h"
#include "app/widgets/Card.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

EditNamePage::EditNamePage(const Json &user, QWidget *parent)
    : Page(parent), m_name(new QLineEdit(this)),
      m_update(new BusyButton(QStringLiteral("updateButton"), this))
{
    setObjectName(QStringLiteral("editNamePage"));
    const QString label = text(QStringLiteral("Name"), QStringLiteral("姓名"));
    setTitle(label);

    m_name->setObjectName(QStringLiteral("nameInput"));
    m_name->setPlaceholderText(label);
    m_name->setAccessibleName(label);
    m_name->setText(jsonString(user, "Name"));
    m_update->setText(text(QStringLiteral("Update"), QStringLiteral("更新")));

    auto *card = new Card(this);
    card->content()->addWidget(m_name);
    card->content()->addWidget(m_update);
    bodyLayout()->addWidget(card, 0, Qt::AlignHCenter | Qt::AlignTop);
    bodyLayout()->addStretch(1);

    connect(m_name, &QLineEdit::returnPressed, this,
            [this] { launch(submit(), this, &notices()); });
    connect(m_update, &BusyButton::clicked, this, [this] { launch(submit(), this, &notices()); });
    setFirstFocus(m_name);
}

QCoro::Task<> EditNamePage::submit()
{
    // Enter in the field still reaches submit() while the button is busy, so this check keeps a
    // second request from starting.
    if (m_update->isBusy())
        co_return;
    QPointer<EditNamePage> self(this);
    m_update->setBusy(true);
    QString failure;
    try {
        const QString name = m_name->text().trimmed();
        // "  Ann " is sent as "Ann"; blanks alone trim to nothing and throw before any request, so
        // the catch below handles them like a failed request.
        if (name.isEmpty())
            throw AppError(
                text(QStringLiteral("You forgot name"), QStringLiteral("你忘记输入姓名了")));
        const Json user = co_await Api::updateUser(name);
        if (self)
            finish(QVariant::fromValue(user));
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    m_update->setBusy(false);
    if (!failure.isNull())
        launch(notices().showError(failure), this, "showing an error");
}
