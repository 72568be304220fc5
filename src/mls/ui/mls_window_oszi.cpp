// The MLS window's oscilloscope: the `Oszi` action, the layout of measurement type 3, and the
// scope view painted from the capture thread's screens.

#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "mls/ui/mls_frame.h"
#include "mls/ui/mls_window.h"
#include "mls/ui/quick_trace_bar.h"
#include "platform/sync/mutex.h"
#include "toolbars/ui/tb_toolbar.h"

#include <QAction>
#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QPainter>

namespace quorvel {

void TMLS::buildOszi(QBoxLayout* views) {
    Oszi = new QAction(QString::fromStdString(LanguageText(588)), this);
    Oszi->setObjectName(QStringLiteral("Oszi"));
    Oszi->setProperty("category", QStringLiteral("Messungen"));
    Oszi->setProperty("tag", kMeasureOszi);
    Oszi->setCheckable(true);
    Oszi->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    // The main window passes no keys on to its mode windows; the shortcut works in all of it.
    Oszi->setShortcutContext(Qt::WindowShortcut);
    // The action's check mark follows the thread, not the click.
    connect(Oszi, &QAction::triggered, this, [this] {
        Oszi->setChecked(OsziRunning());
        OsziExecute();
    });
    addAction(Oszi);

    Foszi = new TFoszi(OsziSettings(), this);
    Foszi->setFixedWidth(190);
    Foszi->hide();
    Foszi->onRangeChange = [this] {
        scope_.Invalidate();
        pBTop32->update();
    };
    Foszi->onTimeBaseStop = [this] {
        const bool running = OsziRunning();
        if (running) StopOszi();
        return running;
    };
    Foszi->onTimeBaseRestart = [this] { OsziExecute(); };
    views->addWidget(Foszi);
}

void TMLS::applyTypeLayout() {
    const bool scope = MeasurementType == kMeasureOszi;
    cbShowMain->setVisible(!scope);
    pAssign->SetVisible(!scope && IRDisplay_.HasData());
    refreshShowLatch();
    pbMiddle->setVisible(!scope);
    showOverviewStrip();
    aRepeatIT->setEnabled(!scope);
    for (QAction* action : {aRoom, aSTI, aFFT, aSmoothFFT})
        action->setVisible(!scope);
    // The evaluation bar has nothing to hand over or show for the scope.
    TBToolbar6->SetVisible(!scope && toolbarStyle_ == 1);
    // The quick traces are impulse responses; they have no place on the scope.
    tbQT->QTToolbar->SetVisible(!scope);
    if (scope) Foszi->Init();
    // The time-window tools have nothing to work on while the scope runs: its frame takes the
    // side panel's room. The frame that goes hides before the other shows: showing a widget lays
    // out the panels above it at once, and with both frames in the side panel the main window
    // that opens the module would grow to make room for both, and keep that height.
    QWidget* going = scope ? static_cast<QWidget*>(mlsframe) : Foszi;
    QWidget* coming = scope ? static_cast<QWidget*>(Foszi) : mlsframe;
    if (going) going->hide();
    if (coming) coming->show();
    updateToolStates();
    scope_.Invalidate();
    requestPaint();
}

void TMLS::clearOsziBuffers() {
    platform::MutexHold hold(&oszi_->BufferMutex(), 1000);
    if (!hold.held()) {
        ReportError("TO Modus-auswahl");
        return;
    }
    std::vector<double>& ir = TMlsMeasurement::SharedBuffers().IRBuffer;
    std::fill(ir.begin(), ir.end(), 0.0);
    std::fill(OsziBuffer.begin(), OsziBuffer.end(), 0.0);
    IRDisplay_.SetStimulusBand(0.0, 0.0);
}

void TMLS::OsziExecute() {
    if (OsziRunning()) {
        StopOszi();
        return;
    }
    try {
        if (MeasurementType != kMeasureOszi) SelectMeasurementType(kMeasureOszi);
        // The measurement thread shares the response buffer with the scope.
        if (measurementActive_) StopMeasurement();
        run_->EndThread();
        clearOsziBuffers();
        const TGlobalSettings& g = GlobalSettings();
        if (!oszi_->Start(sampleRate_, g.Priority.Calculation, g.Messung.LazzyDel)) {
            setStatus(1, "No oscilloscope at the sample rate " + std::to_string(sampleRate_));
            Oszi->setChecked(false);
            showStartChecked(false);
            return;
        }
        CurrentMessInfo_.Mode = kMeasureOszi;
        CurrentMessInfo_.DataType = kDataTimeSignal;
        CurrentMessInfo_.Count = oszi_->RecordLength();
        Oszi->setChecked(true);
        showStartChecked(true);
        setStatus(6, LanguageText(588));
        Panel6->setText(QString::fromStdString(LanguageText(588)));
        scope_.Invalidate();
        pBTop32->update();
    } catch (...) {
        ReportError("Oszi Start");
    }
}

void TMLS::StopOszi() {
    if (OsziStopping) return;
    OsziStopping = true;
    if (oszi_ && !oszi_->Stop(2000)) setStatus(1, "Time Out: End Oszi");
    OsziStopping = false;
    Oszi->setChecked(false);
    if (!measurementActive_) showStartChecked(false);
    Foszi->SetTriggerLamp(kOsziLampOff);
    pBTop32->update();
}

void TMLS::RepaintScope() {
    if (OsziStopping) return;
    Foszi->SetTriggerLamp(oszi_->TriggerLamp());
    pBTop32->update();
}

void TMLS::paintScope(QPainter& p, const QRect& r) {
    const auto n = static_cast<std::size_t>(std::max(0, oszi_->RecordLength()));
    std::vector<double> mic;
    std::vector<double> ref;
    const std::vector<double>& ir = TMlsMeasurement::SharedBuffers().IRBuffer;
    if (n > 2 && n <= ir.size() && n <= OsziBuffer.size()) {
        // A busy buffer leaves a trace out of this picture; the next round paints it again.
        {
            platform::MutexHold hold(&oszi_->BufferMutex(), 100);
            if (hold.held()) mic.assign(ir.begin(), ir.begin() + static_cast<std::ptrdiff_t>(n));
        }
        {
            platform::MutexHold hold(&oszi_->BufferMutex(), 100);
            if (hold.held())
                ref.assign(OsziBuffer.begin(), OsziBuffer.begin() + static_cast<std::ptrdiff_t>(n));
        }
    }
    scope_.Paint(p, r, OsziSettings(), mic, ref, GlobalSettings().Anzeige.SWRTAIR);
}

} // namespace quorvel
