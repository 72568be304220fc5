#pragma once

// The transfer-function display as mode 5 of the main window: the display and its side frame.
// The application tier registers it and routes the MLS window's hand-over of a measurement to it
// (the mode opens beside the MLS window, which stays alive hidden).

#include "core/mode_window.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace quorvel {

class TFFTDISPLAY;
class TMemTrace;
class TFrameFFT;
struct TFftKeptState;

class TTransferMode final : public ModeWindow {
public:
    // `quickTraces`: the main window's quick traces of this window's kind (empty: the window keeps
    // its own); `kept`: the curve, memory trace and overlay the main window keeps between the
    // windows of a run (null: the window keeps its own).
    TTransferMode(QWidget* area, QWidget* snapOn, std::string settingsFile,
                  std::function<std::unique_ptr<TMemTrace>&(int n)> quickTraces = {},
                  std::shared_ptr<TFftKeptState> kept = nullptr);
    ~TTransferMode() override;
    void Open() override;
    void RequestStop() override {}
    bool Busy() const override { return false; }
    void Close() override;
    bool KeyDown(std::uint16_t key, int shift) override;
    bool TakesKey(std::uint16_t key, int shift) const override;
    void MouseWheel(bool up) override;
    TFFTDISPLAY* Display() const;
    TFrameFFT* Frame() const;

private:
    QWidget* area_;
    QWidget* snapOn_;
    std::string settingsFile_;
    std::function<std::unique_ptr<TMemTrace>&(int n)> quickTraces_;
    std::shared_ptr<TFftKeptState> kept_;
    QPointer<TFrameFFT> frame_;
    QPointer<TFFTDISPLAY> display_;
    bool closed_ = false;
};

} // namespace quorvel
