/*
 * Turns the caps a camera offers into one chosen capture mode and builds a bin that delivers it.
 * wrapDevice() drives the work: it opens the device, expands its caps into concrete modes, ranks
 * them against the request and pins the winner with a caps filter. Decoding, frame dropping and
 * scaling are appended only where that mode needs them. An empty mode list is not an error: the
 * device then negotiates freely behind the rate and size limits.
 */
#include "room/engine/capture/CameraModeChooser.h"

#include "app/base/AppError.h"
#include "room/engine/gst/GstSupport.h"

#include <algorithm>
#include <tuple>

using namespace Qt::StringLiterals;

namespace {

// A missing field yields an empty list, so modesFromCaps() gets no mode from that structure. For a
// range of 160 to 640 and a preferred 1280 the result is 640.
QList<int> sizeValues(const GValue *value, int preferred)
{
    QList<int> values;
    if (!value)
        return values;
    if (G_VALUE_HOLDS_INT(value)) {
        values.append(g_value_get_int(value));
    } else if (GST_VALUE_HOLDS_INT_RANGE(value)) {
        // A stepwise device: the largest size the encoder takes, or the
        // nearest the device has.
        const int low = gst_value_get_int_range_min(value);
        const int high = gst_value_get_int_range_max(value);
        values.append(std::clamp(preferred, low, high));
    } else if (GST_VALUE_HOLDS_LIST(value)) {
        for (guint i = 0; i < gst_value_list_get_size(value); ++i)
            values.append(sizeValues(gst_value_list_get_value(value, i), preferred));
    }
    return values;
}

using Rate = std::pair<int, int>;

QList<Rate> rateValues(const GValue *value)
{
    QList<Rate> values;
    if (!value)
        return values;
    if (GST_VALUE_HOLDS_FRACTION(value)) {
        values.append(
            {gst_value_get_fraction_numerator(value), gst_value_get_fraction_denominator(value)});
    } else if (GST_VALUE_HOLDS_FRACTION_RANGE(value)) {
        // Both ends, and the common rates in between, so that a rate inside
        // the request can be found.
        const GValue *low = gst_value_get_fraction_range_min(value);
        const GValue *high = gst_value_get_fraction_range_max(value);
        const double lowRate =
            double(gst_value_get_fraction_numerator(low)) / gst_value_get_fraction_denominator(low);
        const double highRate = double(gst_value_get_fraction_numerator(high)) /
                                gst_value_get_fraction_denominator(high);
        // A range of 5/1 to 60/1 gives 60, 30, 15 and 5. An end that is itself 30 or 15 appears
        // twice here; modesFromCaps() drops the repeat.
        values.append(rateValues(high));
        for (int common : {30, 15})
            if (lowRate <= common && common <= highRate)
                values.append({common, 1});
        values.append(rateValues(low));
    } else if (GST_VALUE_HOLDS_LIST(value)) {
        for (guint i = 0; i < gst_value_list_get_size(value); ++i)
            values.append(rateValues(gst_value_list_get_value(value, i)));
    }
    return values;
}

QList<QByteArray> formatValues(const GValue *value)
{
    QList<QByteArray> values;
    if (!value) {
        // One empty entry rather than none, so that the loop over formats in modesFromCaps() still
        // runs; capsFor() then leaves the format out.
        values.append(QByteArray()); // any raw format
    } else if (G_VALUE_HOLDS_STRING(value)) {
        values.append(QByteArray(g_value_get_string(value)));
    } else if (GST_VALUE_HOLDS_LIST(value)) {
        for (guint i = 0; i < gst_value_list_get_size(value); ++i)
            values.append(formatValues(gst_value_list_get_value(value, i)));
    }
    return values;
}

bool fitsEncoder(const CameraMode &mode)
{
    return mode.width <= CameraModeChooser::maxWidth && mode.height <= CameraModeChooser::maxHeight;
}

// Larger is better, criterion by criterion.
auto rank(const CameraMode &mode, const CameraRequest &request)
{
    const double rate = mode.frameRate();
    // Widened before multiplying, so that huge sizes cannot overflow an int.
    const qint64 area = qint64(mode.width) * mode.height;
    const bool fits = fitsEncoder(mode);
    // A rate above the request is dropped to it, so it still counts as
    // reaching the request; one below stays too slow.
    const bool reachesMinimum = rate + 0.01 >= request.minFrameRate;
    // The 0.01 absorbs inexact fractions: 10000000/333333 is slightly above 30 but still counts as
    // 30. wrapDevice() uses the same tolerance to decide whether frames must be dropped.
    const bool withinMaximum = rate <= request.maxFrameRate + 0.01;
    // Tuples compare left to right, so a later entry matters only when all earlier ones tie: with
    // a minimum of 15, JPEG at 30 frames beats raw at 10. The negated values reverse the order
    // beyond a limit: among modes too large for the encoder the smallest wins, and among those too
    // fast the slowest.
    return std::make_tuple(reachesMinimum, fits, area >= CameraModeChooser::usableArea, !mode.jpeg,
                           withinMaximum, fits ? area : -area, withinMaximum ? rate : -rate);
}

GstElement *capsFilter(const QByteArray &caps)
{
    GstElement *filter = makeElement("capsfilter");
    setCaps(filter, caps.constData());
    return filter;
}

} // namespace

QList<CameraMode> CameraModeChooser::modesFromCaps(const GstCaps *caps)
{
    QList<CameraMode> modes;
    // ANY names no concrete mode, so it ends in the same empty list as null caps.
    if (!caps || gst_caps_is_any(caps))
        return modes;
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        const GstCapsFeatures *features = gst_caps_get_features(caps, i);
        if (features && !gst_caps_features_is_any(features) &&
            !gst_caps_features_is_equal(features, GST_CAPS_FEATURES_MEMORY_SYSTEM_MEMORY))
            continue; // DMA buffers and the like: not for a plain videoconvert
        const GstStructure *structure = gst_caps_get_structure(caps, i);
        const bool jpeg = gst_structure_has_name(structure, "image/jpeg");
        if (!jpeg && !gst_structure_has_name(structure, "video/x-raw"))
            continue;
        const QList<QByteArray> formats =
            jpeg ? QList<QByteArray>{QByteArray()}
                 : formatValues(gst_structure_get_value(structure, "format"));
        const QList<int> widths = sizeValues(gst_structure_get_value(structure, "width"), maxWidth);
        const QList<int> heights =
            sizeValues(gst_structure_get_value(structure, "height"), maxHeight);
        const QList<Rate> rates = rateValues(gst_structure_get_value(structure, "framerate"));
        for (const QByteArray &format : formats)
            for (int width : widths)
                for (int height : heights)
                    for (const Rate &rate : rates) {
                        // Drops open-ended entries such as the variable rate 0/1, and keeps a zero
                        // denominator out of the rate calculation in rank().
                        if (width <= 0 || height <= 0 || rate.first <= 0 || rate.second <= 0)
                            continue;
                        CameraMode mode{jpeg, format, width, height, rate.first, rate.second};
                        // The first occurrence keeps its place, because choose() settles ties by
                        // list order.
                        if (!modes.contains(mode))
                            modes.append(mode);
                    }
    }
    return modes;
}

std::optional<CameraMode> CameraModeChooser::choose(const QList<CameraMode> &offered,
                                                    const CameraRequest &request)
{
    if (offered.isEmpty())
        return std::nullopt;
    // The first of equals wins: devices list their preferred format first.
    return *std::max_element(offered.begin(), offered.end(),
                             [&](const CameraMode &a, const CameraMode &b) {
                                 return rank(a, request) < rank(b, request);
                             });
}

// Gives for example "video/x-raw,format=YUY2,width=640,height=480,framerate=30/1". The rate stays
// a fraction because a rounded 30000/1001 would no longer match the device's caps.
QByteArray CameraModeChooser::capsFor(const CameraMode &mode)
{
    QByteArray caps = mode.jpeg ? "image/jpeg" : "video/x-raw";
    if (!mode.jpeg && !mode.rawFormat.isEmpty())
        caps += ",format=" + mode.rawFormat;
    caps += ",width=" + QByteArray::number(mode.width) +
            ",height=" + QByteArray::number(mode.height) +
            ",framerate=" + QByteArray::number(mode.rateNumerator) + "/" +
            QByteArray::number(mode.rateDenominator);
    return caps;
}

GstElement *CameraModeChooser::wrapDevice(GstElement *device, const CameraRequest &request)
{
    // Takes over the floating reference, so the device stays valid until this function ends, also
    // when it throws before a bin owns it.
    GstRef<GstElement> held(GST_ELEMENT(gst_object_ref_sink(device)));
    // Only an open device answers with the modes it really has.
    if (gst_element_set_state(device, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
        // GStreamer requires an element to be back in NULL before its last reference goes.
        gst_element_set_state(device, GST_STATE_NULL);
        throw AppError(u"cannot open the camera"_s);
    }
    // A device without a static "src" pad is treated as offering ANY, which leads to the path
    // without a mode.
    GstRef<GstPad> devicePad(gst_element_get_static_pad(device, "src"));
    GstCapsRef offered(devicePad ? gst_pad_query_caps(devicePad.get(), nullptr)
                                 : gst_caps_new_any());
    const std::optional<CameraMode> mode = choose(modesFromCaps(offered.get()), request);

    QList<GstElement *> chain{device};
    // These defaults describe an unknown mode: with nothing known about size or rate, both limits
    // below are put in.
    bool fits = false;
    bool tooFast = true;
    if (mode) {
        chain.append(capsFilter(capsFor(*mode)));
        if (mode->jpeg)
            chain.append(makeElement("jpegdec"));
        fits = fitsEncoder(*mode);
        tooFast = mode->frameRate() > request.maxFrameRate + 0.01;
    }
    // Without a known mode the device negotiates with these freely.
    if (tooFast) {
        GstElement *rate = makeElement("videorate");
        // drop-only keeps videorate from duplicating frames to fill gaps. max-rate is an int
        // property read through varargs, so the value passed must be an int.
        g_object_set(rate, "max-rate", request.maxFrameRate, "drop-only", TRUE, nullptr);
        chain.append(rate);
    }
    if (!fits) {
        // Comes after the decoder and the rate limit: videoscale accepts raw video only, and
        // dropped frames need no scaling.
        chain.append(makeElement("videoscale"));
        // Ranges instead of a fixed size let a picture already within the limits pass unscaled.
        chain.append(capsFilter("video/x-raw,width=[1," + QByteArray::number(maxWidth) +
                                "],height=[1," + QByteArray::number(maxHeight) + "]"));
    }

    GstElement *bin = gst_bin_new(nullptr);
    try {
        addAndLink(bin, chain);
    } catch (...) {
        // The device was opened above, so it must be closed before the bin is released.
        gst_element_set_state(device, GST_STATE_NULL);
        // A new bin holds only a floating reference; sinking it first makes the unref release an
        // owned one.
        gst_object_unref(gst_object_ref_sink(bin));
        throw;
    }
    GstRef<GstPad> last(gst_element_get_static_pad(chain.last(), "src"));
    // Exposes the end of the chain as the bin's own "src", so callers can link the bin like a bare
    // source.
    gst_element_add_pad(bin, gst_ghost_pad_new("src", last.get()));
    return bin;
}
