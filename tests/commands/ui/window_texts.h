#pragma once

// The texts of a window as a user reads them: every text control of it (labels, push and tool
// buttons, check boxes and radio buttons, closed lists, progress bars and tabs) pictured as it
// paints itself, and the rule they keep: a text reads `least` : 1 or more on its own pixels (3 : 1
// when disabled), and a disabled text reads fainter than the enabled ones of its kind.

#include <QImage>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace quorvel::test {

// One picture to measure.
struct TextShot {
    QImage image;
    std::string what;
    // A disabled control: its text faded, still readable.
    bool disabled = false;
    // A disabled picture: the contrast the enabled one has on the same face.
    double enabledContrast = 0.0;
};

// Every shown text control below `root`, each pictured on its own.
void TextShots(QWidget& root, std::vector<TextShot>& out);

// Checks the pictures against the rule (gtest failures naming `where`); each measurement is
// handed to `note`.
void CheckTextsRead(const std::vector<TextShot>& shots, double least, const std::string& where,
                    const std::function<void(const std::string&)>& note);

// The factory colour preset `preset` with the scheme on or off, as the colour page leaves it
// (the caller's windows take it when they apply their colours).
void UseSchemePreset(int preset, bool on);

// The window classes the dialogs' pass of the command walk measures (its dialogs and tool
// windows, and the windows it leaves to their owners); the colour table measures the others.
std::vector<std::string> DialogTextClasses();

} // namespace quorvel::test
