#include "DemoCaptureSources.h"

#include "app/base/AppError.h"
#include "room/engine/gst/GstSupport.h"

#include <gst/gst.h>

using namespace Qt::StringLiterals;

DemoCaptureSources::DemoCaptureSources(QString label) : m_label(std::move(label)) {}

GstElement *DemoCaptureSources::createCamera(const CameraRequest &)
{
    // Name and clock are centred: square windows show the middle of the
    // picture. textoverlay and clockoverlay come from the pango plugin
    // (gstreamer1.0-x). Only the video output is ghosted: a linked text
    // input would make the overlay wait for text buffers that never come.
    const QByteArray description =
        QByteArrayLiteral("videotestsrc is-live=true pattern=ball animation-mode=running-time "
                          "background-color=0xff203050 foreground-color=0xffe0e040 ! capsfilter "
                          "caps=video/x-raw,width=") +
        QByteArray::number(cameraSize.width()) +
        ",height=" + QByteArray::number(cameraSize.height()) +
        ",framerate=" + QByteArray::number(cameraFrameRate) +
        "/1 ! textoverlay name=label valignment=top halignment=center shaded-background=true "
        "font-desc=\"Sans Bold 22\" ! clockoverlay valignment=bottom halignment=center "
        "shaded-background=true time-format=\"%H:%M:%S\" font-desc=\"Sans 22\"";
    GError *error = nullptr;
    GstElement *camera = gst_parse_bin_from_description(description.constData(), FALSE, &error);
    if (!camera) {
        const QString reason = QString::fromUtf8(error ? error->message : "unknown error");
        g_clear_error(&error);
        throw AppError(u"cannot make the demo camera: "_s + reason);
    }
    g_clear_error(&error);
    GstRef<GstPad> output(gst_bin_find_unlinked_pad(GST_BIN(camera), GST_PAD_SRC));
    gst_element_add_pad(camera, gst_ghost_pad_new("src", output.get()));
    // The name is a property, never spliced into the pipeline text, so any
    // name is safe.
    if (GstElement *label = gst_bin_get_by_name(GST_BIN(camera), "label")) {
        g_object_set(label, "text", m_label.toUtf8().constData(), nullptr);
        gst_object_unref(label);
    }
    return camera;
}
