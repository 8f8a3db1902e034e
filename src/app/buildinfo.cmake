# Writes buildinfo.h with the build date (UTC, yyyyMMdd) and the commit id
# (eight hex digits), rewriting it only when they change.
# Variables: SOURCE_DIR, OUTPUT.
string(TIMESTAMP build_date "%Y%m%d" UTC)
execute_process(COMMAND git -C "${SOURCE_DIR}" rev-parse --short=8 HEAD
    OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR commit STREQUAL "")
    set(commit "00000000")
endif()
string(TOLOWER "${commit}" commit)
set(text "#pragma once\n#define BRINDLOW_BUILD_DATE \"${build_date}\"\n#define BRINDLOW_BUILD_COMMIT \"${commit}\"\n")
if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
    file(WRITE "${OUTPUT}" "${text}")
endif()
