#pragma once

// The two small windows of the delay suggestion. `TsetLiveDelay` sets the delay and polarity the
// live response is summed with a stored one: steps of one sample and one millisecond, zero, the
// four suggestions, inversion, use of the delay, the summed trace shown, and a new search.
// `TDelayVorschlag` shows a search's four suggestions with its frequency and delay ranges. Both
// tell the analyser what the user did by posting WM_VIEWCMD codes to it; neither changes the
// analyser's data.

#include "platform/messages/window_messages.h"

#include <QDialog>

#include <cstdint>
#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace quorvel {

class TDelaySuggestion;
class TTBCustomItem;
class TTBImageListBase;
class TTBDock;
class TTBToolbar;

class TsetLiveDelay : public QDialog {
    Q_OBJECT
public:
    // `analyser` receives the posts; `suggestions` may be null; `search` starts a new search.
    TsetLiveDelay(QWidget* owner, platform::WindowHandle analyser,
                  const TDelaySuggestion* suggestions, std::function<void()> search);

    void SetState(std::int32_t delay, bool inverted, double sampleRate, bool useDelay,
                  bool showTrace);
    void SetActive(bool active);
    void UpdateMenuState();
    void UpdateSuggestionMenu();
    // The quick-trace items show the main window's quick-trace images (3·n + 7 for trace n);
    // null leaves them without images.
    void SetQuickTraceImages(TTBImageListBase* images);

    std::int32_t Delay() const { return delay_; }
    QString DelayText() const;
    // The controls (by their form names).
    QToolButton* UpDown1Up = nullptr; // one sample
    QToolButton* UpDown1Down = nullptr;
    QToolButton* UpDown2Up = nullptr; // one millisecond
    QToolButton* UpDown2Down = nullptr;
    QLabel* pbDelay = nullptr;
    QPushButton* Panel1 = nullptr;
    QCheckBox* cbInvert = nullptr;
    QCheckBox* cbUseDelay = nullptr;
    QCheckBox* cbShowTrace = nullptr;
    // The menu bar: the suggestions and zero; the tools.
    TTBDock* TBDock1 = nullptr;
    TTBToolbar* TBToolbar1 = nullptr;
    TTBCustomItem* power1 = nullptr;
    TTBCustomItem* powerZ1 = nullptr;
    TTBCustomItem* flat1 = nullptr;
    TTBCustomItem* flatZ1 = nullptr;
    TTBCustomItem* ZeroDelay1 = nullptr;
    TTBCustomItem* SavetoQuicktrace1 = nullptr;
    TTBCustomItem* sQT[8] = {}; // sQT11 .. sQT81
    TTBCustomItem* DelayVorschlag1 = nullptr;

    void StepSamples(int n);
    void StepMilliseconds(int n);
    void ZeroDelay();
    void TakeSuggestion(int slot);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void send(platform::WParam code, platform::LParam arg);
    void sendDelay();

    platform::WindowHandle analyser_;
    const TDelaySuggestion* suggestions_;
    std::function<void()> search_;
    std::int32_t delay_ = 0;
    double sampleRate_ = 0.0;
    double msPerSample_ = 0.0;
    bool active_ = false;
};

class TDelayVorschlag : public QDialog {
    Q_OBJECT
public:
    TDelayVorschlag(QWidget* owner, platform::WindowHandle analyser);

    // The search's band (Hz), delay range (ms) and suggestions.
    void Fill(double lower, double upper, double startMs, double endMs,
              const TDelaySuggestion& suggestions);

    QLabel* Label3 = nullptr;
    QLabel* lmaxZero = nullptr;
    QLabel* lMinFlat = nullptr;
    QLabel* lFlatZero = nullptr;
    QLabel* lFQRange = nullptr;
    QLabel* lTimeRange = nullptr;
    QPushButton* Panel1 = nullptr;

private:
    platform::WindowHandle analyser_;
};

// The delay suggestion's item caption: text 1366 and the band it searches, "(low to high)".
std::string DelaySuggestionCaption(double low, double high);

} // namespace quorvel
