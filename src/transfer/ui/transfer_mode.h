#pragma once

// Registers the transfer-function display as mode 5 of the main window, and takes the MLS
// window's hand-over of a measurement: the mode opens beside the MLS window, which stays alive
// hidden, and the display takes the response.

#include "core/mode_switching.h"

#include <QPointer>

#include <memory>
#include <string>

class QWidget;

namespace quorvel {

class TZORMAT;
class TFFTDISPLAY;
class TFrameFFT;

class TTransferMode final : public ModeWindow {
public:
    TTransferMode(QWidget* area, QWidget* snapOn, std::string settingsFile);
    ~TTransferMode() override;
    void Open() override;
    void RequestStop() override {}
    bool Busy() const override { return false; }
    void Close() override;
    TFFTDISPLAY* Display() const;
    TFrameFFT* Frame() const;

private:
    QWidget* area_;
    QWidget* snapOn_;
    std::string settingsFile_;
    QPointer<TFrameFFT> frame_;
    QPointer<TFFTDISPLAY> display_;
    bool closed_ = false;
};

void RegisterTransferMode(TZORMAT& main);

} // namespace quorvel
