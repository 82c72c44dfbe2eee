/*
 * Shows the session's chat and sends what is typed, with the session holding the state: open() and
 * close() only set a flag there, and send() adds no entry itself. RoomSession::changed leads to
 * refresh(), which appends entries for new messages and then opens or closes the panel to match
 * the flag. Layout runs apart from that: a viewport resize or a text change calls
 * fitListToViewport(), which has ChatList place its parts.
 */
#include "room/screen/ChatPanel.h"

#include "app/base/AppError.h"
#include "app/base/Launch.h"
#include "app/base/Locale.h"
#include "app/base/NoticeSink.h"
#include "app/widgets/Icons.h"
#include "room/engine/session/RoomSession.h"
#include "room/screen/ChatEntry.h"
#include "room/screen/ChatInput.h"
#include "room/screen/ChatList.h"

#include <QDateTime>
#include <QEasingCurve>
#include <QEvent>
#include <QHBoxLayout>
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

ChatPanel::ChatPanel(RoomSession &session, NoticeSink *notices, QWidget *screen)
    : SidePanel(SidePanel::Edge::Right, session.isChinese(), screen), m_session(&session),
      m_notices(notices), m_chinese(session.isChinese())
{
    setObjectName(u"chatPanel"_s);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(u"chatList"_s);
    // Not a Tab stop of its own: Tab goes from message to message and the
    // list scrolls to the one focused.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setAccessibleName(pickText(m_chinese, u"In-call messages"_s, u"通话消息"_s));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    contentLayout()->addWidget(m_scroll);

    // The gap of 60 above the heading is the panel's own top, with its close control.
    auto *header = new QWidget;
    auto *headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    headerColumn->setSpacing(10);
    headerColumn->addWidget(
        centredLabel(pickText(m_chinese, u"In-call messages"_s, u"通话消息"_s), 16, true, header));
    QLabel *note = centredLabel(
        pickText(m_chinese, u"When you leave the call, you won't be able to access this chat."_s,
                 u"当您离开通话时，您将无法访问此聊天。"_s),
        12, false, header);
    note->setProperty("muted", true);
    headerColumn->addWidget(note);

    // The field follows the last message and scrolls with the list.
    auto *footer = new QWidget;
    auto *field = new QHBoxLayout(footer);
    field->setContentsMargins(0, 0, 0, 0);
    m_input = new ChatInput(footer);
    m_input->setPlaceholderText(pickText(m_chinese, u"Message"_s, u"消息"_s));
    m_input->setAccessibleName(m_input->placeholderText());
    m_input->document()->setDocumentMargin(15);
    // ChatInput fixed its height in its constructor, before this margin was set. The margin counts
    // twice, so one line now needs its line spacing plus 30, besides the frame and contents
    // margins.
    m_input->setFixedHeight(m_input->sizeHint().height());
    m_sendButton = new QToolButton(footer);
    m_sendButton->setObjectName(u"chatSendButton"_s);
    m_sendButton->setIcon(Icons::get(u"send"_s));
    m_sendButton->setToolTip(pickText(m_chinese, u"Send"_s, u"发送"_s));
    m_sendButton->setAccessibleName(m_sendButton->toolTip());
    m_sendButton->setAutoRaise(true);
    m_sendButton->setFocusPolicy(Qt::StrongFocus);
    field->addWidget(m_input, 1);
    field->addWidget(m_sendButton, 0, Qt::AlignVCenter);

    // Header and footer must be filled by now, because ChatList measures them in its constructor.
    // It also becomes their parent, and the scroll area in turn takes ownership of the list.
    m_list = new ChatList(header, footer);
    m_scroll->setWidget(m_list);
    m_scroll->viewport()->installEventFilter(this);
    // A taller field moves the footer, and what follows it, down.
    connect(m_input, &QPlainTextEdit::textChanged, m_list, [this] { fitListToViewport(); });
    setTabOrder(m_input, m_sendButton);

    connect(m_sendButton, &QToolButton::clicked, this, &ChatPanel::send);
    connect(m_input, &ChatInput::sendRequested, this, &ChatPanel::send);
    connect(this, &SidePanel::closeRequested, this, &ChatPanel::close);
    connect(&session, &RoomSession::changed, this, &ChatPanel::refresh);
    connect(&session, &RoomSession::chatScrollRequested, this, &ChatPanel::scrollToEnd);

    // One animation drives the scroll bar's value and is used again for each request, so two moves
    // never pull at the bar together.
    m_scrollAnimation = new QPropertyAnimation(m_scroll->verticalScrollBar(), "value", this);
    m_scrollAnimation->setDuration(scrollTime);
    m_scrollAnimation->setEasingCurve(easeOut());

    m_clock = new QTimer(this);
    // Only the interval is set here; refresh() starts the clock when the panel opens and stops it
    // when it closes.
    m_clock->setInterval(clockTick);
    connect(m_clock, &QTimer::timeout, this, &ChatPanel::refreshTimes);

    screen->installEventFilter(this);
    // Last, because refresh() uses the list, the field and the clock made above. It also picks up
    // messages the session held before the panel existed.
    place();
    refresh();
}

void ChatPanel::open()
{
    if (m_session)
        m_session->setChatPanelOpen(true);
}

void ChatPanel::close()
{
    if (m_session)
        m_session->setChatPanelOpen(false);
}

void ChatPanel::refresh()
{
    if (!m_session)
        return;
    const QList<Json> &messages = m_session->chatMessages();
    // The number of entries doubles as the index of the first message not yet shown: with 3
    // entries and 5 messages, those at 3 and 4 are added. This relies on the session only adding
    // at the end, as entries already made are not compared or removed.
    const qsizetype shown = m_list->entries().size();
    for (qsizetype i = shown; i < messages.size(); ++i)
        m_list->append(new ChatEntry(messages.at(i), m_chinese, m_notices));
    // A new message joins the focus chain at its end: Tab reaches it before
    // the message field below it, as the panel reads.
    if (m_list->entries().size() > shown) {
        QWidget::setTabOrder(m_list->entries().last(), m_input);
        QWidget::setTabOrder(m_input, m_sendButton);
    }
    const bool open = m_session->chatPanelOpen();
    // The session changes for other reasons too; without this return each change would pull the
    // focus back to the field and restart the clock.
    if (open == isOpen())
        return;
    setOpen(open);
    if (open) {
        // The clock stood still while the panel was closed, so the times are brought up to date
        // before it runs again.
        refreshTimes();
        m_clock->start();
        m_input->setFocus();
    } else {
        m_clock->stop();
    }
}

bool ChatPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    else if (watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        fitListToViewport();
    return SidePanel::eventFilter(watched, event);
}

// The scroll area does not resize its widget here, so the list gets the viewport's width by hand.
// When the text changes, ChatInput's own handler, connected earlier in its constructor, has
// already fixed the new field height, so refit() measures the right footer.
void ChatPanel::fitListToViewport()
{
    const int width = m_scroll->viewport()->width();
    if (m_list->width() != width)
        m_list->resize(width, m_list->height()); // places everything at the new width
    else
        m_list->refit();
}

const QList<ChatEntry *> &ChatPanel::entries() const
{
    return m_list->entries();
}

void ChatPanel::send()
{
    if (!m_session)
        return;
    const QString text = m_input->toPlainText();
    // While connecting, the typed text stays in the field and can be sent later.
    if (m_session->connecting() || text.isEmpty())
        return;
    // Clearing fires textChanged, so the field shrinks and the footer is placed again before the
    // message is sent.
    m_input->clear();
    try {
        m_session->sendChat(text);
    } catch (const std::exception &error) {
        // The line stays in the list and the field stays cleared.
        if (m_notices)
            launch(m_notices->showError(errorText(error)), this, "showing an error");
    }
}

void ChatPanel::scrollToEnd()
{
    QScrollBar *bar = m_scroll->verticalScrollBar();
    // A request during a move starts again from where the bar stands: stopped at 120 with a
    // maximum of 400, it runs from 120 to 400 in a fresh 300 ms.
    m_scrollAnimation->stop();
    m_scrollAnimation->setStartValue(bar->value());
    // The end as it is when the move starts; the list may have grown since the request.
    m_scrollAnimation->setEndValue(bar->maximum());
    m_scrollAnimation->start();
}

void ChatPanel::refreshTimes()
{
    // Read once, so that all entries are worded against the same moment even if midnight passes
    // during the loop.
    const QDateTime now = QDateTime::currentDateTime();
    for (ChatEntry *entry : m_list->entries())
        entry->refreshTime(now);
}
