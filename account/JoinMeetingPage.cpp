/*
 * Takes one typed code and sends it to one of two requests, closing the page with the reply. Each
 * edit runs classify, which decides the kind of code and the button's caption; Enter and the
 * button both run submit, which acts on that decision. The busy state of the button doubles as the
 * lock against a second submission.
 */
#include "account/JoinMeetingPage.h"

#include "account/PersonalCode.h"
#include "api/ApiOperations.h"
#include "app/base/AppError.h"
#include "app/base/Launch.h"
#include "app/widgets/BusyButton.h"
#include "app/widgets/Card.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

JoinMeetingPage::JoinMeetingPage(QWidget *parent)
    : Page(parent), m_code(new QLineEdit(this)),
      m_action(new BusyButton(QStringLiteral("actionButton"), this))
{
    setObjectName(QStringLiteral("joinMeetingPage"));
    const QString label =
        text(QStringLiteral("Meeting Code or PMC"), QStringLiteral("会议码或个人会议码"));
    setTitle(label);

    m_code->setObjectName(QStringLiteral("codeInput"));
    m_code->setPlaceholderText(label);
    m_code->setAccessibleName(label);

    auto *card = new Card(this);
    card->content()->addWidget(m_code);
    card->content()->addWidget(m_action);
    bodyLayout()->addWidget(card, 0, Qt::AlignHCenter | Qt::AlignTop);
    bodyLayout()->addStretch(1);

    connect(m_code, &QLineEdit::textChanged, this, &JoinMeetingPage::classify);
    connect(m_code, &QLineEdit::returnPressed, this,
            [this] { launch(submit(), this, &notices()); });
    connect(m_action, &BusyButton::clicked, this, [this] { launch(submit(), this, &notices()); });
    // textChanged has not fired for the empty field yet, so this call gives the button its first
    // caption.
    classify(QString());
    setFirstFocus(m_code);
}

void JoinMeetingPage::classify(const QString &typed)
{
    m_personalCode = PersonalCode::matches(typed);
    m_action->setText(m_personalCode
                          ? text(QStringLiteral("Add"), QStringLiteral("添加"))
                          : text(QStringLiteral("Confirm Attendance"), QStringLiteral("确认参会")));
}

QCoro::Task<> JoinMeetingPage::submit()
{
    if (m_action->isBusy())
        co_return;
    // The page can be destroyed while a request or an error message is awaited. The guarded
    // pointer turns null then, and it is checked after each wait before a member is touched.
    QPointer<JoinMeetingPage> self(this);
    m_action->setBusy(true);
    // co_await is not allowed inside a catch block, so the text is kept here and shown after it.
    QString failure;
    try {
        // Input of only spaces trims to nothing and ends in the error below without a request.
        const QString code = m_code->text().trimmed();
        if (code.isEmpty())
            throw AppError(
                text(QStringLiteral("You forgot code"), QStringLiteral("你忘记输入会议码了")));
        Json reply;
        if (m_personalCode)
            reply = co_await Api::getUserMeetingForJoin(code, this);
        else
            reply = co_await Api::joinMeetingByCode(code, this);
        if (self)
            finish(QVariant::fromValue(reply));
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    if (!failure.isNull())
        co_await notices().showError(failure);
    // Reached only once the error has been shown, so the button stays busy until then.
    if (self)
        m_action->setBusy(false);
}
