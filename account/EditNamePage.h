#pragma once

#include "app/base/Json.h"
#include "app/widgets/Page.h"

#include <QCoro/QCoroTask>

class BusyButton;
class QLineEdit;

// Sets the user's display name. Opened with the UserRecord; closes with the
// updated UserRecord, or with nothing when the user leaves it.
class EditNamePage : public Page
{
    Q_OBJECT
public:
    explicit EditNamePage(const Json &user, QWidget *parent = nullptr);

private:
    QCoro::Task<> submit();

    QLineEdit *m_name;
    BusyButton *m_update;
};
