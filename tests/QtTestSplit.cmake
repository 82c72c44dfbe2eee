# Run by CTest before the tests (TEST_INCLUDE_FILES): registers one CTest
# entry per Qt Test function of a program, so that CTest can spread the
# functions of one long widget program over the machine. The functions are
# listed by the program itself (`-functions`) and the list is kept until the
# program is rebuilt. Functions named in a group run together, in one
# process and in their order, as "<program>.<first>+<...>": an entry that
# needs what an earlier function left behind goes with it.
#
# Inputs: QTEST_CMAKE (CTest has no CMAKE_COMMAND), QTEST_SETTINGS (the file
# that sets these), QTEST_PROGRAM, QTEST_NAME, QTEST_LIST (the cached script),
# QTEST_PREFIX (put before every entry's name), QTEST_ENV (list),
# QTEST_TIMEOUT, QTEST_GROUPS (groups joined by "|", functions of a group by
# ","). Output: the entries' names in
# <QTEST_NAME>_TESTS, as GoogleTest's listing leaves them (TestSchedule.cmake
# reads both).

# CTest reads this with the oldest policies (no IN_LIST) unless told.
cmake_minimum_required(VERSION 3.25)

if(NOT EXISTS "${QTEST_PROGRAM}")
    add_test(${QTEST_PREFIX}${QTEST_NAME}_NOT_BUILT "${QTEST_NAME}_NOT_BUILT")
    return()
endif()

set(groups "")
set(grouped "")
set(functions "")
# Listed again when the program, its settings or this script changed.
if(NOT EXISTS "${QTEST_LIST}"
   OR "${QTEST_PROGRAM}" IS_NEWER_THAN "${QTEST_LIST}"
   OR "${QTEST_SETTINGS}" IS_NEWER_THAN "${QTEST_LIST}"
   OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${QTEST_LIST}")
    execute_process(
        COMMAND "${QTEST_CMAKE}" -E env ${QTEST_ENV} "${QTEST_PROGRAM}" -functions
        OUTPUT_VARIABLE listing
        ERROR_VARIABLE listing_errors
        RESULT_VARIABLE result
        TIMEOUT 120)
    if(NOT result EQUAL 0)
        message(WARNING "${QTEST_PROGRAM} -functions failed (${result}):\n${listing_errors}")
        # One entry for the whole program: it runs and fails with its own words.
        set(functions "")
    else()
        string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*\\(\\)" functions "${listing}")
        list(TRANSFORM functions REPLACE "\\(\\)$" "")
    endif()

    if(QTEST_GROUPS)
        string(REPLACE "|" ";" groups "${QTEST_GROUPS}")
        foreach(group IN LISTS groups)
            string(REPLACE "," ";" members "${group}")
            foreach(member IN LISTS members)
                if(NOT member IN_LIST functions)
                    message(WARNING "${QTEST_NAME}: ${member} of a group is not a test function")
                endif()
            endforeach()
            list(APPEND grouped ${members})
        endforeach()
    endif()

    set(script "set(${QTEST_NAME}_TESTS)\n")
    macro(add_entry entry_name)
        set(test_name "${QTEST_PREFIX}${entry_name}")
        string(APPEND script "add_test([==[${test_name}]==] [==[${QTEST_PROGRAM}]==]")
        foreach(argument ${ARGN})
            string(APPEND script " ${argument}")
        endforeach()
        string(APPEND script ")\n")
        string(APPEND script "set_tests_properties([==[${test_name}]==] PROPERTIES"
                             " ENVIRONMENT [==[${QTEST_ENV}]==] TIMEOUT ${QTEST_TIMEOUT})\n")
        string(APPEND script "list(APPEND ${QTEST_NAME}_TESTS [==[${test_name}]==])\n")
    endmacro()

    if(NOT functions)
        add_entry("${QTEST_NAME}")
    else()
        foreach(group IN LISTS groups)
            string(REPLACE "," ";" members "${group}")
            string(REPLACE "," "+" label "${group}")
            add_entry("${QTEST_NAME}.${label}" ${members})
        endforeach()
        foreach(function IN LISTS functions)
            if(NOT function IN_LIST grouped)
                add_entry("${QTEST_NAME}.${function}" ${function})
            endif()
        endforeach()
    endif()
    if(functions)
        file(WRITE "${QTEST_LIST}" "${script}")
    else()
        # Not kept: the next run lists again.
        cmake_language(EVAL CODE "${script}")
        return()
    endif()
endif()
include("${QTEST_LIST}")
