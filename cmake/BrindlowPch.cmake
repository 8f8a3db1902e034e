# Precompiled headers of Qt.
#
# Nearly all of a translation unit's compile time here is spent parsing the
# same Qt headers again. Each area library precompiles the module headers of
# the Qt modules it links once; the test programs of one test folder that
# link the same libraries share one precompiled header, built by a small
# library of that folder, so a test program compiles only its own code.
#
# With ccache the compiler launcher is given the sloppiness a precompiled
# header needs, so unchanged files still come from the cache.

# Off by default: measured on the libraries, a precompiled header of this
# size saved about 4 % of the compile time, less than a cold cache costs.
option(BRINDLOW_PCH "Precompile the Qt headers" OFF)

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
set(BRINDLOW_PCH_Qml QQmlEngine QQmlApplicationEngine QQmlComponent QQmlContext QJSValue)
set(BRINDLOW_PCH_Quick QQuickItem QQuickWindow QQuickPaintedItem)
set(BRINDLOW_PCH_Test QTest QSignalSpy)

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
            list(APPEND modules ${CMAKE_MATCH_1})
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

# brindlow_precompile_qt(<target>): precompiles the module headers of the Qt
# modules <target> links. Called once its links are all set.
function(brindlow_precompile_qt target)
    if(NOT BRINDLOW_PCH)
        return()
    endif()
    _brindlow_pch_qt_modules(${target} modules)
    _brindlow_pch_headers(headers ${modules})
    target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# brindlow_test_pch(<test> <libs>...): lets the test program <test> reuse the
# precompiled header of its folder's test programs that link <libs>.
function(brindlow_test_pch test)
    if(NOT BRINDLOW_PCH)
        return()
    endif()
    # Qt's definitions (QT_GUI_LIB, ...) decide what its headers declare and
    # so whether a precompiled header fits: test programs of one folder that
    # reach the same Qt modules share one.
    _brindlow_pch_qt_modules(${test} modules)
    string(MD5 key "${CMAKE_CURRENT_SOURCE_DIR};${modules}")
    string(SUBSTRING "${key}" 0 8 key)
    get_filename_component(folder "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
    set(holder "testpch_${folder}_${key}")
    if(NOT TARGET ${holder})
        # Linked like the test program, so it is compiled with the same flags
        # and definitions: a precompiled header is used only then.
        add_library(${holder} STATIC ${PROJECT_SOURCE_DIR}/cmake/pchholder.cpp)
        target_link_libraries(${holder} PRIVATE Qt6::Test ${ARGN})
        _brindlow_pch_headers(headers ${modules})
        target_precompile_headers(${holder} PRIVATE ${headers})
    endif()
    target_precompile_headers(${test} REUSE_FROM ${holder})
endfunction()

if(BRINDLOW_PCH AND CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
    # Without these ccache compiles every file that uses a precompiled
    # header itself, every time.
    set(CMAKE_CXX_COMPILER_LAUNCHER
        ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
        ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()
