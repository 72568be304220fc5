# Precompiled headers for the libraries of src/: a good part of a library file's compile time is
# parsing the same standard and Qt headers. Each kind of library reads one precompiled set,
# compiled once per build tree by a small holder target whose flags agree with the kind's (the
# compiler ignores a set built with other flags; -Winvalid-pch says so): the Qt-free libraries
# and the Qt ones. The test programs read none: their compile time is their own code's (with
# GCC a set of the standard and GoogleTest headers cost as much to load as it saved).
# -DQUORVEL_PCH=OFF compiles without them, which shows a file that does not include what it uses.
option(QUORVEL_PCH "Compile the libraries with precompiled standard and Qt headers" ON)

set(QUORVEL_PCH_STANDARD
    <algorithm> <array> <atomic> <bit> <cctype> <cerrno> <charconv> <chrono> <cmath>
    <condition_variable> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring> <ctime> <deque>
    <exception> <filesystem> <fstream> <functional> <iterator> <limits> <map> <memory> <mutex>
    <new> <numbers> <numeric> <optional> <span> <sstream> <stdexcept> <string> <string_view>
    <system_error> <thread> <unordered_map> <utility> <vector>)
set(QUORVEL_PCH_QT
    <QAction> <QApplication> <QCheckBox> <QComboBox> <QDialog> <QFileDialog> <QGridLayout>
    <QGroupBox> <QHBoxLayout> <QKeyEvent> <QLabel> <QLineEdit> <QMouseEvent> <QPainter>
    <QPlainTextEdit> <QPointer> <QPushButton> <QRadioButton> <QScreen> <QSpinBox> <QTimer>
    <QToolButton> <QVBoxLayout> <QWidget>)

# Files that must not read the sets: the throw entry sees no standard header at all, and the leak
# tracker counts stack frames.
set(QUORVEL_PCH_SKIP
    ${CMAKE_SOURCE_DIR}/src/crash/crash_capture_throw.cpp
    ${CMAKE_SOURCE_DIR}/src/crash/leak_tracker.cpp)

# A holder: an object library of one empty source that compiles the set with the flags of its
# kind.
function(quorvel_pch_holder name)
    set(source ${CMAKE_BINARY_DIR}/pch/${name}.cpp)
    if(NOT EXISTS ${source})
        file(WRITE ${source} "// Compiles the precompiled headers of its kind.\n")
    endif()
    add_library(${name} OBJECT ${source})
    set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
    # What every target reads through the platform library: the audio library's flags define
    # _REENTRANT, which the C library's headers test.
    target_link_libraries(${name} PRIVATE Threads::Threads ${ARGN})
    if(TARGET PkgConfig::RTAUDIO)
        target_link_libraries(${name} PRIVATE PkgConfig::RTAUDIO)
    endif()
endfunction()

# Gives the libraries of the tree their set. Called once every library exists.
function(quorvel_precompile_headers)
    if(NOT QUORVEL_PCH)
        return()
    endif()
    set_source_files_properties(${QUORVEL_PCH_SKIP} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)

    quorvel_pch_holder(quorvel_pch_engine)
    target_precompile_headers(quorvel_pch_engine PRIVATE ${QUORVEL_PCH_STANDARD})
    foreach(target IN LISTS QUORVEL_ENGINE_LIBRARIES)
        target_precompile_headers(${target} REUSE_FROM quorvel_pch_engine)
    endforeach()

    if(QUORVEL_UI)
        quorvel_pch_holder(quorvel_pch_ui Qt6::Core Qt6::Gui Qt6::Widgets
                           Qt6::PrintSupport)
        target_precompile_headers(quorvel_pch_ui PRIVATE ${QUORVEL_PCH_STANDARD}
                                                         ${QUORVEL_PCH_QT})
        foreach(target IN LISTS QUORVEL_UI_LIBRARIES)
            target_precompile_headers(${target} REUSE_FROM quorvel_pch_ui)
        endforeach()
    endif()
endfunction()
