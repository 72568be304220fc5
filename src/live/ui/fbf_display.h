#pragma once

// The feedback finder, the main window's mode 4: the display frame `TFBFDISP` (the result in
// large letters, the eleven tuning lamps, the resolution and sampling buttons, the status,
// trigger and release panels) and the settings frame `Tfbfset` (transform size, trigger level,
// release step). The search runs on the display's timer (TFeedbackFinder::Pass every 10 ms once
// `StartSearch` fired); closing stops the timer, so no pass runs after the display closed.

#include "core/mode_window.h"
#include "live/feedback_finder.h"

#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class QComboBox;
class QFrame;
class QLabel;
class QTimer;

namespace quorvel {

class TTBCustomItem;
class TTBDock;
class TTBToolbar;

inline constexpr const char* kFbfToolbarKey = "Software\\Dravwerk\\Quorvel\\FBF Toolbar";

// The paint box of the result.
class TFBFResultBox : public QWidget {
    Q_OBJECT
public:
    explicit TFBFResultBox(QWidget* parent);
    QString text;
    int fontSize = 20;
    QColor colour;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class TFBFDISP : public QWidget {
    Q_OBJECT
public:
    explicit TFBFDISP(QWidget* parent, FBFCapture capture = ProgramCapture(),
                      double sampleRate = 0.0);
    ~TFBFDISP() override;

    void ApplyTextsAndColours();
    void OpenDisplay();
    void CloseDisplay();
    // R resamples, the space bar samples; both answer 0 (used), other keys come back unchanged.
    int HandleKey(int key);
    // Takes the program's settings (GlobalSettings().Reg.FBF) into the finder and the panels.
    void ApplySettings();
    void ShowStatus();

    TFeedbackFinder& Finder() { return finder_; }
    bool Open() const { return open_; }

    TFBFResultBox* pbResult = nullptr;
    QWidget* Panel1 = nullptr;
    QLabel* Panel3 = nullptr;
    QLabel* Panel4 = nullptr;
    QLabel* Panel5 = nullptr;
    QWidget* Panel2 = nullptr;
    std::array<QFrame*, 11> Shape{};
    TTBDock* FBFDockTop = nullptr;
    TTBToolbar* FBFTB1 = nullptr;
    TTBToolbar* tbCenter = nullptr;
    TTBToolbar* tbSetup = nullptr;
    TTBCustomItem* RES_EQ_10 = nullptr;
    TTBCustomItem* RES_EQ_15 = nullptr;
    TTBCustomItem* Res_eq_32 = nullptr;
    TTBCustomItem* res_fq_direct = nullptr;
    TTBCustomItem* setup_auto = nullptr;
    TTBCustomItem* setup_sample = nullptr;
    TTBCustomItem* setup_resample = nullptr;
    QTimer* StartSearch = nullptr;

    void ResolutionClick(std::int32_t tag);
    void setup_autoClick();
    void setup_sampleClick();
    void setup_resampleClick();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void searchPass();
    void showResult();
    void showLamps();
    void checkResolution();

    TFeedbackFinder finder_;
    double sampleRate_ = 0.0;
    QTimer* searchTimer_ = nullptr;
    bool open_ = false;
    std::int32_t savedFFTSize_ = 0;
    std::int64_t shownResult_ = 0;
};

class Tfbfset : public QWidget {
    Q_OBJECT
public:
    explicit Tfbfset(QWidget* parent);

    void ApplyTextsAndColours();
    void LoadFromSettings();
    // The display the changes are applied in (none: only the settings change).
    std::function<void()> applied;

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QComboBox* ComboBox2 = nullptr;
    QComboBox* ComboBox3 = nullptr;

private:
    void changed();
    bool loading_ = false;
};

// The feedback finder as the main window's mode 4: the display in `area`, the settings frame in
// `side`.
std::unique_ptr<ModeWindow> MakeFeedbackFinderMode(std::function<QWidget*()> area,
                                                   std::function<QWidget*()> side);

} // namespace quorvel
