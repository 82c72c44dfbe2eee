#include "room/screen/ChatEntry.h"

#include "app/TimeDisplay.h"
#include "room/screen/ChatMessageView.h"
#include "room/screen/FadingLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

ChatEntry::ChatEntry(const Json &message, bool chinese, NoticeSink *notices, QWidget *parent)
    : QWidget(parent), m_createdAt(jsonInt(message, "CreatedAt")), m_chinese(chinese)
{
    setObjectName(u"chatEntry"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 5, 0, 5);
    column->setSpacing(5);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    m_name = new FadingLabel(jsonString(message, "Name"), this);
    m_name->setObjectName(u"chatSender"_s);
    QFont nameFont = m_name->font();
    nameFont.setWeight(QFont::DemiBold); // 600
    m_name->setFont(nameFont);
    m_time = new QLabel(this);
    m_time->setObjectName(u"chatTime"_s);
    m_time->setProperty("muted", true);
    QFont timeFont = m_time->font();
    timeFont.setPointSize(12);
    m_time->setFont(timeFont);
    header->addWidget(m_name, 1);
    header->addWidget(m_time, 0, Qt::AlignRight);
    column->addLayout(header);

    m_body = new ChatMessageView(jsonString(message, "Text"), chinese, notices, this);
    column->addWidget(m_body, 0, Qt::AlignLeft);
    refreshTime(QDateTime::currentDateTime());
}

void ChatEntry::refreshTime(const QDateTime &now)
{
    QString text;
    try {
        text = TimeDisplay::relativeTimeText(m_createdAt, m_chinese, now);
    } catch (const std::exception &) {
        // A time outside the calendar's range: the line still shows.
    }
    if (text != m_time->text()) {
        m_time->setText(text);
        m_time->setAccessibleName(text);
    }
}

QString ChatEntry::timeText() const
{
    return m_time->text();
}
