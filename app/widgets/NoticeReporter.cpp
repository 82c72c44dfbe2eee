/*
 * Shows the user errors, short notices and questions on behalf of one screen. Errors and questions
 * each build a modal dialog on the screen's window and wait for it in showDialog(), which also
 * disposes of it; notices go to the window's NoticeBar and return at once. The screen is held by a
 * guarded pointer, so it may be destroyed before its reporter: dialogs then open without a parent
 * and notices are dropped.
 */
#include "app/widgets/NoticeReporter.h"

#include "app/base/Locale.h"
#include "app/widgets/DialogRun.h"
#include "app/widgets/Icons.h"
#include "app/widgets/NoticeBar.h"

#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>

NoticeReporter::NoticeReporter(QWidget *screen) : m_screen(screen), m_chinese(isChinese()) {}

// "Failed Token=1aF9" becomes "Failed " with the token gone. Only the marker text below gives
// nullopt; an empty message still counts as one to show.
std::optional<QString> NoticeReporter::cleanedMessage(const QString &message)
{
    static const QRegularExpression tokenValue(QStringLiteral("Token=[\\da-fA-F]+"));
    QString cleaned = message;
    cleaned.remove(tokenValue);
    // The text of an error that carries no message of its own: not for the user.
    if (cleaned.contains(QLatin1String("Instance of 'minified")))
        return std::nullopt;
    return cleaned;
}

namespace {

QDialog *makeErrorDialog(QWidget *parent, const QString &message, bool chinese)
{
    // The parent is the whole window, not the screen, so the dialog is modal to that window and is
    // destroyed with it.
    auto *dialog = new QDialog(parent ? parent->window() : nullptr);
    dialog->setObjectName(QStringLiteral("errorDialog"));
    dialog->setWindowTitle(QStringLiteral("Error"));
    dialog->setModal(true);
    dialog->setMinimumWidth(360);

    auto *title = new QLabel(QStringLiteral("Error"), dialog);
    title->setObjectName(QStringLiteral("dialogTitle"));
    auto *close = new QToolButton(dialog);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setIcon(Icons::get(QStringLiteral("close")));
    close->setAutoRaise(true);
    close->setToolTip(pickText(chinese, QStringLiteral("Close"), QStringLiteral("关闭")));
    // The button shows only an icon, so a screen reader needs the name in words.
    close->setAccessibleName(close->toolTip());
    QObject::connect(close, &QToolButton::clicked, dialog, &QDialog::reject);

    auto *text = new QLabel(dialog);
    text->setObjectName(QStringLiteral("errorMessage"));
    // Plain text keeps a message that contains markup, such as "<b>", from being read as rich
    // text.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setText(message);

    auto *header = new QHBoxLayout;
    header->addWidget(title, 1);
    header->addWidget(close);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(20, 14, 14, 20);
    layout->setSpacing(10);
    layout->addLayout(header);
    layout->addWidget(text);
    return dialog;
}

// Shows the dialog until it is closed, then lets it go.
QCoro::Task<int> showDialog(QPointer<QDialog> dialog)
{
    const int result = co_await runDialog(dialog.data());
    // The dialog may have been destroyed with its window during the wait, and the guarded pointer
    // is then null. deleteLater() lets any of the dialog's own handlers still running return
    // first.
    if (dialog)
        dialog->deleteLater();
    co_return result;
}

} // namespace

// The message is a reference that may not outlive the first suspension, so it is read in full
// before the co_await. Nothing after it touches the reporter either.
QCoro::Task<> NoticeReporter::showError(const QString &message)
{
    const auto cleaned = cleanedMessage(message);
    if (!cleaned)
        co_return;
    QPointer<QDialog> dialog = makeErrorDialog(m_screen, *cleaned, m_chinese);
    co_await showDialog(dialog);
}

void NoticeReporter::showNotice(const QString &text)
{
    // A notice needs a window to appear in, unlike the dialogs, so without a screen it is dropped.
    if (!m_screen)
        return;
    NoticeBar::of(m_screen->window())->enqueue(text);
}

// All the texts are references and are copied into widgets before the co_await; code added after
// it must not read them.
QCoro::Task<bool> NoticeReporter::confirm(const QString &title, const QString &message,
                                          const QString &cancelLabel, const QString &confirmLabel)
{
    QPointer<QDialog> dialog = new QDialog(m_screen ? m_screen->window() : nullptr);
    dialog->setObjectName(QStringLiteral("confirmDialog"));
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    dialog->setMinimumWidth(420);

    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(12);
    auto *heading = new QLabel(title, dialog);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    heading->setWordWrap(true);
    layout->addWidget(heading);
    // An empty message leaves out the body label, so the dialog holds just the heading and the
    // buttons.
    if (!message.isEmpty()) {
        auto *body = new QLabel(message, dialog);
        body->setObjectName(QStringLiteral("confirmMessage"));
        body->setTextFormat(Qt::PlainText);
        body->setWordWrap(true);
        layout->addWidget(body);
    }
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // An empty label leaves out the cancel button, which suits a plain acknowledgement; Escape
    // still rejects the dialog.
    if (!cancelLabel.isEmpty()) {
        auto *cancel = new QPushButton(cancelLabel, dialog);
        cancel->setObjectName(QStringLiteral("cancelButton"));
        cancel->setFlat(true);
        QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
        buttons->addWidget(cancel);
    }
    auto *accept = new QPushButton(confirmLabel, dialog);
    accept->setObjectName(QStringLiteral("confirmButton"));
    accept->setProperty("filled", true);
    QObject::connect(accept, &QPushButton::clicked, dialog, &QDialog::accept);
    buttons->addWidget(accept);
    layout->addLayout(buttons);

    const int result = co_await showDialog(dialog);
    // Only the confirm button calls accept(), so closing the dialog with Escape gives false, just
    // as cancel does.
    co_return result == QDialog::Accepted;
}
