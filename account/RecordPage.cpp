#include "account/RecordPage.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

RecordPage::RecordPage(const QString &englishTitle, const QString &chineseTitle,
                       const Json &record, QWidget *parent)
    : Page(parent), m_record(record)
{
    setObjectName(QStringLiteral("recordPage"));
    setTitle(text(englishTitle, chineseTitle));
    auto *view = new QPlainTextEdit(this);
    view->setObjectName(QStringLiteral("recordText"));
    view->setReadOnly(true);
    view->setPlainText(QString::fromStdString(record.dump(2)));
    bodyLayout()->addWidget(view, 1);
}
