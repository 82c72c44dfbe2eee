#pragma once

#include "app/widgets/Page.h"

#include <QCoro/QCoroTask>
#include <functional>

class QVBoxLayout;

// The client's version, the service's web pages and sign-out. Closes with
// true after a sign-out.
class AboutPage : public Page
{
    Q_OBJECT
public:
    explicit AboutPage(QWidget *parent = nullptr);

private:
    void addEntry(QVBoxLayout *layout, const QString &name, const QString &icon,
                  const QString &label, std::function<void()> action);
    // The delete-account, privacy and terms pages exist only for the hosted service.
    QCoro::Task<> openForDefaultServer(QString url, QString customServerMessage);
    QCoro::Task<> signOut();
};
