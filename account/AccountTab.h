#pragma once

#include "app/base/Json.h"

#include <QWidget>

class BusyIndicator;
class ElidedLabel;
class QLabel;
class QToolButton;

// The Account tab: name (with Edit), e-mail, the own personal code (with
// renewal), the support entry on the default server, and "More".
class AccountTab : public QWidget
{
    Q_OBJECT
public:
    explicit AccountTab(bool chinese, QWidget *parent = nullptr);

    void setUser(const Json &user);
    void setRenewBusy(bool busy);

Q_SIGNALS:
    void editNameClicked();
    void renewClicked();
    void moreClicked();

protected:
    void changeEvent(QEvent *event) override;

private:
    QLabel *m_avatar = nullptr;
    QLabel *m_name;
    ElidedLabel *m_email;
    ElidedLabel *m_code;
    QToolButton *m_renew;
    BusyIndicator *m_renewBusy;
};
