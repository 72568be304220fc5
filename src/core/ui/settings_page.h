#pragma once

// A settings page: a frame that the main window places into its left area while no measurement
// window is open. The page's unit registers a factory with the main window
// (`TZORMAT::RegisterSettingsPage`); the main window creates the page when its SETUP entry is
// chosen, runs its start routine, takes its edits over with the save button (or on the question
// when it is closed with edits pending) and frees it when it closes.

#include "core/mode_window.h"

#include <QWidget>

class QLabel;

#include <functional>
#include <memory>

namespace quorvel {

class TSettingsPage : public QWidget {
    Q_OBJECT

public:
    explicit TSettingsPage(QWidget* parent = nullptr) : QWidget(parent) {}

    // The start routine: fills the controls from the settings. Runs once the page is placed.
    virtual void Start() {}
    // The apply routine: writes the controls back into the settings.
    virtual void Apply() {}
    // Runs when the page closes, before it is freed (the audio page frees its drivers here).
    virtual void Finish() {}

protected:
    // Every edit calls this: the page now holds a change not taken over.
    static void MarkChanged();
};

// A language text, or `fallback` where the language has none.
QString PageText(int id, const char* fallback = "");
// The title strip of a page: font size 14, text 67 + " -> " + the page's title text.
QLabel* MakePageTitle(QWidget* page, int titleText, const char* fallback);

using SettingsPageFactory = std::function<std::unique_ptr<TSettingsPage>(QWidget* parent)>;

// The mode window of a page: creates it in `area` (filling it), runs its start routine, and
// hides, finishes and frees it on close. `showBeforeStart`: the page is shown before its start
// routine runs (the colour page) instead of after it.
std::unique_ptr<ModeWindow> MakeSettingsPageWindow(const SettingsPageFactory& factory,
                                                   QWidget* area, bool showBeforeStart);

} // namespace quorvel
