/*
 * Puts the live analyser's window behind the ModeWindow interface. Open creates the window inside
 * the area widget and hands it the callback and images kept since construction; later calls are
 * passed on to it. The window is held by a QPointer, which turns null when something else destroys
 * the window, so the calls after Open test it first and answer false or 0 without one.
 */
#include "rta/ui/rta_open.h"

#include "rta/ui/rta_window.h"

#include <QPointer>
#include <QWidget>

#include <utility>

namespace quorvel {
namespace {

class TRTAMode final : public ModeWindow {
public:
    TRTAMode(std::function<QWidget*()> area, std::function<void(int, int)> cursorInfo,
             TTBImageListBase* quickTraceImages)
        : area_(std::move(area)), cursorInfo_(std::move(cursorInfo)),
          quickTraceImages_(quickTraceImages) {}
    // Close only hides the window, so it is destroyed here; when it is already gone the pointer is
    // null and the delete does nothing.
    ~TRTAMode() override { delete rta_.data(); }

    void Open() override {
        rta_ = OpenLiveAnalyser(area_ ? area_() : nullptr);
        if (auto* r = qobject_cast<TRTA*>(rta_.data())) {
            // The lambda takes its own copy of the callback, so it does not depend on this
            // object's lifetime.
            if (cursorInfo_)
                r->cursorInfoPopup = [f = cursorInfo_](QPoint at) { f(at.x(), at.y()); };
            r->quickTraceImages = quickTraceImages_;
        }
    }
    void RequestStop() override {
        if (rta_) RequestLiveAnalyserStop(rta_);
    }
    bool Busy() const override { return rta_ && LiveAnalyserActive(rta_); }
    void Close() override {
        if (rta_) rta_->hide();
    }
    bool KeyDown(std::uint16_t key, int shift) override {
        return rta_ && LiveAnalyserKeyDown(rta_, key, shift);
    }
    void MouseWheel(bool up) override {
        if (rta_) LiveAnalyserWheel(rta_, up);
    }
    std::int32_t SubMode() const override { return rta_ ? LiveAnalyserMode(rta_) : 0; }

private:
    std::function<QWidget*()> area_;
    std::function<void(int, int)> cursorInfo_;
    TTBImageListBase* quickTraceImages_;
    QPointer<QWidget> rta_;
};

} // namespace

std::unique_ptr<ModeWindow> MakeLiveAnalyserMode(std::function<QWidget*()> area,
                                                 std::function<void(int, int)> cursorInfoPopup,
                                                 TTBImageListBase* quickTraceImages) {
    return std::make_unique<TRTAMode>(std::move(area), std::move(cursorInfoPopup),
                                      quickTraceImages);
}

} // namespace quorvel
