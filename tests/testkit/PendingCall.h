#pragma once

#include "QtPrinters.h"
#include "Wait.h"
#include "app/base/AppError.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <variant>

// A coroutine call started now and watched from a test, so that several calls
// can run at once (QCoro::waitFor runs one at a time). The call keeps running
// if the PendingCall goes away first; its state is shared, never dangling.
template <typename T> class PendingCall
{
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

public:
    explicit PendingCall(QCoro::Task<T> task)
        : m_state(std::make_shared<State>()), m_runner(run(std::move(task), m_state))
    {
    }

    bool finished() const { return m_state->finished; }
    bool succeeded() const { return m_state->finished && !m_state->error; }
    bool failed() const { return m_state->finished && m_state->error != nullptr; }
    const Value &value() const { return *m_state->value; }
    std::exception_ptr error() const { return m_state->error; }
    // The failure's user-facing text; "" while running or after success.
    QString errorText() const { return m_state->error ? ::errorText(m_state->error) : QString(); }

    // Whether the failure is of type E (ApiError, AppError, ...).
    template <typename E> bool failedWith() const
    {
        if (!failed())
            return false;
        try {
            std::rethrow_exception(m_state->error);
        } catch (const E &) {
            return true;
        } catch (...) {
            return false;
        }
    }

private:
    struct State
    {
        bool finished = false;
        std::optional<Value> value;
        std::exception_ptr error;
    };

    static QCoro::Task<> run(QCoro::Task<T> task, std::shared_ptr<State> state)
    {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                state->value.emplace();
            } else {
                state->value.emplace(co_await std::move(task));
            }
        } catch (...) {
            state->error = std::current_exception();
        }
        state->finished = true;
    }

    std::shared_ptr<State> m_state;
    QCoro::Task<> m_runner;
};

// Runs the call to its end and returns its result or re-throws its failure.
// Use this instead of QCoro::waitFor: in QCoro 0.8 waitFor never returns when
// the task throws (qcoro/qcoro#172), so EXPECT_THROW(QCoro::waitFor(...)) hangs.
// Throws std::runtime_error when the call has not ended within the timeout.
template <typename T>
T waitForTask(QCoro::Task<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(30))
{
    PendingCall<T> call(std::move(task));
    if (!waitUntil([&call] { return call.finished(); }, timeout))
        throw std::runtime_error("the call did not end in time");
    if (call.error())
        std::rethrow_exception(call.error());
    if constexpr (!std::is_void_v<T>)
        return call.value();
}
