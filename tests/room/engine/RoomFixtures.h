#pragma once

// Shared pieces of the room tests: a notice sink that records, a source
// chooser with a fixed answer, and a real peer connection that plays the SFU
// in tests with a scripted signalling server.

#include "app/base/AppError.h"
#include "app/base/Json.h"
#include "app/base/NoticeSink.h"
#include "room/engine/capture/PatternCaptureSources.h"
#include "room/engine/session/ScreenSourceChooser.h"
#include "room/engine/webrtc/PeerConnection.h"
#include "room/engine/webrtc/WebRtcEngine.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <gst/gst.h>
#include <memory>
#include <optional>

// Test patterns as camera, microphone and screens. A description that ends
// in bare caps does not parse ("no element \"video\""), so the caps go into
// an explicit capsfilter here.
class TestSources : public PatternCaptureSources
{
public:
    GstElement *createCamera(const CameraRequest &) override
    {
        if (!cameraPresent)
            throw AppError(QStringLiteral("no camera found"));
        return bin(QStringLiteral("videotestsrc is-live=true pattern=ball ! capsfilter "
                                  "caps=video/x-raw,width=%1,height=%2,framerate=%3/1")
                       .arg(cameraSize.width())
                       .arg(cameraSize.height())
                       .arg(cameraFrameRate));
    }
    GstElement *createMicrophone(const MicrophoneRequest &request) override
    {
        if (!microphonePresent)
            throw AppError(QStringLiteral("no microphone found"));
        return bin(QStringLiteral("audiotestsrc is-live=true wave=sine freq=440 volume=0.3 "
                                  "samplesperbuffer=441 ! capsfilter "
                                  "caps=audio/x-raw,format=S16LE,rate=%1,channels=%2")
                       .arg(request.sampleRate)
                       .arg(request.channelCount));
    }
    GstElement *createDisplay(const QString &) override
    {
        return bin(QStringLiteral("videotestsrc is-live=true pattern=smpte ! capsfilter "
                                  "caps=video/x-raw,width=%1,height=%2,framerate=15/1")
                       .arg(displaySize.width())
                       .arg(displaySize.height()));
    }

private:
    static GstElement *bin(const QString &description)
    {
        GError *error = nullptr;
        GstElement *element =
            gst_parse_bin_from_description(description.toUtf8().constData(), TRUE, &error);
        if (!element) {
            const QString text = QString::fromUtf8(error ? error->message : "parse failed");
            g_clear_error(&error);
            throw AppError(text);
        }
        return element;
    }
};

class RecordingNotices : public NoticeSink
{
public:
    QStringList errors;
    QStringList notices;
    QCoro::Task<> showError(const QString &message) override
    {
        errors.append(message);
        co_return;
    }
    void showNotice(const QString &text) override { notices.append(text); }
};

class FixedSourceChooser : public ScreenSourceChooser
{
public:
    explicit FixedSourceChooser(std::optional<QString> answer) : m_answer(std::move(answer)) {}
    int asked = 0;
    QCoro::Task<std::optional<QString>> chooseSource() override
    {
        ++asked;
        co_return std::optional<QString>(m_answer); // a copy: QCoro moves from lvalues
    }

private:
    std::optional<QString> m_answer;
};

// The far end of a room's peer connection in scripted tests: a second
// engine that answers offers and hands out its candidates.
class AnsweringPeer : public QObject
{
public:
    AnsweringPeer()
        : m_engine((WebRtcEngine::initializeGStreamer(), std::make_shared<TestSources>()))
    {
        m_engine.setLocalAddresses({QStringLiteral("127.0.0.1")});
        m_connection = m_engine.createPeerConnection(PeerConfiguration{});
        connect(m_connection, &PeerConnection::iceCandidate, this, [this](const IceCandidate &c) {
            if (!c.isEndOfGathering())
                candidates.append(c.toJson());
            else
                gatheringDone = true;
        });
    }
    ~AnsweringPeer() override { m_connection->dispose(); }

    // Applies the offer and returns the answer (after it is set locally).
    QCoro::Task<Json> answer(Json offer)
    {
        co_await m_connection->setRemoteDescription(SessionDescription::fromJson(offer));
        const SessionDescription answer = co_await m_connection->createAnswer();
        co_await m_connection->setLocalDescription(answer);
        co_return answer.toJson();
    }
    PeerConnection *connection() const { return m_connection; }

    QList<Json> candidates;
    bool gatheringDone = false;

private:
    WebRtcEngine m_engine;
    PeerConnection *m_connection = nullptr;
};

// {"Kind": kind, "Payload": payload as JSON text}
inline QString envelope(const char *kind, const Json &payload)
{
    return QString::fromStdString(Json{{"Kind", kind}, {"Payload", payload.dump()}}.dump());
}

inline QString envelopeWithText(const char *kind, const QString &payloadText)
{
    return QString::fromStdString(
        Json{{"Kind", kind}, {"Payload", payloadText.toStdString()}}.dump());
}
