#pragma once

#include <memory>

class CaptureSourceFactory;

// Makes "Enter Meeting" and a tapped personal meeting code open the room.
class RoomScreens
{
public:
    // sources: capture devices for every room (nullptr: the machine's own).
    static void install(std::shared_ptr<CaptureSourceFactory> sources = {});
};
