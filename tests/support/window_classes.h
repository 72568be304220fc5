#pragma once

// The window classes of the program, found in its sources: every class of a src/**/ui folder
// that derives, directly or through other classes of the program, from QMainWindow or QDialog,
// from the settings page base (a page the main window hosts), or from another widget class and
// makes itself a window of its own in its constructor (Qt::Window, Qt::Tool, Qt::Popup,
// Qt::Dialog, Qt::SplashScreen or Qt::ToolTip given to its base or set as its flags).
//
// Read from the sources rather than from a list or a registry that each class must remember to
// join, so that a window nobody listed still turns up: a test that covers "every window" compares
// its own list with this one and names the classes it lacks.

#include <filesystem>
#include <string>
#include <vector>

namespace quorvel::test {

enum class WindowClassKind {
    MainWindow,     // derives from QMainWindow
    Dialog,         // derives from QDialog
    SettingsPage,   // derives from the settings page base
    TopLevelWidget, // another widget that makes itself a window (tool window, popup, splash)
};

struct WindowClass {
    std::string name;   // the class name, e.g. "TsetLiveDelay"
    std::string folder; // the library folder below src/, e.g. "rta"
    std::string header; // the file that declares it, relative to the source tree's root
    WindowClassKind kind = WindowClassKind::Dialog;
    // Another window class derives from it (a shared base such as the device set-up form); its
    // windows are those of its heirs.
    bool base = false;
};

// The window classes below `sourceRoot`/src, sorted by name. `sourceRoot` defaults to the tree
// the tests were built from. Bases of other window classes are listed too, marked `base`.
std::vector<WindowClass> ScanWindowClasses(const std::filesystem::path& sourceRoot = {});

// The names alone.
std::vector<std::string> WindowClassNames(const std::vector<WindowClass>& classes);

const char* WindowClassKindName(WindowClassKind kind);

} // namespace quorvel::test
