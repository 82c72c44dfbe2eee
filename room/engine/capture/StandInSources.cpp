#include "room/engine/capture/StandInSources.h"

#include "room/engine/capture/CaptureSourceFactory.h"
#include "room/engine/gst/GstSupport.h"

#include <QByteArray>

GstElement *StandInSources::createVideo()
{
    // A camera's usual size, so a picked-up camera changes little for the
    // encoder; 5 frames a second of black costs next to nothing.
    return parseBin(QByteArrayLiteral("videotestsrc is-live=true pattern=black ! capsfilter "
                                      "caps=video/x-raw,width=640,height=360,framerate=5/1"));
}

GstElement *StandInSources::createAudio(const MicrophoneRequest &request)
{
    const QByteArray format = request.sampleSize == 32 ? "S32LE" : "S16LE";
    // 10 ms buffers, as the microphone delivers them.
    return parseBin("audiotestsrc is-live=true wave=silence samplesperbuffer=" +
                    QByteArray::number(request.sampleRate / 100) +
                    " ! capsfilter caps=audio/x-raw,format=" + format +
                    ",rate=" + QByteArray::number(request.sampleRate) +
                    ",channels=" + QByteArray::number(request.channelCount));
}
