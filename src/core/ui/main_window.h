#pragma once

// The main window. Its creation is the program's real start-up and its destruction the shut-down.
// It runs the start-up steps that come before the measurement objects (colour scheme, version
// record, language file, settings) and saves the settings when it is destroyed; its areas,
// generator, meters and mode windows are not built yet.

#include "core/main_startup.h"

#include <QMainWindow>
#include <QPointer>

#include <memory>
#include <optional>

class QSocketNotifier;

namespace quorvel {

class TZORMAT : public QMainWindow {
    Q_OBJECT

public:
    // Runs the start-up; the options' hooks that are empty get the window's own.
    explicit TZORMAT(MainStartupOptions options = {}, QWidget* parent = nullptr);
    // The shut-down: the settings are saved unless the start-up was aborted.
    ~TZORMAT() override;

    MainStartup& Startup() { return *startup_; }
    bool StartupAborted() const { return startup_->StartupAborted(); }
    // A settings file could not be read: the program ends after the start-up.
    bool TerminateRequested() const { return terminateRequested_; }

    // Shows the window the first time as the stored placement says.
    void ShowAsPlaced();
    // Restores the window when it is minimised and makes it the active window.
    void BringToFront();
    // The placement to store at exit.
    TWindowPlacement CurrentPlacement() const;

private:
    void onFrontRequest();

    std::unique_ptr<MainStartup> startup_;
    QSocketNotifier* frontRequests_ = nullptr;
    bool terminateRequested_ = false;
};

// The main window while it exists.
extern QPointer<TZORMAT> ZORMAT;

// Waits the given time while the application keeps processing its events.
void ProcessingSleep(int milliseconds);

} // namespace quorvel
