#pragma once

// The transfer-function display (mode 5): the main curve of a measurement as magnitude and
// phase over a logarithmic frequency axis, with its grid and labels, the cursor and its
// readout in the title panel, calibration and microphone correction, and the printout. The
// data and everything computed from it live in TFftDisplayData; this window draws them.
//
// Repaints are requested by posting WM_FFTREDRAW to the window (kFftRedraw… below), so that
// they run one after the other on the UI thread.

#include "platform/messages/window_messages.h"
#include "transfer/fft_display_data.h"

#include <QImage>
#include <QWidget>

#include <memory>
#include <string>

class QComboBox;
class QLabel;
class QPrinter;
class QTimer;

namespace quorvel {

// WParam of WM_FFTREDRAW.
inline constexpr platform::WParam kFftRedrawBackground = 32;          // the background
inline constexpr platform::WParam kFftRedrawBackgroundAndCurves = 33; // background, then curves
inline constexpr platform::WParam kFftRedrawCurves = 40;              // the curves
inline constexpr platform::WParam kFftRedrawWheelUp = 23;             // the mouse wheel turned
inline constexpr platform::WParam kFftRedrawWheelDown = 24;

namespace platform {
class WidgetMessageTarget;
}
class TFrameFFT;
class TPaintBox32;
class TTBCustomItem;
class TTBDock;
class TTBToolbar;

// Phase display modes of this window: 0 magnitude only, 1 with phase.
inline constexpr std::int32_t kFftPhaseOff = 0;
inline constexpr std::int32_t kFftPhaseNormal = 1;

class TFFTDISPLAY : public QWidget {
public:
    // `settingsFile`: the main settings file ("FFT" section); `frame`: the side frame (may be
    // null).
    TFFTDISPLAY(QWidget* parent, std::string settingsFile, TFrameFFT* frame);
    ~TFFTDISPLAY() override;

    void Setup();
    void startfft();
    void SaveSettings();

    // Takes an impulse response: see UpdateFromMeasurement of the data. `measurement` is the
    // header of the measurement behind it.
    bool UpdateFromMeasurement(std::span<const double> data, std::int32_t startIndex,
                               std::int32_t endIndex, std::int32_t curveKind, double minFrequency,
                               const TMessInfo& measurement);

    void PaintBackground();
    void PaintCurves();
    void RequestRedraw(platform::WParam code);
    platform::WindowHandle Handle() const;

    // Calibration.
    void LOADCAL1Click();
    bool LoadLinCal(const std::string& file);
    bool LoadLogCal(const std::string& file);
    void CalibrationOn();
    void CalibrationOff();
    void CalibrationUnavailable();
    void CalclickExecute();
    // Saves the measured curve as a calibration file and loads it back.
    void SaveAsCalExecute();
    void CheckCalMatch();
    void MicCalExecute();
    void PrepareDisplayCurve();

    // The level offset of the main curve (dB); with `updateFrame` the side frame shows it.
    void SetLevelOffset(std::int32_t dB, bool updateFrame);
    void SetPhaseCompensation(std::int32_t which);

    // Cursor on the peak ("P") and the peak lock.
    void SetOnPeakExecute();
    void LockOnPeakExecute();
    void SetRangeCursor(double dB);

    // Printing: the dialog (a PDF file is always offered), then PrintTo.
    void DruckenExecute();
    bool PrintTo(QPrinter& printer, bool colour);

    TFftDisplayData& Data() { return data_; }
    const TFftDisplayData& Data() const { return data_; }
    const QImage& CurveBitmap() const { return curveBitmap_; }
    std::string TopCaption() const;
    double XScale() const { return xScale_; }
    double CursorFrequency() const { return cursorFreq_; }
    double PeakFrequency() const { return peakFrequency_; }
    std::int32_t BackgroundCount() const { return backgrounds_; }
    std::int32_t CurveCount() const { return curves_; }
    std::int32_t SelectedTrace() const { return selectedTrace_; }

    // Components named as the window's form names them.
    TTBDock* FFTDockTop = nullptr;
    TTBToolbar* LiveToolBar = nullptr;
    TTBToolbar* LabSetting = nullptr;
    QLabel* pTop = nullptr;
    QWidget* pbFFT = nullptr;
    TPaintBox32* pbBottom = nullptr;
    QComboBox* cbSmooth = nullptr;
    QTimer* statusTimer = nullptr;
    QTimer* calCheckTimer = nullptr;
    TTBCustomItem* Calclick = nullptr;
    TTBCustomItem* lc1 = nullptr;
    TTBCustomItem* aSaveAsCal = nullptr;
    TTBCustomItem* MicCal = nullptr;
    TTBCustomItem* livePhase = nullptr;
    TTBCustomItem* Drucken = nullptr;
    TTBCustomItem* Main1 = nullptr;
    TTBCustomItem* SetOnPeak = nullptr;
    TTBCustomItem* LockOnPeak = nullptr;
    TTBCustomItem* LabCal = nullptr;
    TTBCustomItem* LabPhase = nullptr;
    TTBCustomItem* LabPrint = nullptr;

    std::int32_t MicLoadResult = 0;
    std::int32_t CalLoadResult = 0;

    // A key the main window routes to the display (platform virtual key and shift bits); the key
    // to keep: 0 when the display used it.
    std::uint16_t HandleKeyDown(std::uint16_t key, int shift);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class PlotBox;
    platform::MessageResult WMFFTRedraw(platform::MessageId msg, platform::WParam w,
                                        platform::LParam l);
    void buildToolbars();
    void arrangeToolbars();
    void addRangeAndCursorMenus(TTBCustomItem& parent, bool primary);
    void updateCursorTargetMenu();
    void updateCalHint();
    void chooseCalibrationAfterKindChange();
    void statusTimerTimer();
    void calCheckTimerTimer();
    void cbSmoothChange();
    MicCorrectionInput micInput() const;
    void drawMainCurve(QImage& image, std::int32_t lineWidth, bool forPrint);
    void writeLabels(QImage& image);

    std::string settingsFile_;
    TFrameFFT* frame_;
    TFftDisplayData data_;
    std::unique_ptr<platform::WidgetMessageTarget> target_;
    QImage backBitmap_;
    QImage curveBitmap_;
    double xScale_ = 0.0;
    double yScale_ = 0.0;
    double yOffset_ = 0.0;
    std::int32_t phaseMode_ = kFftPhaseOff;
    std::int32_t selectedTrace_ = -1;
    std::int32_t backgrounds_ = 0;
    std::int32_t curves_ = 0;
    double cursorFreq_ = 0.0;
    bool cursorActive_ = false;
    bool peakLock_ = false;
    double rangeCursorDB_ = -1.0;
    std::int32_t peakIndex_ = -1;
    double peakFrequency_ = 0.0;
    double peakLevel_ = 0.0;
    std::int32_t compensation_ = 2;
    std::string calMatchText_;
    bool controlsUpdating_ = false;
    bool saving_ = false;
    bool ownsGdipObjects_ = false;
    TTBCustomItem* labMain_ = nullptr;
    TTBCustomItem* labLockOnPeak_ = nullptr;
};

} // namespace quorvel
