# The linker.
#
# About 190 programs (the test programs above all) each link the static
# area libraries and Qt. The compiler's default linker, ld.bfd, spends about
# 4 s of CPU on each program that links the application; lld and gold about
# 1 s, with the same result. The first the compiler accepts is used.
set(BRINDLOW_LINKER "auto" CACHE STRING
    "Linker: auto (lld, else gold, else the compiler's own), lld, gold, mold or default")

if(BRINDLOW_LINKER STREQUAL "auto")
    set(_brindlow_linkers lld gold)
elseif(BRINDLOW_LINKER STREQUAL "default")
    set(_brindlow_linkers)
else()
    set(_brindlow_linkers ${BRINDLOW_LINKER})
endif()

include(CheckLinkerFlag)
foreach(linker IN LISTS _brindlow_linkers)
    check_linker_flag(CXX "-fuse-ld=${linker}" BRINDLOW_LINKER_${linker}_WORKS)
    if(BRINDLOW_LINKER_${linker}_WORKS)
        add_link_options("-fuse-ld=${linker}")
        message(STATUS "Linking with ${linker}")
        break()
    endif()
endforeach()
