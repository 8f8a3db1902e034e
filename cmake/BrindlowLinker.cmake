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

# The functions the application runs from its start to idling on a page are
# laid out together, in the order cmake/hot-code.txt lists them (written by
# tools/hot-code.sh): the kernel maps an executable's pages in blocks of 64
# KiB around each page touched, and the same functions scattered over the
# text kept three quarters of it resident (2.8 of 3.8 MiB at idle on the
# realtime page, 0.9 laid out). The area libraries compile each function
# into a section of its own so that the linker can place it; only lld reads
# the list.
set(BRINDLOW_HOT_CODE_LIST ${CMAKE_CURRENT_LIST_DIR}/hot-code.txt)

function(brindlow_hot_code_sections target)
    if(BRINDLOW_LINKER_USED STREQUAL "lld")
        target_compile_options(${target} PRIVATE -ffunction-sections)
    endif()
endfunction()

function(brindlow_lay_out_hot_code target)
    if(BRINDLOW_LINKER_USED STREQUAL "lld")
        target_link_options(${target} PRIVATE "LINKER:--symbol-ordering-file=${BRINDLOW_HOT_CODE_LIST}"
            "LINKER:--no-warn-symbol-ordering")
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${BRINDLOW_HOT_CODE_LIST})
    endif()
endfunction()
