#pragma once

// The live analyser as a user opens it from the main window, and its memory-trace latches with
// Shift+digit and the name box.

#include "app/ui/main_window.h"
#include "core/mode_window.h"
#include "core/ui/small_dialogs.h"
#include "main_window_fixture.h"
#include "rta/ui/rta_memory_traces.h"
#include "rta/ui/rta_open.h"
#include "rta/ui/rta_window.h"
#include "support/ui/x_keys.h"
#include "traces/measurement_files.h"
#include "traces/mem_trace.h"
#include "traces/trace_environment.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <vector>

namespace quorvel {

// Presses Return in the name box once it shows (the box runs its own event loop).
inline void acceptNameBox() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<TNamenInput*>(top); box && box->isVisible()) {
            QTest::keyClick(box->Edit1, Qt::Key_Return);
            return;
        }
    QTimer::singleShot(10, [] { acceptNameBox(); });
}

// The live analyser of the main window once it runs; null when none came.
inline TRTA* activeAnalyser(TZORMAT& w) {
    TRTA* rta = nullptr;
    const bool active = test::waitFor(
        [&] {
            rta = qobject_cast<TRTA*>(FindLiveAnalyser(w.LeftArea()));
            return rta && rta->AnalyserActive();
        },
        60000);
    return active ? rta : nullptr;
}

// Writes a flat smoothed curve file to load as an overlay; whether it was written. The save's
// information box is kept out of the way.
inline bool writeOverlayCurve(const std::filesystem::path& file) {
    TMessInfo header;
    header.SampleRate = 48000;
    header.DataType = kDataSmoothed;
    header.RefLevel = 1.0;
    std::vector<TTracePoint> curve;
    for (double f = 20.0; f < 20000.0; f *= 1.1)
        curve.push_back({f, 0.7, 0.0});
    curve.push_back({48000.0, 0.0, 0.0}); // the closing point
    const auto info = GetTraceUi().ShowFileInfo;
    GetTraceUi().ShowFileInfo = nullptr;
    const bool saved = SaveTraceFile(file.string(), header, curve);
    GetTraceUi().ShowFileInfo = info;
    return saved;
}

// The live analyser opened from the main window, its transfer function running on the virtual
// card (Shift+digit has a curve to latch) and its graph holding the keyboard focus; null when it
// did not get there.
inline TRTA* openRunningTransferAnalyser(TZORMAT& w) {
    w.ModeAction(kModeAnalyser)->trigger();
    TRTA* rta = activeAnalyser(w);
    if (!rta || (LiveAnalyserMode(rta) != 2 && !rta->setMode(2))) return nullptr;
    const bool running = test::waitFor(
        [&] {
            const auto points = rta->TransferPoints();
            return !points.empty() && points[0].freq > 0.0;
        },
        60000);
    rta->malen->setFocus(Qt::MouseFocusReason);
    const bool focused =
        test::waitFor([&] { return QApplication::focusWidget() == rta->malen; }, 60000);
    return running && focused ? rta : nullptr;
}

// Latches the live curve into memory trace n with Shift+digit in the graph, taking the proposed
// name with Return; whether the trace holds a curve afterwards.
// Whether the analyser draws a live curve: a spectrum or the transfer mode's points
// (analyser_live_curve.cpp, apart from the main window's mode numbers).
bool AnalyserShowsLiveCurve(TRTA& rta);
// Whether the analyser runs its spectrum mode and draws the live spectrum.
bool AnalyserShowsLiveSpectrum(TRTA& rta);

inline bool latchWithShiftDigit(TRTA& rta, int n) {
    // The user keeps a curve once it is drawn: the first frames come before a block is measured,
    // and a latch then keeps nothing.
    const bool curve = test::waitFor([&] { return AnalyserShowsLiveCurve(rta); }, 60000);
    if (!curve) return false;
    QTimer::singleShot(0, [] { acceptNameBox(); });
    test::ShiftDigitClick(rta.malen, n);
    TMemTrace* trace = rta.Traces().MemTrace(n);
    return trace && test::waitFor([&] { return trace->GetState() != 0; }, 60000);
}

} // namespace quorvel
