# How the tests share the machine. Read twice: by tests/CMakeLists.txt for
# the tests it adds itself, and by CTest (tests/schedule/) once every test
# program has listed its tests.
#
# Tests that send or time real-time media (calls, rooms with demo
# participants, capture, the development server's fuzzers, which take every
# core) are heavy: each takes PARLAVO_HEAVY_UNITS of the PARLAVO_HEAVY_POOL
# units of the CTest resource "heavy" (tests/CMakeLists.txt), and
# PARLAVO_HEAVY_PROCESSORS of the -j count. Quiet tests time a live camera,
# microphone or shaped path: they take the whole pool, so no heavy test of
# either build runs beside them, and half the machine,
# so the light tests (widgets, parsers, requests) still run on the rest.
# Alone, the quiet tests left the machine idle for a quarter of the suite.
# Quiet tests start first (COST, CTest's order where it has no timings of
# its own yet, as in a fresh clone): a quiet test waits for every heavy slot,
# and while heavy tests keep starting it would wait until the last of them.

set(PARLAVO_HEAVY_PATTERN
    "ConstrainedUdpRelay|PeerCallTest|EngineBeforeAnswer|EngineTeardown|SourceRestartTest|DtlsFailureTest|MeetingSfuRoomTest|HostedRoomTest|DesktopSourcesTest|BrowserInteropTest|MicrophoneStartTest|MicrophoneWatchdogTest|CameraModeChooserTest|^room_screen_test(\\.|$)|^room_chat_panel_test(\\.|$)|^room_member_actions_test(\\.|$)|^room_panels_test(\\.|$)|^room_video_picture_test(\\.|$)|^e2e_|^devserver_fuzz_|^bench_soak")
# Heavy test functions that take 15 to 25 s: they start before the short
# ones, so that none of them is left to run alone at the end.
set(PARLAVO_LONG_HEAVY_PATTERN
    "everyPanelPassesTheAudit|\\.screenshots$|MemberPromotedLongAfterJoining|ASilentMicrophoneIsOpenedAgain|DevicesOpenedAgainAndAgain|MediaHeldBackAndResumed")
set(PARLAVO_QUIET_PATTERN "^(ConstrainedPathTest|SoundDeviceTest|RoomDeviceTest)\\.")
# Quiet tests that time real-time media against a clock (an echo canceller's
# levels over seconds, a send rate against a shaped path, starts under
# load): instrumented, they would time the instrumentation. Their code runs
# instrumented in the other media tests; the instrumented build disables
# them.
set(PARLAVO_TIMED_PATTERN
    "^(ConstrainedPathTest\\.|SoundDeviceTest\\.(EchoOfThePlayedTone|MicrophoneStartsEveryTimeUnderLoad))")

# The patterns match a test's name less the build's PARLAVO_TEST_PREFIX.
# PARLAVO_MEDIA_TESTS_DISABLED (an instrumented build on a small machine)
# disables the heavy and quiet tests instead, and an instrumented build
# disables the timed ones.
function(parlavo_schedule_tests)
    string(LENGTH "${PARLAVO_TEST_PREFIX}" prefix_length)
    foreach(test IN LISTS ARGN)
        string(SUBSTRING "${test}" ${prefix_length} -1 name)
        if(PARLAVO_MEDIA_TESTS_DISABLED AND (name MATCHES "${PARLAVO_QUIET_PATTERN}"
                                             OR name MATCHES "${PARLAVO_HEAVY_PATTERN}"))
            set_tests_properties("${test}" PROPERTIES DISABLED TRUE)
        elseif(PARLAVO_TEST_PREFIX AND name MATCHES "${PARLAVO_TIMED_PATTERN}")
            set_tests_properties("${test}" PROPERTIES DISABLED TRUE)
        elseif(name MATCHES "${PARLAVO_QUIET_PATTERN}")
            set_tests_properties("${test}" PROPERTIES
                RESOURCE_GROUPS "heavy:${PARLAVO_HEAVY_POOL}" PROCESSORS ${PARLAVO_QUIET_PROCESSORS}
                COST 1000)
        elseif(name MATCHES "${PARLAVO_HEAVY_PATTERN}")
            # A whole program (no ".function" in its name) is the longest.
            set(cost 100)
            if(NOT name MATCHES "\\.")
                set(cost 500)
            elseif(name MATCHES "${PARLAVO_LONG_HEAVY_PATTERN}")
                set(cost 300)
            endif()
            set_tests_properties("${test}" PROPERTIES
                RESOURCE_GROUPS "heavy:${PARLAVO_HEAVY_UNITS}" PROCESSORS ${PARLAVO_HEAVY_PROCESSORS}
                COST ${cost})
        endif()
    endforeach()
endfunction()
