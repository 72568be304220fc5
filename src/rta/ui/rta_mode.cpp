#include "rta/ui/rta_open.h"

#include <QPointer>
#include <QWidget>

#include <utility>

namespace quorvel {
namespace {

class TRTAMode final : public ModeWindow {
public:
    explicit TRTAMode(std::function<QWidget*()> area) : area_(std::move(area)) {}
    ~TRTAMode() override { delete rta_.data(); }

    void Open() override { rta_ = OpenLiveAnalyser(area_ ? area_() : nullptr); }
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
    QPointer<QWidget> rta_;
};

} // namespace

std::unique_ptr<ModeWindow> MakeLiveAnalyserMode(std::function<QWidget*()> area) {
    return std::make_unique<TRTAMode>(std::move(area));
}

} // namespace quorvel
