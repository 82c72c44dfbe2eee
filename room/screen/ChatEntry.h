#pragma once

#include "api/Json.h"

#include <QDateTime>
#include <QWidget>

class ChatMessageView;
class FadingLabel;
class NoticeSink;
class QLabel;

// One chat line in the panel: the sender's name and the time above the
// message body.
class ChatEntry : public QWidget
{
    Q_OBJECT
public:
    ChatEntry(const Json &message, bool chinese, NoticeSink *notices, QWidget *parent = nullptr);

    // Writes the time again: "today" and "this week" move on while the panel is open.
    void refreshTime(const QDateTime &now);
    ChatMessageView *body() const { return m_body; }
    QString timeText() const;

private:
    qint64 m_createdAt;
    bool m_chinese;
    FadingLabel *m_name;
    QLabel *m_time;
    ChatMessageView *m_body;
};
