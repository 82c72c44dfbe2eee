/*
 * Wraps GStreamer calls that report failure by null or false, so that callers get an AppError with
 * readable text. A chain of elements is put in a bin and linked by addAndLink, started by
 * syncWithParent and taken out by removeFromBin, which addAndLink also uses to undo a failed link.
 * Other helpers switch off preroll in sinks and find the name by which a device is opened.
 */
#include "room/engine/gst/GstSupport.h"

#include "app/base/AppError.h"

#include <gst/base/gstbasesink.h>

using namespace Qt::StringLiterals;

GstElement *makeElement(const char *factory, const char *name)
{
    GstElement *element = gst_element_factory_make(factory, name);
    if (!element)
        throw AppError(u"the media element \"%1\" is missing"_s.arg(QLatin1String(factory)));
    return element;
}

GstElement *parseBin(const QByteArray &description)
{
    GError *error = nullptr;
    GstElement *bin = gst_parse_bin_from_description(description.constData(), TRUE, &error);
    if (!bin) {
        // The text is copied out first, because clearing the error frees its message.
        const QString text = errorText(error);
        g_clear_error(&error);
        throw AppError(text);
    }
    return bin;
}

GstCaps *capsFromString(const char *text)
{
    GstCaps *caps = gst_caps_from_string(text);
    if (!caps)
        throw AppError(u"bad media format: %1"_s.arg(QLatin1String(text)));
    return caps;
}

void setCaps(GstElement *capsfilter, const char *text)
{
    // The capsfilter takes its own reference to the caps; this one is dropped on return.
    GstCapsRef caps(capsFromString(text));
    g_object_set(capsfilter, "caps", caps.get(), nullptr);
}

void addAndLink(GstElement *bin, const QList<GstElement *> &chain)
{
    // All elements go in before the first link, since linking expects them to share a parent. The
    // bin takes over their floating references.
    for (GstElement *element : chain)
        gst_bin_add(GST_BIN(bin), element);
    for (qsizetype i = 1; i < chain.size(); ++i) {
        if (!gst_element_link(chain[i - 1], chain[i])) {
            // The names are copied before the removal, which may free the elements.
            const QString from = QString::fromUtf8(GST_ELEMENT_NAME(chain[i - 1]));
            const QString to = QString::fromUtf8(GST_ELEMENT_NAME(chain[i]));
            removeFromBin(bin, chain);
            throw AppError(u"cannot link %1 to %2"_s.arg(from, to));
        }
    }
}

void syncWithParent(const QList<GstElement *> &chain)
{
    // For a chain of three the order is index 2, 1, 0, so each element can take data before the
    // one feeding it starts.
    for (qsizetype i = chain.size() - 1; i >= 0; --i)
        gst_element_sync_state_with_parent(chain[i]);
}

namespace {

void disableAsync(GstElement *element)
{
    // Bins also report converters and other elements that are not sinks; those are left alone.
    if (GST_IS_BASE_SINK(element))
        gst_base_sink_set_async_enabled(GST_BASE_SINK(element), FALSE);
}

} // namespace

void renderWithoutPreroll(GstElement *sink)
{
    disableAsync(sink);
    if (!GST_IS_BIN(sink))
        return;
    // Bins such as autoaudiosink make their real sink when they start.
    g_signal_connect(sink, "deep-element-added",
                     G_CALLBACK(+[](GstBin *, GstBin *, GstElement *element, gpointer) {
                         disableAsync(element);
                     }),
                     nullptr);
    // Runs after the signal is connected, so a sink added in between is not missed; switching one
    // off twice does no harm.
    GstIterator *children = gst_bin_iterate_recurse(GST_BIN(sink));
    gst_iterator_foreach(
        children,
        [](const GValue *child, gpointer) { disableAsync(GST_ELEMENT(g_value_get_object(child))); },
        nullptr);
    gst_iterator_free(children);
}

void removeFromBin(GstElement *bin, const QList<GstElement *> &chain)
{
    // Upstream first, so nothing pushes into an element that is stopping.
    for (GstElement *element : chain) {
        // The lock keeps a state change of the bin from starting the element again before it is
        // removed.
        gst_element_set_locked_state(element, TRUE);
        gst_element_set_state(element, GST_STATE_NULL);
    }
    for (GstElement *element : chain) {
        if (GST_OBJECT_PARENT(element) == GST_OBJECT(bin))
            gst_bin_remove(GST_BIN(bin), element);
    }
}

bool hasElementFactory(const char *factory)
{
    GstElementFactory *found = gst_element_factory_find(factory);
    if (!found)
        return false;
    gst_object_unref(found);
    return true;
}

QString errorText(const GError *error)
{
    return error && error->message ? QString::fromUtf8(error->message) : u"unknown media error"_s;
}

QString captureDeviceName(GstDevice *device)
{
    // PulseAudio devices carry the source name; v4l2 ones their path.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(device), "internal-name")) {
        gchar *name = nullptr;
        g_object_get(device, "internal-name", &name, nullptr);
        // A null name becomes an empty string, so a device without one falls through to the path
        // properties below.
        const QString result = QString::fromUtf8(name);
        g_free(name);
        if (!result.isEmpty())
            return result;
    }
    GstStructureRef properties(gst_device_get_properties(device));
    if (properties) {
        if (const gchar *path = gst_structure_get_string(properties.get(), "device.path"))
            return QString::fromUtf8(path);
        if (const gchar *path = gst_structure_get_string(properties.get(), "api.v4l2.path"))
            return QString::fromUtf8(path);
    }
    return {};
}
