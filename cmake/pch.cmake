# Precompiled headers: most of a batch's compile time is parsing the same standard, Qt and
# GoogleTest headers. Each kind of target below reads one precompiled set, compiled once per build
# tree by a small holder target whose flags agree with the kind's (the compiler ignores a set
# built with other flags, -Winvalid-pch says so): the Qt-free libraries, the Qt libraries, the
# engine test programs and the ui test programs. -DQUORVEL_PCH=OFF compiles without them, which
# shows a file that does not include what it uses.
option(QUORVEL_PCH "Compile with precompiled standard, Qt and GoogleTest headers" ON)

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
set(QUORVEL_PCH_GTEST <gmock/gmock.h> <gtest/gtest.h>)

# Files that must not read the sets: the throw entry sees no standard header at all, and the leak
# tracker and its test count stack frames.
set(QUORVEL_PCH_SKIP
    ${CMAKE_SOURCE_DIR}/src/crash/crash_capture_throw.cpp
    ${CMAKE_SOURCE_DIR}/src/crash/leak_tracker.cpp
    ${CMAKE_SOURCE_DIR}/tests/crash/leak_tracker_test.cpp)

# A holder: a target of one empty source that compiles the set with the flags of its kind.
# Libraries compile position-independent code (-fPIC), programs -fPIE: one holder each.
function(quorvel_pch_holder name type)
    set(source ${CMAKE_BINARY_DIR}/pch/${name}.cpp)
    if(NOT EXISTS ${source})
        if(type STREQUAL "EXECUTABLE")
            file(WRITE ${source} "int main() { return 0; }\n")
        else()
            file(WRITE ${source} "// Compiles the precompiled headers of its kind.\n")
        endif()
    endif()
    if(type STREQUAL "EXECUTABLE")
        add_executable(${name} ${source})
    else()
        add_library(${name} OBJECT ${source})
    endif()
    set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
    # What every target reads through the platform library: the audio library's flags define
    # _REENTRANT, which the C library's headers test.
    target_link_libraries(${name} PRIVATE Threads::Threads ${ARGN})
    if(TARGET PkgConfig::RTAUDIO)
        target_link_libraries(${name} PRIVATE PkgConfig::RTAUDIO)
    endif()
endfunction()

# Gives the targets of the tree their set. Called once the tests' targets exist.
function(quorvel_precompile_headers)
    if(NOT QUORVEL_PCH)
        return()
    endif()
    set(tests_dir ${CMAKE_SOURCE_DIR}/tests)
    foreach(f IN LISTS QUORVEL_PCH_SKIP)
        if(f MATCHES "^${tests_dir}/")
            if(BUILD_TESTING)
                set_source_files_properties(${f} DIRECTORY ${tests_dir}
                                            PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
            endif()
        else()
            set_source_files_properties(${f} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
    endforeach()

    quorvel_pch_holder(quorvel_pch_engine LIBRARY)
    target_precompile_headers(quorvel_pch_engine PRIVATE ${QUORVEL_PCH_STANDARD})
    set(engine_targets ${QUORVEL_ENGINE_LIBRARIES})
    if(TARGET quorvel_test_support)
        list(APPEND engine_targets quorvel_test_support)
    endif()
    if(TARGET quorvel_fuzz_support)
        list(APPEND engine_targets quorvel_fuzz_support)
    endif()
    foreach(target IN LISTS engine_targets)
        target_precompile_headers(${target} REUSE_FROM quorvel_pch_engine)
    endforeach()

    set(qt_libraries Qt6::Core Qt6::Gui Qt6::Widgets Qt6::PrintSupport)
    if(QUORVEL_UI)
        quorvel_pch_holder(quorvel_pch_ui LIBRARY ${qt_libraries})
        target_precompile_headers(quorvel_pch_ui PRIVATE ${QUORVEL_PCH_STANDARD}
                                                         ${QUORVEL_PCH_QT})
        set(ui_targets ${QUORVEL_UI_LIBRARIES})
        if(TARGET quorvel_test_qt_environment)
            list(APPEND ui_targets quorvel_test_qt_environment)
        endif()
        foreach(target IN LISTS ui_targets)
            target_precompile_headers(${target} REUSE_FROM quorvel_pch_ui)
        endforeach()
    endif()

    if(NOT BUILD_TESTING)
        return()
    endif()
    # The test programs: <folder>_tests and <folder>_ui_tests of tests/.
    get_property(test_targets DIRECTORY ${tests_dir} PROPERTY BUILDSYSTEM_TARGETS)
    set(engine_tests)
    set(ui_tests)
    foreach(target IN LISTS test_targets)
        if(target MATCHES "_ui_tests$")
            list(APPEND ui_tests ${target})
        elseif(target MATCHES "_tests$")
            list(APPEND engine_tests ${target})
        endif()
    endforeach()
    # The GoogleTest targets the tests' folder found are not seen from here.
    find_package(GTest REQUIRED)
    set(gtest_libraries GTest::gmock GTest::gtest)
    quorvel_pch_holder(quorvel_pch_tests EXECUTABLE ${gtest_libraries})
    target_precompile_headers(quorvel_pch_tests PRIVATE ${QUORVEL_PCH_STANDARD}
                                                        ${QUORVEL_PCH_GTEST})
    foreach(target IN LISTS engine_tests)
        target_precompile_headers(${target} REUSE_FROM quorvel_pch_tests)
    endforeach()
    if(QUORVEL_UI)
        quorvel_pch_holder(quorvel_pch_ui_tests EXECUTABLE ${qt_libraries}
                           Qt6::Test ${gtest_libraries})
        target_precompile_headers(quorvel_pch_ui_tests PRIVATE ${QUORVEL_PCH_STANDARD}
                                  ${QUORVEL_PCH_QT} <QTest> ${QUORVEL_PCH_GTEST})
        foreach(target IN LISTS ui_tests)
            target_precompile_headers(${target} REUSE_FROM quorvel_pch_ui_tests)
        endforeach()
    endif()
endfunction()
