# The meta-object code of a test program's own sources. Each test source
# that declares a QObject class includes its own "<source name>.moc"; that
# file comes from one moc run over the source with the program's include
# folders and definitions. Qt's automatic moc did the same for each program
# at about four times the CPU: it runs the compiler once more for its
# predefined macros and has moc read the whole C++ library's headers too,
# none of which the generated code depends on. Headers a test lists among
# its sources are still left to the automatic moc.
function(_brindlow_test_moc target)
    set(moc_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_moc)
    set(own_headers OFF)
    foreach(source IN LISTS ARGN)
        if(source MATCHES "\\.cpp$")
            get_filename_component(name ${source} NAME_WE)
            qt6_generate_moc(${source} ${moc_dir}/${name}.moc TARGET ${target})
            target_sources(${target} PRIVATE ${moc_dir}/${name}.moc)
        else()
            set(own_headers ON)
        endif()
    endforeach()
    target_include_directories(${target} PRIVATE ${moc_dir})
    if(NOT own_headers)
        set_target_properties(${target} PROPERTIES AUTOMOC OFF)
    endif()
endfunction()

# brindlow_add_test(<name> SOURCES <files...> LIBS <targets...>)
# Builds one Qt Test executable and registers it with CTest, run offscreen.
function(brindlow_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
    brindlow_test_pch(${name} ${ARG_LIBS})
    _brindlow_test_moc(${name} ${ARG_SOURCES})
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;BRINDLOW_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
        TIMEOUT 300)
endfunction()

# The test programs' own code (and the test peers in tests/support) is built
# for a quick build rather than for speed: the code under test lives in the
# area libraries, built as the build type says. At -O3 the tests' sources,
# heavy with Qt Test's macros and their template instantiations, were the
# largest part of a cold build; -Og takes the heaviest to a half or less and
# still defines __OPTIMIZE__, so they keep sharing the precompiled Qt headers.
set(BRINDLOW_TEST_CODE_OPTIONS -Og CACHE STRING
    "Compile options of the test programs' own code, after the build type's")

# brindlow_compile_test_code(<folders>...): gives every program and library
# defined in the test folders <folders>, and in their sub-folders, those
# options. The shared precompiled-header holders keep the build type's.
function(brindlow_compile_test_code)
    foreach(dir IN LISTS ARGN)
        get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target IN LISTS targets)
            get_target_property(type ${target} TYPE)
            if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$"
                    AND NOT target MATCHES "^brindlow_pch_")
                target_compile_options(${target} PRIVATE ${BRINDLOW_TEST_CODE_OPTIONS})
            endif()
        endforeach()
        get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
        brindlow_compile_test_code(${subdirs})
    endforeach()
endfunction()
