#include "room/screen/ChatPanel.h"

#include "app/AppError.h"
#include "app/Icons.h"
#include "app/Locale.h"
#include "app/NoticeSink.h"
#include "room/engine/RoomSession.h"
#include "room/screen/ChatEntry.h"
#include "room/screen/ChatInput.h"

#include <QDateTime>
#include <QEasingCurve>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
constexpr auto slideTime = 250ms;
constexpr int scrollTime = 300; // ms
// Relative times change at most once a minute.
constexpr auto clockTick = 30s;

// Cubic ease-out: control points (0, 0) and (0.58, 1).
QEasingCurve easeOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

QLabel *centredLabel(const QString &text, int pointSize, bool bold, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSize(pointSize);
    font.setBold(bold);
    label->setFont(font);
    return label;
}
} // namespace

ChatPanel::ChatPanel(RoomSession &session, NoticeSink *notices, QWidget *parent)
    : QWidget(parent), m_session(&session), m_notices(notices), m_chinese(session.isChinese())
{
    setObjectName(u"chatPanel"_s);
    setAttribute(Qt::WA_StyledBackground);
    setAutoFillBackground(true);
    // A drawer over the room: its own edge against what it covers.
    setStyleSheet(u"#chatPanel { border-left: 1px solid palette(mid); }"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(u"chatList"_s);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(m_scroll);

    auto *content = new QWidget(m_scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(10, 0, 10, 0);
    column->setSpacing(0);
    column->addSpacing(60);
    column->addWidget(
        centredLabel(pickText(m_chinese, u"In-call messages"_s, u"通话消息"_s), 16, true, content));
    column->addSpacing(10);
    QLabel *note = centredLabel(
        pickText(m_chinese, u"When you leave the call, you won't be able to access this chat."_s,
                 u"当您离开通话时，您将无法访问此聊天。"_s),
        12, false, content);
    note->setProperty("muted", true);
    column->addWidget(note);
    column->addSpacing(30);
    m_entriesLayout = new QVBoxLayout;
    m_entriesLayout->setContentsMargins(0, 0, 0, 0);
    m_entriesLayout->setSpacing(0);
    column->addLayout(m_entriesLayout);

    // The field follows the last message and scrolls with the list.
    auto *field = new QHBoxLayout;
    field->setContentsMargins(0, 0, 0, 0);
    m_input = new ChatInput(content);
    m_input->setPlaceholderText(pickText(m_chinese, u"Message"_s, u"消息"_s));
    m_input->setAccessibleName(m_input->placeholderText());
    m_input->document()->setDocumentMargin(15);
    m_input->setFixedHeight(m_input->sizeHint().height());
    m_sendButton = new QToolButton(content);
    m_sendButton->setObjectName(u"chatSendButton"_s);
    m_sendButton->setIcon(Icons::get(u"send"_s));
    m_sendButton->setToolTip(pickText(m_chinese, u"Send"_s, u"发送"_s));
    m_sendButton->setAccessibleName(m_sendButton->toolTip());
    m_sendButton->setAutoRaise(true);
    m_sendButton->setFocusPolicy(Qt::StrongFocus);
    field->addWidget(m_input, 1);
    field->addWidget(m_sendButton, 0, Qt::AlignVCenter);
    column->addLayout(field);
    column->addSpacing(10);
    column->addStretch(1);
    m_scroll->setWidget(content);

    m_closeButton = new QToolButton(this);
    m_closeButton->setObjectName(u"chatCloseButton"_s);
    m_closeButton->setIcon(Icons::get(u"close"_s));
    m_closeButton->setToolTip(pickText(m_chinese, u"Close"_s, u"关闭"_s));
    m_closeButton->setAccessibleName(m_closeButton->toolTip());
    m_closeButton->setAutoRaise(true);
    m_closeButton->move(8, 8);
    m_closeButton->raise();
    connect(m_closeButton, &QToolButton::clicked, this, &ChatPanel::close);
    setTabOrder(m_input, m_sendButton);
    setTabOrder(m_sendButton, m_closeButton);

    connect(m_sendButton, &QToolButton::clicked, this, &ChatPanel::send);
    connect(m_input, &ChatInput::sendRequested, this, &ChatPanel::send);
    connect(&session, &RoomSession::changed, this, &ChatPanel::appendNewEntries);
    connect(&session, &RoomSession::chatScrollRequested, this, &ChatPanel::scrollToEnd);

    m_slide = new QPropertyAnimation(this, "geometry", this);
    m_slide->setDuration(int(std::chrono::milliseconds(slideTime).count()));
    m_slide->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_slide, &QPropertyAnimation::finished, this, [this] {
        if (!m_open)
            hide();
    });
    m_scrollAnimation = new QPropertyAnimation(m_scroll->verticalScrollBar(), "value", this);
    m_scrollAnimation->setDuration(scrollTime);
    m_scrollAnimation->setEasingCurve(easeOut());

    m_clock = new QTimer(this);
    m_clock->setInterval(clockTick);
    connect(m_clock, &QTimer::timeout, this, &ChatPanel::refreshTimes);

    parent->installEventFilter(this);
    hide();
    appendNewEntries();
}

QRect ChatPanel::openGeometry() const
{
    const QWidget *room = parentWidget();
    const int width = qMin(panelWidth, room->width());
    return {room->width() - width, 0, width, room->height()};
}

QRect ChatPanel::closedGeometry() const
{
    QRect rect = openGeometry();
    rect.moveLeft(parentWidget()->width());
    return rect;
}

void ChatPanel::open()
{
    if (m_open || !m_session)
        return;
    m_open = true;
    m_session->setChatPanelOpen(true);
    refreshTimes();
    m_clock->start();
    m_slide->stop();
    setGeometry(closedGeometry());
    show();
    raise();
    m_slide->setStartValue(closedGeometry());
    m_slide->setEndValue(openGeometry());
    m_slide->start();
    m_input->setFocus();
    Q_EMIT openChanged(true);
}

void ChatPanel::close()
{
    if (!m_open)
        return;
    m_open = false;
    if (m_session)
        m_session->setChatPanelOpen(false);
    m_clock->stop();
    m_slide->stop();
    m_slide->setStartValue(geometry());
    m_slide->setEndValue(closedGeometry());
    m_slide->start();
    Q_EMIT openChanged(false);
}

void ChatPanel::placeInParent()
{
    if (m_slide->state() == QAbstractAnimation::Running)
        m_slide->setEndValue(m_open ? openGeometry() : closedGeometry());
    else
        setGeometry(m_open ? openGeometry() : closedGeometry());
}

bool ChatPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        placeInParent();
    return QWidget::eventFilter(watched, event);
}

void ChatPanel::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ChatPanel::send()
{
    if (!m_session)
        return;
    const QString text = m_input->toPlainText();
    if (m_session->connecting() || text.isEmpty())
        return;
    m_input->clear();
    try {
        m_session->sendChat(text);
    } catch (const std::exception &error) {
        // The line stays in the list and the field stays cleared.
        if (m_notices)
            m_notices->showError(errorText(error));
    }
}

void ChatPanel::appendNewEntries()
{
    if (!m_session)
        return;
    const QList<Json> &messages = m_session->chatMessages();
    QWidget *content = m_scroll->widget();
    for (qsizetype i = m_entries.size(); i < messages.size(); ++i) {
        auto *entry = new ChatEntry(messages.at(i), m_chinese, m_notices, content);
        m_entriesLayout->addWidget(entry);
        m_entries.append(entry);
    }
}

void ChatPanel::scrollToEnd()
{
    QScrollBar *bar = m_scroll->verticalScrollBar();
    m_scrollAnimation->stop();
    m_scrollAnimation->setStartValue(bar->value());
    // The end as it is when the move starts; the list may have grown since the request.
    m_scrollAnimation->setEndValue(bar->maximum());
    m_scrollAnimation->start();
}

void ChatPanel::refreshTimes()
{
    const QDateTime now = QDateTime::currentDateTime();
    for (ChatEntry *entry : std::as_const(m_entries))
        entry->refreshTime(now);
}
