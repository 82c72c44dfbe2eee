# Fails when a file includes a header of a folder below which it does not
# stand. The compiler already refuses a header of a library that a target
# does not link; this also covers what it cannot see: a header that no
# source of its own library includes, and the engine's inner layers, which
# are folders of one library. Run as: cmake -DSOURCE_DIR=<root> -P this.
#
# Each folder, with the folders it may include besides itself ("-": none).
cmake_minimum_required(VERSION 3.25)

set(rules
    "app/base:-"
    "api:app/base"
    "room/engine/gst:app/base"
    "room/engine/capture:room/engine/gst app/base"
    "room/engine/webrtc:room/engine/capture room/engine/gst app/base"
    "room/engine/session:room/engine/webrtc room/engine/capture room/engine/gst api app/base"
    "app/widgets:app/base fonts"
    "account:app/widgets api app/base"
    "planning:app/widgets api app/base"
    "room/screen:room/engine planning app/widgets api app/base"
    "tools/demo-participant:room/engine api app/base")
set(project_folders app api account planning room fonts tools)

set(faults "")
foreach(rule IN LISTS rules)
    string(REPLACE ":" ";" parts "${rule}")
    list(GET parts 0 folder)
    set(allowed ${folder})
    list(GET parts 1 below)
    if(NOT below STREQUAL "-")
        separate_arguments(below UNIX_COMMAND "${below}")
        list(APPEND allowed ${below})
    endif()
    file(GLOB_RECURSE files ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
    foreach(file IN LISTS files)
        file(STRINGS ${file} includes REGEX "^#include \"[a-z-]+/")
        foreach(line IN LISTS includes)
            string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header "${line}")
            string(REGEX MATCH "^[a-z-]+" top "${header}")
            if(NOT top IN_LIST project_folders)
                continue() # a library's own header, such as <gst/...> written in quotes
            endif()
            set(ok FALSE)
            foreach(prefix IN LISTS allowed)
                string(FIND "${header}" "${prefix}/" at)
                if(at EQUAL 0)
                    set(ok TRUE)
                endif()
            endforeach()
            if(NOT ok)
                file(RELATIVE_PATH shown ${SOURCE_DIR} ${file})
                list(APPEND faults "${shown} (${folder}): ${header}")
            endif()
        endforeach()
    endforeach()
endforeach()

# Every engine source lives in one of its layers' folders.
file(GLOB loose ${SOURCE_DIR}/room/engine/*.h ${SOURCE_DIR}/room/engine/*.cpp)
foreach(file IN LISTS loose)
    list(APPEND faults "${file}: outside the engine's layer folders")
endforeach()
if(faults)
    list(JOIN faults "\n" text)
    message(FATAL_ERROR "includes against the layers:\n${text}")
endif()
