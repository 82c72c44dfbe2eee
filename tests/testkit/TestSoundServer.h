#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

// A private PulseAudio server for one test process, with one speaker: a sink
// that plays nowhere. start() points this process's sound clients
// (PULSE_SERVER) at it; the server has its own runtime folder and no network
// or D-Bus modules.
class TestSoundServer
{
public:
    TestSoundServer() = default;
    ~TestSoundServer(); // stops the server and waits for it

    // False (with the reason in errorText()) when pulseaudio is missing or
    // did not come up.
    bool start();
    QString errorText() const { return m_error; }

    // Playback streams the speaker is playing now.
    int playingStreams() const;

    // A microphone that hears silence (a null source), made the default
    // source; its module index, or -1. unplug() takes the module away, as
    // pulling a USB microphone would.
    int plugMicrophone(const QString &name);
    bool unplug(int module);
    // Record streams open now.
    int recordingStreams() const;

    // Another speaker (a null sink named and described as name), not made
    // the default; its module index, or -1.
    int plugSpeaker(const QString &name);
    // A microphone that hears a steady tone (a sine source), not made the
    // default; its module index, or -1.
    int plugToneMicrophone(const QString &name);
    // The speakers (sink names) the playback streams play on now, one entry a stream.
    QStringList playingOn() const;

private:
    QString pactl(const QStringList &arguments) const;
    int loadModule(const QStringList &arguments) const;

    QTemporaryDir m_runtime;
    QProcess m_server;
    QString m_socket;
    QString m_error;
};
