#pragma once

#include <QCoro/QCoroTask>
#include <QString>

// What a screen offers for telling the user something. Code without widgets
// (the room engine) talks to the user only through this interface; the
// widget implementation is NoticeReporter.
class NoticeSink
{
public:
    virtual ~NoticeSink() = default;
    // Completes when the user has closed the dialog (at once when nothing is shown).
    virtual QCoro::Task<> showError(const QString &message) = 0;
    // Returns at once; the notice shows for 3 seconds, after any earlier one.
    virtual void showNotice(const QString &text) = 0;
};
