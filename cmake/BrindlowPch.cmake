# Precompiled headers of Qt.
#
# Nearly all of a translation unit's compile time here is spent parsing the
# same Qt headers again. The headers of the Qt modules a target reaches are
# precompiled once per set of modules, by a small holder library, and every
# area library, test program and the QML module's generated code that reach
# the same set reuse that one: a few precompiled headers for the whole build.
#
# Test programs have their own, with QtTest as well: parsing it was half of
# a test source's compile time. Its headers test QT_TESTCASE_BUILDDIR and
# QT_TESTCASE_SOURCEDIR, which Qt defines per folder, and a precompiled
# header is only used where every macro it tested is defined as when it was
# built; the test programs and their holders leave both undefined. They only
# serve QFINDTESTDATA, which the tests here do not use (they find their
# fixtures through BRINDLOW_SOURCE_DIR).
#
# With ccache the compiler launcher is given the sloppiness a precompiled
# header needs, so unchanged files still come from the cache.

# On by default with GCC, where it was measured file by file, with and
# without it in turn: about 20 % less CPU on the area libraries, a third less
# on the QML module's generated code, 10 % less on the test programs. Clang
# checks a shared header's definitions more strictly.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    option(BRINDLOW_PCH "Precompile the Qt headers" ON)
else()
    option(BRINDLOW_PCH "Precompile the Qt headers" OFF)
endif()

# The Qt modules with headers worth precompiling, in include order, and of
# each the headers most files here include. Whole module headers would make
# a precompiled header so large that loading it costs what it saves.
set(BRINDLOW_PCH_MODULES Core Network Gui Qml Quick Test)
set(BRINDLOW_PCH_Core QObject QString QByteArray QList QStringList QVariant QHash QMap QSet QTimer
    QPointer QElapsedTimer QEventLoop QCoreApplication QMetaType QLoggingCategory QDebug QUrl QDateTime
    QRegularExpression QSettings QFile QDir QFileInfo QSaveFile QStandardPaths QTemporaryDir QBuffer
    QJsonDocument QJsonObject QJsonArray QtEndian QtMath)
set(BRINDLOW_PCH_Network QTcpSocket QTcpServer QUdpSocket QHostAddress QNetworkReply QNetworkAccessManager)
set(BRINDLOW_PCH_Gui QGuiApplication QImage QColor QPainter)
set(BRINDLOW_PCH_Qml QQmlEngine QQmlApplicationEngine QQmlComponent QQmlContext QJSValue QJSEngine
    QJSPrimitiveValue QtQml/qqmlprivate.h)
set(BRINDLOW_PCH_Quick QQuickItem QQuickWindow QQuickPaintedItem)
set(BRINDLOW_PCH_Test QtTest QSignalSpy)

# What a test program and its holder leave undefined (see above).
set(_BRINDLOW_PCH_TEST_OPTIONS -UQT_TESTCASE_BUILDDIR -UQT_TESTCASE_SOURCEDIR)

# Collects into <out> the Qt modules <target> links, directly or through the
# libraries it links.
function(_brindlow_pch_qt_modules target out)
    set(seen)
    set(pending ${target})
    set(modules)
    while(pending)
        list(POP_FRONT pending current)
        if(current IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${current})
        # Qt's imported targets are seen only in the folder that found them:
        # known by name, with the modules a module's headers include.
        if(current MATCHES "^Qt6::(.+)$")
            # Internal targets such as Qt6::Platform are no modules.
            if(EXISTS "${Qt6_DIR}/../Qt6${CMAKE_MATCH_1}/Qt6${CMAKE_MATCH_1}Config.cmake")
                list(APPEND modules ${CMAKE_MATCH_1})
            endif()
            if(CMAKE_MATCH_1 STREQUAL "Quick")
                list(APPEND modules Gui Qml)
            endif()
            continue()
        endif()
        if(NOT TARGET ${current})
            continue()
        endif()
        get_target_property(type ${current} TYPE)
        set(links)
        if(NOT type STREQUAL "INTERFACE_LIBRARY")
            get_target_property(direct ${current} LINK_LIBRARIES)
            if(direct)
                list(APPEND links ${direct})
            endif()
        endif()
        get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
        if(interface)
            list(APPEND links ${interface})
        endif()
        foreach(link IN LISTS links)
            # Generator expressions such as $<LINK_ONLY:x> name a target too.
            string(REGEX REPLACE "^\\$<LINK_ONLY:(.+)>$" "\\1" link "${link}")
            if(NOT link MATCHES "^\\$<")
                list(APPEND pending ${link})
            endif()
        endforeach()
    endwhile()
    list(REMOVE_DUPLICATES modules)
    list(SORT modules)
    set(${out} ${modules} PARENT_SCOPE)
endfunction()

# The headers to precompile for the Qt modules <modules>.
function(_brindlow_pch_headers out)
    set(headers <algorithm> <functional> <memory> <vector>)
    foreach(module IN LISTS BRINDLOW_PCH_MODULES)
        if(module IN_LIST ARGN)
            foreach(header IN LISTS BRINDLOW_PCH_${module})
                list(APPEND headers "<${header}>")
            endforeach()
        endif()
    endforeach()
    set(${out} ${headers} PARENT_SCOPE)
endfunction()

# brindlow_release_optimization(<target> <level>): compiles <target> at
# -O<level> in a release build, in place of the build type's level. Called
# before brindlow_precompile_qt(<target>).
function(brindlow_release_optimization target level)
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-O${level}>)
    set_target_properties(${target} PROPERTIES BRINDLOW_RELEASE_OPTIMIZATION ${level})
endfunction()

# brindlow_precompile_qt(<target> [WITH_TEST]): lets <target> reuse the
# precompiled header of the Qt modules it links, directly or through its
# libraries; QtTest's headers only WITH_TEST (the test programs). Called once
# its links are all set.
function(brindlow_precompile_qt target)
    cmake_parse_arguments(ARG "WITH_TEST" "" "" ${ARGN})
    if(NOT BRINDLOW_PCH)
        return()
    endif()
    _brindlow_pch_qt_modules(${target} modules)
    list(REMOVE_ITEM modules Test)
    if(NOT modules)
        return()
    endif()
    if(ARG_WITH_TEST)
        list(APPEND modules Test)
        target_compile_options(${target} PRIVATE ${_BRINDLOW_PCH_TEST_OPTIONS})
    endif()
    # Qt's definitions (QT_GUI_LIB, ...) decide what its headers declare and
    # so whether a precompiled header fits: one holder per set of modules,
    # linked to them alone so it is compiled with the same definitions.
    string(REPLACE ";" "_" key "${modules}")
    # GCC compiles a file that uses a precompiled header at the header's
    # optimisation level, whatever -O the file itself is given: a target
    # with a release level of its own (brindlow_release_optimization) has
    # holders of that level where a release build is made. Other builds
    # share the one holder.
    get_target_property(level ${target} BRINDLOW_RELEASE_OPTIMIZATION)
    if(level AND NOT (CMAKE_CONFIGURATION_TYPES OR CMAKE_BUILD_TYPE STREQUAL "Release"))
        set(level "")
    endif()
    if(level)
        string(APPEND key "_O${level}")
    endif()
    set(holder "brindlow_pch_${key}")
    if(NOT TARGET ${holder})
        find_package(Qt6 REQUIRED COMPONENTS ${modules})
        add_library(${holder} STATIC ${PROJECT_SOURCE_DIR}/cmake/pchholder.cpp)
        set_target_properties(${holder} PROPERTIES AUTOMOC OFF)
        if(level)
            brindlow_release_optimization(${holder} ${level})
        endif()
        list(TRANSFORM modules PREPEND "Qt6::" OUTPUT_VARIABLE qt_targets)
        target_link_libraries(${holder} PRIVATE ${qt_targets})
        if(ARG_WITH_TEST)
            target_compile_options(${holder} PRIVATE ${_BRINDLOW_PCH_TEST_OPTIONS})
        endif()
        _brindlow_pch_headers(headers ${modules})
        target_precompile_headers(${holder} PRIVATE ${headers})
    endif()
    target_precompile_headers(${target} REUSE_FROM ${holder})
endfunction()

# brindlow_test_pch(<test> <libs>...): the same for the test program <test>.
function(brindlow_test_pch test)
    brindlow_precompile_qt(${test} WITH_TEST)
    brindlow_pch_skip_moc_file(${test})
endfunction()

# brindlow_pch_skip_moc_file(<target>): the moc file of a program holds at
# most a helper class or two, where loading a precompiled header costs more
# than it saves.
function(brindlow_pch_skip_moc_file target)
    get_target_property(binary_dir ${target} BINARY_DIR)
    set_source_files_properties("${binary_dir}/${target}_autogen/mocs_compilation.cpp"
        TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

if(BRINDLOW_PCH AND CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
    # Without these ccache compiles every file that uses a precompiled
    # header itself, every time.
    set(CMAKE_CXX_COMPILER_LAUNCHER
        ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
        ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()
