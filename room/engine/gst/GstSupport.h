#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <gst/gst.h>
#include <memory>

// Small RAII and error helpers around the GStreamer C API.

struct GstObjectUnref
{
    void operator()(gpointer object) const
    {
        if (object)
            gst_object_unref(object);
    }
};
template <typename T> using GstRef = std::unique_ptr<T, GstObjectUnref>;

struct GstCapsUnref
{
    void operator()(GstCaps *caps) const { gst_caps_unref(caps); }
};
using GstCapsRef = std::unique_ptr<GstCaps, GstCapsUnref>;

struct GstStructureFree
{
    void operator()(GstStructure *structure) const { gst_structure_free(structure); }
};
using GstStructureRef = std::unique_ptr<GstStructure, GstStructureFree>;

struct GstPromiseUnref
{
    void operator()(GstPromise *promise) const { gst_promise_unref(promise); }
};
using GstPromiseRef = std::unique_ptr<GstPromise, GstPromiseUnref>;

// Makes an element or throws AppError naming the missing plugin.
GstElement *makeElement(const char *factory, const char *name = nullptr);
// A bin from a gst-launch description, its loose pads ghosted; throws
// AppError with GStreamer's message.
GstElement *parseBin(const QByteArray &description);
GstCaps *capsFromString(const char *text);
void setCaps(GstElement *capsfilter, const char *text);

// Adds the elements to the bin and links them in order; throws on failure.
void addAndLink(GstElement *bin, const QList<GstElement *> &chain);
// Brings the elements to the bin's state, the last (downstream) first.
void syncWithParent(const QList<GstElement *> &chain);
// Makes a sink (or every sink inside a bin, now and later) render without
// waiting for preroll. A sink that prerolls when added to a playing pipeline
// makes the pipeline lose its state: it drops back to PAUSED, its live
// sources stop, and nothing ever arrives to preroll the sink.
void renderWithoutPreroll(GstElement *sink);
// Stops the elements and takes them out of their bin.
void removeFromBin(GstElement *bin, const QList<GstElement *> &chain);

bool hasElementFactory(const char *factory);
QString errorText(const GError *error);

// The name of a device as the capture elements know it; empty when the
// device names itself in no way we capture by.
QString captureDeviceName(GstDevice *device);
