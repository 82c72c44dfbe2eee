#pragma once

#include <QObject>
#include <QPointer>

// The object (a screen, a panel) a request's answer is for. When it is
// destroyed the request is aborted and fails, so that no coroutine stays
// suspended for an answer nobody will read. A request without an owner runs
// to its end (or its time limit).
class RequestOwner
{
public:
    RequestOwner() = default;
    // Implicit: callers pass `this`.
    RequestOwner(const QObject *object) : m_object(object), m_given(object != nullptr) {}

    const QObject *object() const { return m_object.data(); }
    // An owner was given and has been destroyed since.
    bool isGone() const { return m_given && !m_object; }

private:
    QPointer<const QObject> m_object;
    bool m_given = false;
};
