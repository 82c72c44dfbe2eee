# How the tests share the machine. Read twice: by tests/CMakeLists.txt for
# the tests it adds itself, and by CTest (tests/schedule/) once every test
# program has listed its tests.
#
# Tests that send or time real-time media (calls, rooms with demo
# participants, capture, the development server's fuzzers, which take every
# core) are heavy: each takes one slot of the CTest resource "heavy", of which
# the build has PARLAVO_HEAVY_SLOTS (tests/CMakeLists.txt), and PARLAVO_HEAVY_PROCESSORS of the -j
# count. Quiet tests time a live camera, microphone or shaped path: they take
# every heavy slot, so no heavy test runs beside them, and half the machine,
# so the light tests (widgets, parsers, requests) still run on the rest.
# Alone, the quiet tests left the machine idle for a quarter of the suite.
# Quiet tests start first (COST, CTest's order where it has no timings of
# its own yet, as in a fresh clone): a quiet test waits for every heavy slot,
# and while heavy tests keep starting it would wait until the last of them.

set(PARLAVO_HEAVY_PATTERN
    "ConstrainedUdpRelay|PeerCallTest|EngineBeforeAnswer|EngineTeardown|SourceRestartTest|DtlsFailureTest|MeetingSfuRoomTest|HostedRoomTest|DesktopSourcesTest|BrowserInteropTest|MicrophoneStartTest|MicrophoneWatchdogTest|CameraModeChooserTest|^room_screen_test(\\.|$)|^room_chat_panel_test(\\.|$)|^room_member_actions_test(\\.|$)|^room_panels_test(\\.|$)|^room_video_picture_test(\\.|$)|^e2e_|^devserver_fuzz_|^bench_soak")
set(PARLAVO_QUIET_PATTERN "^(ConstrainedPathTest|SoundDeviceTest|RoomDeviceTest)\\.")

function(parlavo_schedule_tests)
    foreach(test IN LISTS ARGN)
        if(test MATCHES "${PARLAVO_QUIET_PATTERN}")
            set_tests_properties("${test}" PROPERTIES
                RESOURCE_GROUPS "heavy:${PARLAVO_HEAVY_SLOTS}" PROCESSORS ${PARLAVO_QUIET_PROCESSORS}
                COST 1000)
        elseif(test MATCHES "${PARLAVO_HEAVY_PATTERN}")
            # A whole program (no ".function" in its name) is the longest.
            set(cost 100)
            if(NOT test MATCHES "\\.")
                set(cost 500)
            endif()
            set_tests_properties("${test}" PROPERTIES
                RESOURCE_GROUPS "heavy:1" PROCESSORS ${PARLAVO_HEAVY_PROCESSORS} COST ${cost})
        endif()
    endforeach()
endfunction()
