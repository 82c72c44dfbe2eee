#pragma once

#include <QObject>
#include <functional>
#include <glib-object.h>
#include <memory>
#include <mutex>

// Carries work from GStreamer's streaming threads to the UI thread. The
// callback's user data holds a shared reference to the hop; once the owner
// has called cancel() (first thing in its destructor) nothing more is
// posted, and what was already posted is dropped with the owner's events.
class GstThreadHop
{
public:
    explicit GstThreadHop(QObject *target) : m_owner(target), m_target(target) {}

    // Only for use inside posted work (which runs while the owner lives).
    template <typename T> T *owner() const { return static_cast<T *>(m_owner); }

    // Any thread. The function runs later on the target's thread.
    void post(std::function<void()> work);
    void cancel();

    // User data for g_signal_connect_data / gst_pad_add_probe and its
    // destroy notifications.
    static gpointer userData(const std::shared_ptr<GstThreadHop> &hop);
    static GstThreadHop *from(gpointer userData);
    static void freeUserData(gpointer userData);
    static void freeUserDataClosure(gpointer userData, GClosure *);

private:
    QObject *const m_owner;
    std::mutex m_mutex;
    QObject *m_target;
};
