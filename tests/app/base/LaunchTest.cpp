/*
 * Checks what launch() does with a task nobody awaits. An exception that escapes the task goes to
 * a callback, to a NoticeSink or to the log as a warning, depending on the third argument, and
 * runFailing() gathers whatever arrives from these into one list. Further tests destroy the
 * context object while tasks still wait, and let a task end normally; both expect silence.
 */
#include "app/base/Launch.h"

#include "testkit/Wait.h"

#include <QCoro/QCoroTimer>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Fails with text after a wait (or at once), as a click handler's task does.
QCoro::Task<int> failing(QString text, bool wait, bool *finished = nullptr)
{
    // A QCoro task starts running at the call, so without the wait it has already failed when
    // launch() receives it.
    if (wait)
        co_await QCoro::sleepFor(5ms);
    // Set right before the throw, so a test that expects no report can still tell that the task
    // got this far.
    if (finished)
        *finished = true;
    throw AppError(text);
    co_return 0;
}

QCoro::Task<int> succeeding(bool *finished)
{
    co_await QCoro::sleepFor(5ms);
    *finished = true;
    co_return 42;
}

class RecordingSink : public NoticeSink
{
public:
    QCoro::Task<> showError(const QString &message) override
    {
        errors.append(message);
        co_return;
    }
    void showNotice(const QString &text) override { notices.append(text); }
    QStringList errors;
    QStringList notices;
};

// A Qt message handler is a plain function and can't capture, so it finds the list through this
// pointer, which is null outside runFailing().
QStringList *capturedWarnings = nullptr;
void captureWarning(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg && capturedWarnings)
        capturedWarnings->append(message);
}

// Where each error path puts the text, as the user (or the log) sees it.
enum class ErrorPath
{
    Callback,
    Dialog,
    Warning,
};

QStringList runFailing(ErrorPath path, bool wait)
{
    QObject context;
    RecordingSink sink;
    QStringList seen;
    capturedWarnings = &seen;
    QtMessageHandler previous = qInstallMessageHandler(captureWarning);
    switch (path) {
    case ErrorPath::Callback:
        launch(failing(u"disk full"_s, wait), &context,
               [&](const std::exception &error) { seen.append(errorText(error)); });
        break;
    case ErrorPath::Dialog:
        launch(failing(u"disk full"_s, wait), &context, &sink);
        break;
    case ErrorPath::Warning:
        launch(failing(u"disk full"_s, wait), &context, "saving the draft");
        break;
    }
    waitUntil([&] { return !seen.isEmpty() || !sink.errors.isEmpty(); }, 5s);
    qInstallMessageHandler(previous);
    capturedWarnings = nullptr;
    return seen + sink.errors;
}

} // namespace

TEST(LaunchTest, EscapedExceptionReachesEachErrorPath)
{
    const struct
    {
        ErrorPath path;
        QString expected;
    } cases[] = {
        {ErrorPath::Callback, u"disk full"_s},
        {ErrorPath::Dialog, u"disk full"_s},
        {ErrorPath::Warning, u"saving the draft failed: disk full"_s},
    };
    for (const auto &testCase : cases) {
        // Thrown before the task first waits, and after.
        for (const bool wait : {false, true}) {
            // Numbers the six runs: Warning is 2, so its run with a wait is 2 * 2 + 1 = 5.
            SCOPED_TRACE(int(testCase.path) * 2 + int(wait));
            EXPECT_EQ(runFailing(testCase.path, wait), QStringList{testCase.expected});
        }
    }
}

TEST(LaunchTest, NothingRunsOnceTheContextIsGone)
{
    auto context = std::make_unique<QObject>();
    RecordingSink sink;
    int reported = 0;
    bool firstFinished = false;
    bool secondFinished = false;
    launch(failing(u"late"_s, true, &firstFinished), context.get(),
           [&](const std::exception &) { ++reported; });
    launch(failing(u"late"_s, true, &secondFinished), context.get(), &sink);
    // Both tasks are still in their sleep, which needs the event loop to end, so the context is
    // gone before either throws.
    context.reset();
    ASSERT_TRUE(waitUntil([&] { return firstFinished && secondFinished; }, 5s));
    // The flags are set before the throw, so a report could still be queued; this pass would
    // deliver it.
    QCoreApplication::processEvents();
    EXPECT_EQ(reported, 0);
    EXPECT_TRUE(sink.errors.isEmpty());
}

TEST(LaunchTest, NormalCompletionReportsNothing)
{
    QObject context;
    RecordingSink sink;
    bool finished = false;
    launch(succeeding(&finished), &context, &sink);
    ASSERT_TRUE(waitUntil([&] { return finished; }, 5s));
    QCoreApplication::processEvents();
    EXPECT_TRUE(sink.errors.isEmpty());
    EXPECT_TRUE(sink.notices.isEmpty());
}
