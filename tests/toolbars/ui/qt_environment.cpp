// The same application object as the core ui tests: one QApplication on the offscreen platform
// (or on the platform QT_QPA_PLATFORM names, as the Xvfb run does).
#include "core/ui/qt_environment.cpp"
