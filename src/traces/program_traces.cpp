/*
 * Owns the computed curves through one object and publishes bare pointers to them in a single
 * static record that the free accessors read. Each create method builds its curve, stores it in
 * the owner and then publishes it, so a pointer taken earlier is stale once its curve is made
 * again. The markers live in the owner itself and are copied from and to the global settings.
 */
#include "traces/program_traces.h"

#include "core/colour_scheme.h"
#include "core/global_settings.h"

namespace quorvel {

namespace {
struct Globals {
    TEQTrace* eq = nullptr;
    TATrace* a = nullptr;
    TCTrace* c = nullptr;
    TTargetTrace* target = nullptr;
    TProgramTraces* owner = nullptr;
};
Globals& globals() {
    static Globals g;
    return g;
}
constexpr std::int32_t kPEQColour = 36;
} // namespace

TEQTrace* PEQTrace() {
    return globals().eq;
}
TATrace* ATrace() {
    return globals().a;
}
TCTrace* CTrace() {
    return globals().c;
}
TTargetTrace* TargetTrace() {
    return globals().target;
}
TProgramTraces* ProgramTraces() {
    return globals().owner;
}

TProgramTraces::~TProgramTraces() {
    // Each pointer is cleared only if it still names this owner's object, so a later owner's
    // curves stay published.
    Globals& g = globals();
    if (g.eq == eq_.get()) g.eq = nullptr;
    if (g.a == a_.get()) g.a = nullptr;
    if (g.c == c_.get()) g.c = nullptr;
    if (g.target == target_.get()) g.target = nullptr;
    if (g.owner == this) g.owner = nullptr;
}

void TProgramTraces::CreateEQTrace(double sampleRate) {
    const TGlobalSettings& s = GlobalSettings();
    eq_ = std::make_unique<TEQTrace>(sampleRate);
    eq_->SetColor(ZORGUI ? ZORGUI->Color(kPEQColour) : 0x00C0C0);
    eq_->SetLineWidth(s.PEQTrace.Width);
    eq_->SetBandwidthMode(s.PEQ.BW);
    if (s.PEQ.useRope)
        eq_->SetLimits(6, -18, 25, 0.51, 22000, 17);
    else
        eq_->SetLimits(20, -20, 10, 0.11, 22000, 17);
    globals().eq = eq_.get();
    globals().owner = this;
}

void TProgramTraces::CreateWeightingTraces(double sampleRate) {
    a_ = std::make_unique<TATrace>(sampleRate);
    c_ = std::make_unique<TCTrace>(sampleRate);
    globals().a = a_.get();
    globals().c = c_.get();
    globals().owner = this;
}

void TProgramTraces::CreateTargetTrace(const std::string& settingsFile) {
    // The old trace is unpublished and freed before the new one is built, because freeing it
    // writes its settings.
    globals().target = nullptr;
    target_.reset();
    target_ = std::make_unique<TTargetTrace>(settingsFile);
    globals().target = target_.get();
    globals().owner = this;
}

void TProgramTraces::LoadMarkers() {
    const TGlobalSettings& s = GlobalSettings();
    for (std::size_t i = 0; i < 5; ++i) {
        FQMarkers[i].Clear();
        if (s.Marker.FQ[i] > 0) FQMarkers[i].SetValue(s.Marker.FQ[i]);
        TimeMarkers[i].Clear();
        if (s.Marker.Time[i] > -20000.0) TimeMarkers[i].SetValue(s.Marker.Time[i]);
    }
    globals().owner = this;
}

void TProgramTraces::SaveMarkers() const {
    TGlobalSettings& s = GlobalSettings();
    for (std::size_t i = 0; i < 5; ++i) {
        // Empty markers are stored as -1 and -33333, which fail LoadMarkers' tests (> 0 and >
        // -20000) and so load as empty again.
        s.Marker.FQ[i] = FQMarkers[i].HasValue() ? FQMarkers[i].GetValue() : -1.0;
        s.Marker.Time[i] = TimeMarkers[i].HasValue() ? TimeMarkers[i].GetValue() : -33333.0;
    }
}

} // namespace quorvel
