#pragma once

#include "app/base/AppError.h"
#include "app/base/NoticeSink.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtGlobal>
#include <exception>
#include <type_traits>
#include <utility>

// Starts a task that nobody awaits (a click handler, a timer, a signal).
//
// QCoro 0.8 drops an exception that escapes a task nobody awaits without a
// word. Here it goes to an error path instead, unless context has been
// destroyed by then: once context is gone nothing runs after the task. The
// task still guards its own frame, as every coroutine here does.
//
// Built on Task::then(callback, errorCallback), which catches std::exception
// (everything this code throws derives from it), guarded by context as
// QCoro::connect does; QCoro::connect itself has no error path.

// onError is called with the escaped exception.
template <typename T, typename OnError>
requires std::is_invocable_v<OnError, const std::exception &>
void launch(QCoro::Task<T> task, QObject *context, OnError onError)
{
    QPointer<QObject> guard = context;
    task.then([](auto &&...) {},
              [guard, onError = std::move(onError)](const std::exception &error) {
                  if (guard)
                      onError(error);
              });
}

// For code without a dialog: a warning names what failed (what: a string
// literal) and the user-facing text of the failure.
template <typename T> void launch(QCoro::Task<T> task, QObject *context, const char *what)
{
    launch(std::move(task), context, [what](const std::exception &error) {
        qWarning("%s failed: %s", what, qPrintable(errorText(error)));
    });
}

// For a screen: the failure is shown in its error dialog (notices lives as
// long as context, as a page's NoticeReporter does; without one, a warning).
template <typename T> void launch(QCoro::Task<T> task, QObject *context, NoticeSink *notices)
{
    if (!notices) {
        launch(std::move(task), context, "a task without a dialog");
        return;
    }
    launch(std::move(task), context, [context, notices](const std::exception &error) {
        launch(notices->showError(errorText(error)), context, "showing an error");
    });
}
