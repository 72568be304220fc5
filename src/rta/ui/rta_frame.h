#pragma once

// The live analyser's side panel `TRTAFrame` in the main window's left area: the selected
// trace's name and colour, the gain-offset editor with its presets, the amplitude and coherence
// thresholds, the level readouts and the GO (hold) and reset buttons; and the amplitude-threshold
// picker `TAThresSelect` that a click on the threshold opens. Both only show what the analyser
// tells them and hand the user's input back through the callbacks.

#include "platform/messages/window_messages.h"
#include "rta/rta_commands.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

class QGroupBox;
class QLabel;
class QSlider;
class QSpinBox;
class QToolButton;

namespace quorvel {

class TRTAFrame;
class TTBPopupMenu;
class TTBCustomItem;

// The offsets the side panel's editor can show, in dB.
inline constexpr std::int32_t kOffsetEditorLow = -40;
inline constexpr std::int32_t kOffsetEditorHigh = 120;

// A panel that reports a click.
class TClickPanel : public QLabel {
    Q_OBJECT
public:
    explicit TClickPanel(const QString& text, QWidget* parent = nullptr);
    std::function<void(QPoint global)> OnClick;

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

class TAThresSelect : public QWidget {
    Q_OBJECT
public:
    TAThresSelect(TRTAFrame& frame, platform::WindowHandle analyser);

    // dB; below -99 the threshold is off.
    void SetThreshold(double value);
    std::int32_t Threshold() const { return current_; }
    bool OffShown() const { return offShown_; }

    TClickPanel* Panel[6] = {};
    QSlider* tbAmpThres = nullptr;
    TClickPanel* pOff = nullptr;

    void Panel1Click(int index);
    void pOffClick();
    void tbAmpThresChange(int position);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void ShowOffState(bool on);

    TRTAFrame& frame_;
    platform::WindowHandle analyser_;
    std::int32_t current_ = -300;
    std::int32_t previous_ = -300;
    bool closing_ = false;
    bool offShown_ = false;
};

class TRTAFrame : public QFrame {
    Q_OBJECT
public:
    explicit TRTAFrame(QWidget* parent = nullptr);
    ~TRTAFrame() override;

    // Texts, colours and the first offset.
    void Init();
    void ShowAmpThreshold(double dB);
    void ShowTraceControls(bool visible);
    // The user's offset: shown and handed to the analyser (setOffset).
    void SetOffset(std::int32_t dB);
    // Shows the offset the analyser applies, without handing it back.
    void ShowOffset(std::int32_t dB);
    void ShowLevelBox(bool visible);
    // The level box's menu (the live-add items) opens only while this allows it.
    void AllowLevelBoxMenu(bool allow) { levelBoxMenuAllowed_ = allow; }
    bool LevelBoxMenuAllowed() const { return levelBoxMenuAllowed_; }
    void UpdateLevelHints(std::int32_t liveMode);
    // The main value's read-out in scheme colour n (readable on the panel whatever the preset).
    void SetMainValueColour(int schemeColour);
    // The colour of the stored trace's phase (`LPMem`), scheme colour n made readable.
    void SetMemoryValueColour(int schemeColour);
    void SetTraceName(const QColor& colour, const QString& name);
    void SetCoherenceText(const QString& text);
    void SetGoState(bool hold);
    void ShowAnalyzer(const QString& text);
    // The phase compensation applied to the live transfer curve (mode 1 or 2 of the program's
    // compensation, with the delay taken out in µs); mode 0 hides the line.
    void ShowCompensation(std::int32_t mode, std::int32_t microseconds);
    void CloseThresholdPicker();
    TAThresSelect* Picker() const { return picker_; }
    // A layout rule for one of the frame's controls; false when the name is not the frame's.
    bool ApplyLayout(const std::string& name, RTAProp prop, bool value);

    // What the panel asks of the analyser.
    platform::WindowHandle analyser = platform::kNoWindow;
    std::function<void(std::int32_t dB)> setOffset;
    std::function<void()> autoCenter;
    std::function<double()> levelLimit;
    std::function<void(bool hold)> setHold;
    // "New search": the analyser starts its live data afresh (and searches the delay again).
    std::function<void()> newSearch;
    std::function<void(QPoint global)> popupCoherence;
    std::function<void(QPoint global)> popupTraces;
    // A click on the selected trace's name (or a right click on it or its colour): the menu
    // that chooses the selected trace.
    std::function<void(QPoint global)> popupSelectedTrace;
    // A click on the range line: the trace analyser's settings.
    std::function<void()> traceAnalyser;

    QLabel* lTraceName = nullptr;
    QFrame* Shape1 = nullptr;
    QSpinBox* seOffset = nullptr;
    QToolButton* sbAutoCenter = nullptr;
    TClickPanel* PAmpThres = nullptr;
    TClickPanel* pCOHTHRES = nullptr;
    QGroupBox* gbCI = nullptr;
    QLabel* lWL = nullptr;
    QLabel* lPer = nullptr;
    QLabel* lPMain = nullptr;
    QLabel* LPMem = nullptr;
    QLabel* LPD = nullptr;
    QLabel* lDeltapT = nullptr;
    QLabel* lPComp = nullptr;
    TClickPanel* Label4 = nullptr; // the trace analyser's range line
    QToolButton* sbReset = nullptr;
    QToolButton* sbGO = nullptr;
    TTBPopupMenu* PopGain = nullptr;
    TTBCustomItem* tbMoveTrace = nullptr;
    std::function<void()> moveTrace;

    void seOffsetChange(int value);
    void PAmpThresClick(QPoint global);
    void pGOClick();
    void sbResetClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void colourOffsetEditor(int value);
    QPointer<TAThresSelect> picker_;
    bool offsetEnabled_ = true;
    bool levelBoxMenuAllowed_ = false;
};

} // namespace quorvel
