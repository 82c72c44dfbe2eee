#pragma once

#include "app/widgets/Page.h"

#include <QCoro/QCoroTask>

class BusyButton;
class QLineEdit;
class QPushButton;
class QToolButton;

// Signs a user in (or up) with an e-mail address and a one-time code, against
// the default API server or a self-hosted one the user unlocks. Closes with
// true once the token and the server are stored.
class SignInPage : public Page
{
    Q_OBJECT
public:
    explicit SignInPage(QWidget *parent = nullptr);

    bool codeStep() const { return !m_codeToken.isEmpty(); }

protected:
    void onFirstFrame() override;
    // Not while a request runs: a Signin whose token is being stored would
    // otherwise bring a second sign-in page over a signed-in user.
    bool canLeave() const override;

private:
    QCoro::Task<> prefillServer();
    QCoro::Task<> unlockServer();
    QCoro::Task<> submit();
    QCoro::Task<> sendCode();
    QCoro::Task<> signIn();
    void openIfDefaultServer(const char *url);
    void returnToFirstStep();
    void updateStep();

    QString m_codeToken;
    QLineEdit *m_server;
    QToolButton *m_unlock;
    QWidget *m_serverRow;
    QLineEdit *m_email;
    QLineEdit *m_code;
    BusyButton *m_action;
    QPushButton *m_previousStep;
};
