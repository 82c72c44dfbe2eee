/*
 * Queues work on the target's thread under the mutex that cancel() also takes, so a post either
 * finishes queuing before cancel() returns or does nothing.
 */
#include "room/engine/gst/GstThreadHop.h"

void GstThreadHop::post(std::function<void()> work)
{
    std::lock_guard lock(m_mutex);
    if (m_target)
        QMetaObject::invokeMethod(m_target, std::move(work), Qt::QueuedConnection);
}

void GstThreadHop::cancel()
{
    std::lock_guard lock(m_mutex);
    m_target = nullptr;
}

gpointer GstThreadHop::userData(const std::shared_ptr<GstThreadHop> &hop)
{
    // Each callback holds its own heap copy of the shared pointer, so the hop lives until the last
    // copy is freed.
    return new std::shared_ptr<GstThreadHop>(hop);
}

GstThreadHop *GstThreadHop::from(gpointer userData)
{
    return static_cast<std::shared_ptr<GstThreadHop> *>(userData)->get();
}

void GstThreadHop::freeUserData(gpointer userData)
{
    delete static_cast<std::shared_ptr<GstThreadHop> *>(userData);
}

void GstThreadHop::freeUserDataClosure(gpointer userData, GClosure *)
{
    freeUserData(userData);
}
