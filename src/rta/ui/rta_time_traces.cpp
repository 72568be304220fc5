// The impulse view's stored curves: time files (impulse snapshots) loaded into the memory traces
// of the impulse set or into the view's own stored trace, and drawn under the live response in
// both panes at the time they were recorded at.

#include "core/error_log.h"
#include "core/language_texts.h"
#include "core/mess_info.h"
#include "live/live_analyser_data.h"
#include "platform/paths.h"
#include "rta/rta_engine.h"
#include "rta/rta_snapshots.h"
#include "rta/ui/rta_impulse_view.h"
#include "rta/ui/rta_memory_traces.h"
#include "rta/ui/rta_window.h"
#include "traces/cursor_state.h"
#include "traces/mem_trace.h"
#include "traces/trace_environment.h"

#include <QPainter>

#include <cmath>

namespace quorvel {

namespace {
constexpr int kTimeFileKind = 9; // the file-open dialog's time files
constexpr int kMemoryColour = 12;
constexpr int kTextLoadTimeFile = 989;

QColor FromPlatform(std::int32_t c) {
    const auto u = static_cast<std::uint32_t>(c);
    return QColor(static_cast<int>(u & 0xFF), static_cast<int>((u >> 8) & 0xFF),
                  static_cast<int>((u >> 16) & 0xFF));
}
} // namespace

std::vector<double> TRTAImpulseView::PlaceStoredImpulse(std::span<const double> samples,
                                                        double preRoll, std::int32_t blockSize,
                                                        std::int32_t delay) {
    std::vector<double> out;
    if (blockSize < 2) return out;
    out.assign(static_cast<std::size_t>(blockSize / 2), 0.0);
    const auto shift = static_cast<std::int64_t>(std::llround(blockSize / 4.0 - preRoll)) - delay;
    const double scale = 2.0 / blockSize;
    const auto n = static_cast<std::int64_t>(out.size());
    for (std::size_t j = 0; j < samples.size(); ++j) {
        const std::int64_t k = static_cast<std::int64_t>(j) + shift;
        if (k >= 0 && k < n) out[static_cast<std::size_t>(k)] = samples[j] * scale;
    }
    return out;
}

std::vector<double> TRTAImpulseView::SnapshotLocked() const {
    std::vector<double> samples;
    if (!owner_.engine_) return samples;
    TRTAEngine& e = *owner_.engine_;
    const LiveAnalyserData& data = e.Data();
    const std::int32_t b = e.Settings().ImpulseSize;
    const SampleRange range = ImpulseSnapshotRange(
        b, e.Settings().DelaySamples, static_cast<std::int32_t>(data.blockBuffer1.size()));
    if (range.count < 1) return samples;
    // The response the view shows is the one taken: the analyser's buffer may have been
    // cleared (a reset, a new block length) or taken a newer block since the view drew it.
    // Only a view that has drawn nothing yet leaves it to the buffer, and only to a finished
    // response there: a buffer cleared or not yet filled has nothing to take.
    const std::vector<double>& shown = copy_.samples;
    if (hasData_ && static_cast<std::size_t>(b / 2) == shown.size() &&
        static_cast<std::size_t>(range.start + range.count) <= shown.size()) {
        const double unscale = b / 2.0; // the view's copy is scaled by 2/b
        for (std::int32_t i = 0; i < range.count; ++i)
            samples.push_back(shown[static_cast<std::size_t>(range.start + i)] * unscale);
    } else if (data.liveIRAverageCount.load() >= 1) {
        samples.assign(data.blockBuffer1.begin() + range.start,
                       data.blockBuffer1.begin() + range.start + range.count);
    }
    return samples;
}

bool TRTAImpulseView::LoadTimeTrace(int target) {
    if (!GetTraceUi().OpenDialog || !owner_.engine_) return false;
    RTASettings& s = owner_.Engine().Settings();
    FileDialogRequest r;
    r.Caption = LanguageText(kTextLoadTimeFile);
    r.Folder = s.TimeMemSave.empty() ? GetTraceSettings().TraceDir
                                     : platform::ExtractFileDir(s.TimeMemSave);
    r.Kind = kTimeFileKind;
    r.WithQld = true;
    const std::optional<std::string> path = GetTraceUi().OpenDialog(r);
    if (!path || path->empty()) return false;
    TMemTrace* trace = nullptr;
    if (target == -1) {
        if (!impulseMem_) impulseMem_ = std::make_shared<TMemTrace>(kSelectMemory);
        trace = impulseMem_.get();
    } else if (target >= 1 && target <= 8) {
        trace = owner_.Traces().MemTrace(target);
    }
    if (!trace) return false;
    if (trace->LoadFromFile(*path) != 0) {
        ShowFileRefused(*path);
        return false;
    }
    s.TimeMemSave = *path;
    if (target == -1)
        trace->Show();
    else
        owner_.Traces().ToggleMemTrace(target);
    owner_.PostPaintRequest();
    return true;
}

void TRTAImpulseView::drawStoredCurves(QPainter& painter, int w, int h) {
    const RTASettings& s = owner_.Engine().Settings();
    const SplitLayout& l = owner_.layout_;
    const std::int32_t b = s.ImpulseSize;
    const std::int32_t delay = owner_.Engine().DelaySamples();
    const auto whole = static_cast<std::int32_t>(std::lround(b / 2.0));
    const auto tenth = static_cast<std::int32_t>(std::lround(b / 20.0));
    const auto draw = [&](const TMemTrace* t) {
        if (!t || !t->IsShown() || t->GetSamples().empty()) return;
        const std::vector<double> placed =
            PlaceStoredImpulse(t->GetSamples(), t->GetInfo().RefLevel, b, delay);
        const QColor colour = FromPlatform(t->GetColor());
        const int width = t->GetLineWidth() > 0 ? t->GetLineWidth() : ImpulseLineWidth();
        if (s.FullTime) {
            drawSamples(painter, placed, colour, width, 0, h, w, whole);
        } else if (s.FullTime10) {
            drawSamples(painter, placed, colour, width, 0, h, w, tenth);
        } else {
            drawSamples(painter, placed, colour, width, 0, l.upperHeight, w, whole);
            drawSamples(painter, placed, colour, width, l.boxBottom, l.lowerHeight, w, tenth);
        }
    };
    try {
        for (int n = 1; n <= 8; ++n)
            draw(owner_.Traces().MemTrace(n));
        // The view's own stored response has the memory colour, whether latched or loaded.
        if (impulseMem_)
            impulseMem_->SetColor(static_cast<std::int32_t>(owner_.scheme_.Color(kMemoryColour)));
        draw(impulseMem_.get());
    } catch (...) {
        ReportError("Paint stored IR in RTA");
    }
}

} // namespace quorvel
