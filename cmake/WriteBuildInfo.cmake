# Writes build_info.cpp with the BUILD string; the file is only touched when the value changes.
set(build "0000000.0")
find_package(Git QUIET)
if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short=7 HEAD
        WORKING_DIRECTORY ${SOURCE_DIR} OUTPUT_VARIABLE hash RESULT_VARIABLE rc1
        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-list --count HEAD
        WORKING_DIRECTORY ${SOURCE_DIR} OUTPUT_VARIABLE count RESULT_VARIABLE rc2
        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(rc1 EQUAL 0 AND rc2 EQUAL 0 AND hash AND count)
        set(build "${hash}.${count}")
    endif()
endif()
set(content "// Generated at build time; do not edit.\nnamespace soravel {\nextern const char* const BUILD = \"${build}\";\n}\n")
if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" old)
else()
    set(old "")
endif()
if(NOT old STREQUAL content)
    file(WRITE "${OUTPUT}" "${content}")
endif()
