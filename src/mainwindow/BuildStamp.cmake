# Writes BuildStamp.h with the date and time of this build; the file is rewritten only
# when its text changes, so an unchanged date recompiles nothing.
string(TIMESTAMP date "%Y-%m-%d")
string(TIMESTAMP time "%H:%M:%S")
set(text "#pragma once\n#define HJ_BUILD_DATE \"${date}\"\n#define HJ_BUILD_TIME \"${time}\"\n")
if(EXISTS "${OUT}")
    file(READ "${OUT}" old)
    # The date decides; the time alone never forces a rebuild.
    string(REGEX MATCH "HJ_BUILD_DATE \"[0-9-]+\"" oldDate "${old}")
    if(oldDate STREQUAL "HJ_BUILD_DATE \"${date}\"")
        return()
    endif()
endif()
file(WRITE "${OUT}" "${text}")
