/*
 * Supplies a live, moving test picture of fixed size and rate, whatever the request asks for.
 */
#include "BusyCamera.h"

#include "app/base/AppError.h"

#include <gst/gst.h>

using namespace Qt::StringLiterals;

GstElement *BusyCamera::createCamera(const CameraRequest &)
{
    GError *error = nullptr;
    GstElement *bin = gst_parse_bin_from_description(
        "videotestsrc is-live=true pattern=zone-plate kt=2 kx2=20 ky2=20 ! capsfilter "
        "caps=video/x-raw,width=640,height=360,framerate=30/1",
        TRUE, &error);
    // The parser can set an error and still return a bin.
    g_clear_error(&error);
    if (!bin)
        throw AppError(u"no camera"_s);
    return bin;
}
