/*
 * Hangs the target curve and the delay matrix onto the analyser's menus and runs them when
 * clicked. AddTraceTools only builds items and connections; the work happens later in handlers
 * that hold the analyser by reference. The target trace and the program cursor are shared state,
 * so a toggle here also refreshes the curve's offset and the graph.
 */
#include "rta/ui/rta_trace_tools.h"

#include "core/language_texts.h"
#include "platform/number_format.h"
#include "rta/rta_engine.h"
#include "rta/ui/rta_window.h"
#include "toolbars/ui/tb_popup.h"
#include "traces/cursor_state.h"
#include "traces/program_traces.h"
#include "traces/ui/delay_matrix_window.h"
#include "traces/ui/xcurve_set.h"

#include <QAction>
#include <QPointer>
#include <QWidget>

namespace quorvel {

void ToggleTargetCurve(TRTA& rta) {
    TTargetTrace* target = TargetTrace();
    if (target == nullptr) return;
    target->SetVisible(!target->GetVisible());
    UpdateXCurveOffset();
    rta.drawBackground();
}

void OpenDelayMatrix(TRTA& rta) {
    TfDMatrix matrix(&rta);
    matrix.LoadValues(true);
    const RTASettings& s = rta.Engine().Settings();
    // The analyser's impulse cursor as a delay, and the delay marker from the zero point.
    const RTACursor& c = rta.Cursor();
    // The zero point lies a quarter of the impulse block in: with ImpulseSize 4096, pos 1500 and
    // DelaySamples 100 this gives 1500 - 1024 + 100 = 576 samples.
    const double cursor =
        static_cast<double>(platform::Round(c.pos - s.ImpulseSize / 4.0 + s.DelaySamples));
    // A negative marker position gives 0; a marker before the zero point gives a negative delay,
    // such as 1000 - 1024 = -24.
    const double marker =
        c.marker < 0 ? 0.0 : static_cast<double>(platform::Round(c.marker - s.ImpulseSize / 4.0));
    ProgramCursor().CursorPos = c.pos;
    matrix.SetCursors(cursor, marker, rta.Engine().SampleRate());
    matrix.exec();
}

TTBPopupMenu* AddTraceTools(TRTA& rta) {
    if (rta.popDelay) {
        TTBCustomItem* aDMatrix = rta.popDelay->Items().AddNew<TTBItem>();
        aDMatrix->SetName("aDMatrix");
        aDMatrix->SetCaption(LanguageText(821));
        aDMatrix->OnClick = [&rta](TTBCustomItem&) { OpenDelayMatrix(rta); };
    }
    auto* menu = new TTBPopupMenu(&rta);
    TTBCustomItem* aXCurve = menu->Items().AddNew<TTBItem>();
    aXCurve->SetName("aXCurve");
    aXCurve->SetCaption(LanguageText(1254));
    aXCurve->OnClick = [&rta](TTBCustomItem&) { ToggleTargetCurve(rta); };
    // The graph's own item for the target curve's settings, beside the tools menu's `tbXCurve`.
    TTBCustomItem* tbXEdit = menu->Items().AddNew<TTBItem>();
    tbXEdit->SetName("tbXEdit");
    tbXEdit->SetCaption(LanguageText(1256));
    tbXEdit->OnClick = [](TTBCustomItem&) { ShowXCurveSet(); };
    // The toggle leaves the check mark alone, so it is read from the trace at each opening.
    menu->OnPopup = [aXCurve](TTBPopupMenu&) {
        aXCurve->SetChecked(TargetTrace() != nullptr && TargetTrace()->GetVisible());
    };
    // Every mode action lets the settings window show the offset that applies in the new mode.
    for (QAction* mode :
         {rta.aFFT, rta.aTransfer, rta.rta10, rta.RTA15, rta.RTA32, rta.aImpedance, rta.aMixedMode})
        if (mode) QObject::connect(mode, &QAction::triggered, &rta, [] { UpdateXCurveOffset(); });
    // These links are made only if the settings window exists when this runs.
    if (TXCurveSet* window = XCurveSet()) {
        QObject::connect(window, &TXCurveSet::targetChanged, &rta,
                         [&rta] { rta.drawBackground(); });
        window->isRtaTransferMode = [&rta] {
            return rta.AnalyserActive() && rta.Engine().LiveMode() == kModeTransfer;
        };
        // The window's callback captures the analyser by reference, so it is cleared when the
        // analyser is destroyed first.
        QPointer<TXCurveSet> guard(window);
        QObject::connect(&rta, &QObject::destroyed, window, [guard] {
            if (guard) guard->isRtaTransferMode = nullptr;
        });
    }
    return menu;
}

} // namespace quorvel
