#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

// A private PulseAudio server for one test process. Its default speaker is a
// sink that plays nowhere; its default microphone hears a 440 Hz tone, played
// into a second sink by a helper process (PulseAudio's own sine source
// delivers in bursts seconds apart). start() points this process's sound
// clients (PULSE_SERVER) at it; the server has its own runtime folder and no
// network or D-Bus modules.
class TestSoundServer
{
public:
    TestSoundServer() = default;
    ~TestSoundServer(); // stops the server and waits for it

    // False (with the reason in errorText()) when pulseaudio is missing or
    // did not come up.
    bool start();
    QString errorText() const { return m_error; }

    // Playback streams the default speaker is playing now.
    int playingStreams() const;
    // The loudest sample the speaker plays during the next half second, as
    // a fraction of full scale (0 for silence).
    double speakerPeak() const;

private:
    QString pactl(const QStringList &arguments) const;
    QProcessEnvironment clientEnvironment() const;

    QTemporaryDir m_runtime;
    QProcess m_server;
    QProcess m_tone;
    QString m_socket;
    QString m_error;
};
