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
        set(BRINDLOW_LINKER_USED ${linker})
        break()
    endif()
endforeach()

# Code the compiler expects to run rarely (the cold halves it splits off
# functions, error paths) or once (static initialisers) is in sections of
# its own: .text.unlikely, .text.startup. GNU ld and gold gather each kind in
# one place; lld interleaves them with the hot code of their file unless
# told to keep the prefixes apart. Gathered, the code the running
# application uses lies on fewer pages: at idle on the realtime page its
# resident text went from 4.3 to 3.4 MiB, at no cost to the link.
if(BRINDLOW_LINKER_USED STREQUAL "lld")
    add_link_options("LINKER:-z,keep-text-section-prefix")
endif()
