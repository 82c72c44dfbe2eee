#include "account/SignInPage.h"

#include "BuildConfig.h"
#include "api/ApiOperations.h"
#include "app/base/AppError.h"
#include "app/base/Launch.h"
#include "app/base/SettingsStore.h"
#include "app/widgets/BusyButton.h"
#include "app/widgets/Card.h"
#include "app/widgets/Icons.h"

#include <QAction>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QLabel *logo(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("logo"));
    label->setFixedSize(90, 90);
    label->setScaledContents(true);
    label->setPixmap(QPixmap(QStringLiteral(":/images/parlavo_circle.png")));
    return label;
}

QLineEdit *inputWithIcon(const QString &icon, QWidget *parent)
{
    auto *input = new QLineEdit(parent);
    // The icon is drawn as a button of the field, announced by its action's
    // text: the constructor gives it the field's name.
    input->addAction(Icons::get(icon), QLineEdit::LeadingPosition);
    input->setMinimumWidth(280);
    return input;
}

QPushButton *textButton(const QString &label, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(label, parent);
    button->setObjectName(name);
    button->setProperty("textButton", true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

SignInPage::SignInPage(QWidget *parent)
    : Page(parent), m_server(inputWithIcon(QStringLiteral("server"), this)),
      m_unlock(new QToolButton(this)), m_serverRow(new QWidget(this)),
      m_email(inputWithIcon(QStringLiteral("mail"), this)),
      m_code(inputWithIcon(QStringLiteral("key"), this)),
      m_action(new BusyButton(QStringLiteral("actionButton"), this)),
      m_previousStep(textButton(
          text(QStringLiteral("Return to the previous step"), QStringLiteral("返回上一步")),
          QStringLiteral("previousStepButton"), this))
{
    setObjectName(QStringLiteral("signInPage"));
    setTitle(text(QStringLiteral("Signin / Signup"), QStringLiteral("登录 / 注册")));

    m_server->setObjectName(QStringLiteral("serverInput"));
    m_server->setText(ServerAddress::defaultApiServerText());
    m_server->setPlaceholderText(ServerAddress::defaultApiServerText());
    m_server->setEnabled(false);
    m_unlock->setObjectName(QStringLiteral("unlockServerButton"));
    m_unlock->setIcon(Icons::get(QStringLiteral("edit")));
    m_unlock->setToolTip(text(QStringLiteral("Edit"), QStringLiteral("编辑")));
    m_unlock->setAccessibleName(m_unlock->toolTip());
    m_unlock->setFocusPolicy(Qt::StrongFocus);
    auto *serverLayout = new QHBoxLayout(m_serverRow);
    serverLayout->setContentsMargins(0, 0, 0, 0);
    serverLayout->addWidget(m_server, 1);
    serverLayout->addWidget(m_unlock);

    m_email->setObjectName(QStringLiteral("emailInput"));
    m_email->setPlaceholderText(
        text(QStringLiteral("you@example.com"), QStringLiteral("输入邮箱")));
    m_code->setObjectName(QStringLiteral("codeInput"));
    m_code->setPlaceholderText(text(QStringLiteral("Type the code"), QStringLiteral("输入验证码")));
    // Inputs are announced by what they ask for; a placeholder is an example
    // (the English one an address), not a name.
    m_server->setAccessibleName(text(QStringLiteral("Server"), QStringLiteral("服务器")));
    m_email->setAccessibleName(text(QStringLiteral("Email"), QStringLiteral("邮箱")));
    m_code->setAccessibleName(text(QStringLiteral("Code"), QStringLiteral("验证码")));
    for (QLineEdit *input : {m_server, m_email, m_code}) {
        for (QAction *icon : input->actions())
            icon->setText(input->accessibleName());
    }

    m_action->button()->setDefault(true);

    auto *card = new Card(this);
    auto *cardLayout = card->content();
    cardLayout->setContentsMargins(24, 24, 24, 20);
    cardLayout->addWidget(logo(card), 0, Qt::AlignHCenter);
    cardLayout->addWidget(m_serverRow);
    cardLayout->addWidget(m_email);
    cardLayout->addWidget(m_code);
    cardLayout->addWidget(m_action);
    cardLayout->addWidget(m_previousStep, 0, Qt::AlignHCenter);

    auto *privacy = textButton(text(QStringLiteral("Privacy"), QStringLiteral("隐私")),
                               QStringLiteral("privacyButton"), this);
    auto *terms = textButton(text(QStringLiteral("Terms"), QStringLiteral("条款")),
                             QStringLiteral("termsButton"), this);
    auto *links = new QHBoxLayout;
    links->addStretch(1);
    links->addWidget(privacy);
    links->addWidget(terms);
    links->addStretch(1);

    bodyLayout()->addStretch(1);
    bodyLayout()->addWidget(card, 0, Qt::AlignHCenter);
    bodyLayout()->addLayout(links);
    bodyLayout()->addStretch(2);

    connect(m_unlock, &QToolButton::clicked, this,
            [this] { launch(unlockServer(), this, &notices()); });
    connect(m_action, &BusyButton::clicked, this, [this] { launch(submit(), this, &notices()); });
    connect(m_email, &QLineEdit::returnPressed, this,
            [this] { launch(submit(), this, &notices()); });
    connect(m_code, &QLineEdit::returnPressed, this,
            [this] { launch(submit(), this, &notices()); });
    connect(m_previousStep, &QPushButton::clicked, this, [this] { returnToFirstStep(); });
    connect(privacy, &QPushButton::clicked, this,
            [this] { openIfDefaultServer(BuildConfig::privacyUrl); });
    connect(terms, &QPushButton::clicked, this,
            [this] { openIfDefaultServer(BuildConfig::termsUrl); });

    updateStep();
}

void SignInPage::onFirstFrame()
{
    // The keyboard starts where the user types first, not on the app bar.
    (codeStep() ? m_code : m_email)->setFocus(Qt::OtherFocusReason);
    launch(prefillServer(), this, &notices());
}

bool SignInPage::canLeave() const
{
    return !m_action->isBusy();
}

QCoro::Task<> SignInPage::prefillServer()
{
    QPointer<SignInPage> self(this);
    try {
        const QString stored =
            co_await SettingsStore::instance().readString(SettingsStore::apiServerKey);
        if (self && !stored.isEmpty())
            m_server->setText(stored);
    } catch (const std::exception &error) {
        if (self)
            launch(notices().showError(errorText(error)), this, "showing an error");
    }
}

QCoro::Task<> SignInPage::unlockServer()
{
    QPointer<SignInPage> self(this);
    const bool confirmed = co_await notices().confirm(
        text(QStringLiteral("Do you want to use the self-hosted server?"),
             QStringLiteral("是否要使用私有化部署版？")),
        text(QStringLiteral("You need the API server of enterprise. If you do not know what this "
                            "is, keep the default and do not modify it."),
             QStringLiteral("你需要企业私有化部署的 API server，如果你不知道这是什么，"
                            "那么保持默认不要修改，默认服务器是 SaaS 版本。")),
        text(QStringLiteral("Cancel"), QStringLiteral("取消")),
        text(QStringLiteral("I know what I am doing"), QStringLiteral("我知道我在做什么")));
    if (!self || !confirmed)
        co_return;
    m_server->setEnabled(true);
    m_unlock->hide();
    m_server->setFocus();
}

QCoro::Task<> SignInPage::submit()
{
    if (m_action->isBusy())
        co_return;
    QPointer<SignInPage> self(this);
    m_action->setBusy(true);
    QString failure;
    try {
        if (codeStep())
            co_await signIn();
        else
            co_await sendCode();
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    m_action->setBusy(false);
    // Not awaited: the page stays usable behind the dialog.
    if (!failure.isNull())
        launch(notices().showError(failure), this, "showing an error");
}

QCoro::Task<> SignInPage::sendCode()
{
    QPointer<SignInPage> self(this);
    const QString email = m_email->text().trimmed();
    if (email.isEmpty())
        throw AppError(
            text(QStringLiteral("You forgot email"), QStringLiteral("你忘记输入邮箱了")));
    const ServerAddress server = ServerAddress::parse(m_server->text().trimmed());
    const QString codeToken = co_await Api::signinSendCode(server, email);
    if (!self)
        co_return;
    m_codeToken = codeToken;
    updateStep();
    m_code->setFocus();
}

QCoro::Task<> SignInPage::signIn()
{
    QPointer<SignInPage> self(this);
    const QString code = m_code->text().trimmed();
    if (code.isEmpty())
        throw AppError(
            text(QStringLiteral("You forgot code"), QStringLiteral("你忘记输入验证码了")));
    const QString serverText = m_server->text().trimmed();
    const ServerAddress server = ServerAddress::parse(serverText);
    const QString token =
        co_await Api::signin(server, m_email->text().trimmed(), code, m_codeToken);
    auto &store = SettingsStore::instance();
    co_await store.writeString(SettingsStore::apiServerKey, serverText.toLower());
    co_await store.writeString(SettingsStore::tokenKey, token);
    if (self)
        finish(true);
}

void SignInPage::openIfDefaultServer(const char *url)
{
    if (m_server->text().trimmed() == ServerAddress::defaultApiServerText()) {
        QDesktopServices::openUrl(QUrl(QString::fromUtf8(url)));
        return;
    }
    launch(notices().showError(text(QStringLiteral("No need to read this for custom Server"),
                                    QStringLiteral("自定义 Server 无需再阅读此"))),
           this, "showing an error");
}

void SignInPage::returnToFirstStep()
{
    m_codeToken.clear();
    updateStep();
    m_email->setFocus();
}

void SignInPage::updateStep()
{
    const bool second = codeStep();
    m_serverRow->setVisible(!second);
    m_email->setVisible(!second);
    m_code->setVisible(second);
    m_previousStep->setVisible(second);
    m_action->setText(second
                          ? text(QStringLiteral("Signin / Signup"), QStringLiteral("登录 / 注册"))
                          : text(QStringLiteral("Get code"), QStringLiteral("获取验证码")));
}
