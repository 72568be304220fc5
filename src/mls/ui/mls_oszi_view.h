#pragma once

// The oscilloscope of the MLS window: the settings frame beside the scope (trigger, vertical
// ranges, offsets, coupling, time base) and the painter of the scope view (the grid bitmap with
// its labels, the microphone and reference traces, the percent scales).

#include "mls/oscilloscope.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <span>

class QCheckBox;
class QComboBox;
class QFrame;
class QPainter;
class QSpinBox;

namespace quorvel {

class TFoszi : public QWidget {
    Q_OBJECT
public:
    // `settings` is what the capture thread reads; the frame writes every change into it and
    // into the program's settings.
    explicit TFoszi(TOsziSettings& settings, QWidget* parent = nullptr);

    // Fills the lists and selects the stored values.
    void Init();
    // 0 off, 1 no trigger found (red), 2 triggered (green).
    void SetTriggerLamp(std::int32_t state);
    std::int32_t TriggerLampState() const { return lamp_; }

    // Called after a range changed (the window repaints) and around a time-base change (the
    // window restarts a running oscilloscope: `stop` returns whether it was running, `restart`
    // starts it again).
    std::function<void()> onRangeChange;
    std::function<bool()> onTimeBaseStop;
    std::function<void()> onTimeBaseRestart;

    QComboBox* cbYMic = nullptr;
    QComboBox* cbYRef = nullptr;
    QComboBox* cbTSource = nullptr;
    QComboBox* cbTime = nullptr;
    QSpinBox* seTLevel = nullptr;
    QSpinBox* seMicOffset = nullptr;
    QSpinBox* seRefOffset = nullptr;
    QSpinBox* seTDelay = nullptr;
    QCheckBox* TNeg = nullptr;
    QCheckBox* ACMic = nullptr;
    QCheckBox* ACRef = nullptr;
    QFrame* sTrigger = nullptr;

private:
    void cbYChange(QComboBox* list, std::atomic<std::int32_t>& value);
    void cbTimeChange(int entry);
    QSpinBox* spin(const char* name, int low, int high);
    // A small button beside a spin edit whose menu sets it to one of `values`.
    QWidget* withPresets(QSpinBox* edit, std::initializer_list<int> values, const char* menuName);

    TOsziSettings& settings_;
    std::int32_t lamp_ = kOsziLampOff;
};

// The scope view: the background bitmap `ScopeBitmap` (grid, ticks, labels), redrawn when the
// size or the labels change, and the two traces over it.
class TOsziScope {
public:
    // Redraws the grid bitmap for a view of `size`.
    void DrawScopeGrid(QSize size, const TOsziSettings& settings);
    // Marks the bitmap for a redraw at the next paint (a label changed).
    void Invalidate() { needsRecalc_ = true; }
    // Paints bitmap and traces: `mic` and `ref` hold one screen each (an empty span leaves that
    // trace out). A range entry outside the lists is drawn with the gain of the view's height and
    // put back to 4 in `settings`.
    void Paint(QPainter& p, const QRect& r, TOsziSettings& settings, std::span<const double> mic,
               std::span<const double> ref, double lineWidth);
    const QImage& ScopeBitmap() const { return bitmap_; }

private:
    QImage bitmap_;
    bool needsRecalc_ = true;
};

// The level scale beside the scope: 100 % at the top to -100 % at the bottom in steps of 20.
void PaintOsziScale(QPainter& p, const QRect& r, bool right);

// The colours of the two traces, for those who look at the picture.
QColor OsziMicColour();
QColor OsziRefColour();

} // namespace quorvel
