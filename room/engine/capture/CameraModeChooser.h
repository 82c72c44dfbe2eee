#pragma once

#include "room/engine/capture/CaptureSourceFactory.h"

#include <QByteArray>
#include <QList>
#include <optional>

typedef struct _GstCaps GstCaps;

// One way a camera can deliver its frames.
struct CameraMode
{
    bool jpeg = false;    // image/jpeg (MJPEG); otherwise video/x-raw
    QByteArray rawFormat; // "YUY2", "NV12", ...; empty for jpeg
    int width = 0;
    int height = 0;
    int rateNumerator = 0; // frames per second as a fraction
    int rateDenominator = 1;

    double frameRate() const
    {
        return rateDenominator > 0 ? double(rateNumerator) / rateDenominator : 0.0;
    }
    bool operator==(const CameraMode &) const = default;
};

// Picks what a camera should deliver from what it offers, and builds the
// small chain that turns it into raw frames the engine can encode.
//
// Real webcams offer raw formats (often slow at large sizes) and MJPEG
// (often the only way to 720p at full rate), and many only fixed rates. The
// choice never fails while the device offers anything: the nearest mode is
// taken and converted (decoded, rate-limited, scaled down).
class CameraModeChooser
{
public:
    // The largest frame the encoder is given.
    static constexpr int maxWidth = 1280;
    static constexpr int maxHeight = 720;
    // Below this a raw mode is not worth more than a sharper MJPEG one.
    static constexpr int usableArea = 640 * 360;

    // Every discrete mode in the caps a device answers (raw and jpeg;
    // others, such as H.264 or Bayer, are left out). Ranges are reduced to
    // their useful ends.
    static QList<CameraMode> modesFromCaps(const GstCaps *caps);

    // The best mode for the request; none only when nothing is offered.
    static std::optional<CameraMode> choose(const QList<CameraMode> &offered,
                                            const CameraRequest &request);

    // The caps that pin a device to the mode.
    static QByteArray capsFor(const CameraMode &mode);

    // A bin around the device (a floating, not yet opened element with a
    // src pad) that delivers raw video at most maxWidth x maxHeight and at
    // most the request's highest rate. The device is opened to learn its
    // modes; throws AppError when it cannot be.
    static GstElement *wrapDevice(GstElement *device, const CameraRequest &request);
};
