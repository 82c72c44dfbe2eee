#pragma once

#include <QString>

// Cameras that GStreamer's device monitor lists and watches, made in this
// process: a device provider of "Video/Source" devices whose elements are
// live test patterns. The engine finds, opens and follows them through its
// real device code. Devices are named ("device.path") as given.
//
// Process-wide; the destructor unplugs every camera plugged through it.
class TestCameras
{
public:
    TestCameras(); // registers the provider once
    ~TestCameras();
    TestCameras(const TestCameras &) = delete;
    TestCameras &operator=(const TestCameras &) = delete;

    // pattern: videotestsrc's, so a picture shows which camera it came from;
    // stalledPattern makes a camera that opens but delivers no frame,
    // brokenPattern one that is listed but does not open.
    static constexpr int stalledPattern = -1;
    static constexpr int brokenPattern = -2;
    void plug(const QString &name, int pattern);
    void unplug(const QString &name);
};
