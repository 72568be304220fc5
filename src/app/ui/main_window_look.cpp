// The main window's captions from the language texts and its colours from the colour scheme.

#include "app/ui/main_window.h"

#include "app/generator_logic.h"
#include "app/quick_traces.h"
#include "app/settings_pages.h"
#include "app/ui/audio_commands.h"
#include "app/ui/clock_bar.h"
#include "app/ui/level_bar.h"
#include "app/ui/main_toolbars.h"
#include "app/ui/main_window_helpers.h"
#include "audio/output_signal.h"
#include "core/colour_scheme.h"
#include "core/os_info.h"
#include "core/ui/small_dialogs.h"
#include "graphics/ui/gdip_objects.h"
#include "toolbars/ui/tb_toolbar.h"
#include "traces/mem_trace.h"
#include "traces/ui/trace_manager.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>
#include <QToolButton>

namespace quorvel {

using namespace main_window;

namespace {

// The quick-trace set of the live analyser's impulse mode.
constexpr int kImpulseQuickTraceSet = 2;

} // namespace

void TZORMAT::SetCaptions() {
    struct Caption {
        QAction* action;
        int text;
        const char* fallback;
    };
    for (const Caption& c :
         {Caption{aMLS, 371, "&MLS"}, Caption{aFFT, 809, "&FFT"}, Caption{aMAT, 807, "&RTA"},
          Caption{aFeedback, 808, "Feed&back"}, Caption{smExit, 56, "EXIT"},
          Caption{About, 747, "&About"}, Caption{mixerIn, 900, "Mixer &In"},
          Caption{MixerOut, 901, "Mixer &Out"}, Caption{aSaveSetup, 108, "SAVE"},
          Caption{Hilfe, 1607, "Help  F1"}, Caption{aResetPos, 1138, "Reset positions"}})
        c.action->setText(QString::fromStdString(textOr(c.text, c.fallback)));
    for (const SettingsPageInfo& page : kSettingsPages)
        pageActions_[page.id]->setText(
            QString::fromStdString(textOr(page.captionText, page.fallback.data())));
    // The data page's entry has a hint of its own.
    pageActions_[24]->setToolTip(QString::fromStdString(textOr(111, "Data settings")));
    bars_->SMSetup->SetCaption(textOr(67, "SETUP"));
    bars_->smHelp->SetCaption(textOr(50, "HELP"));
    const std::string chevronHint = textOr(950, "More Buttons|");
    for (TTBToolbar* t : {bars_->tbSetupExitHelp, bars_->TBModulSelect, bars_->TBUhr})
        t->SetChevronHint(chevronHint);
    // The captions a floating toolbar shows.
    bars_->tbSetupExitHelp->setWindowTitle(QString::fromStdString(textOr(2300, "Menu")));
    bars_->TBModulSelect->setWindowTitle(QString::fromStdString(textOr(2301, "Measurement modes")));
    bars_->TBUhr->setWindowTitle(QString::fromStdString(textOr(2302, "Clock")));
    aSetClock->setText(QString::fromStdString(textOr(736, "Set clock")));
    // Made with the help menu's commands, after the first captions.
    if (aErrorList) aErrorList->setText(QString::fromStdString(textOr(272, "Error list")));
    if (smInput) smInput->setText(QString::fromStdString(textOr(642, "Connecting the hardware")));
    // The program's name and what it is, while no mode window covers the logo.
    ShowLogoVersion();
    sbSoundStart->setText(QString::fromStdString(textOr(1485, "Start / Stop")));
    gbSignal->setTitle(QString::fromStdString(textOr(446, "Generator")));
    lVol->setText(QString::fromStdString(textOr(402, "Level")));
    SpeedButton1->setText(QString::fromStdString(textOr(774, "SweepSet")));
    cbOutMode->setToolTip(QString::fromStdString(textOr(902, "Output signal")));
    setSignalPopupCaptions();
    pLL->SetCaption(QString::fromStdString(textOr(860, "REF")));
    pLR->SetCaption(QString::fromStdString(textOr(861, "MIC")));
    // Both meters as wide as the wider caption needs.
    const int meterWidth = std::max(pLL->minimumWidth(), pLR->minimumWidth());
    pLL->setMinimumWidth(meterWidth);
    pLR->setMinimumWidth(meterWidth);
    audioCommands_->SetCaptions();
    setTraceCaptions();
    // Setup's quick-trace menu, which otherwise takes its words only when it opens.
    refreshQuickTraceMenu();
    // The mode names of the output list may have changed with the language.
    if (startup_) FillOutputModeList();
}

void TZORMAT::ShowLogoVersion() {
    // The logo shows only while no mode window covers it; the version stands at its top right
    // edge, over the program's name.
    auto* version = Logo->findChild<QLabel*>(QStringLiteral("LogoVersion"));
    if (!version) {
        version = new QLabel(Logo);
        version->setObjectName(QStringLiteral("LogoVersion"));
        QFont big = version->font();
        big.setPointSize(14);
        version->setFont(big);
        auto* corner = new QVBoxLayout(Logo);
        corner->setContentsMargins(0, 0, 0, 0);
        corner->addWidget(version, 0, Qt::AlignTop | Qt::AlignRight);
        corner->addStretch(1);
    }
    version->setText(QString::fromStdString(textOr(855, "Version") + ": " + ProgramVersion()));
    Logo->setText(QStringLiteral("<h1>Quorvel</h1><p>%1</p>")
                      .arg(QString::fromStdString(textOr(1484, "dual-channel audio measurement"))
                               .toHtmlEscaped()));
}

void TZORMAT::ApplyColors() {
    try {
        const TGlobalSettings* s = startup_ ? &startup_->Settings() : nullptr;
        // Border: title bar and sizeable frame with "Kopfzeile", none without.
        const bool frameless = s && !s->Allgemein.Kopfzeile;
        if (frameless != windowFlags().testFlag(Qt::FramelessWindowHint)) {
            const bool shown = isVisible();
            setWindowFlag(Qt::FramelessWindowHint, frameless);
            if (shown) show();
        }
        // The meters: the reference channel in colour 9, the measurement channel in colour 2;
        // "FlipMeters" puts the measurement meter on the left.
        auto* meterRow = qobject_cast<QBoxLayout*>(pRightMiddle->layout()->itemAt(0)->layout());
        const bool flip = s && s->Sound.FlipMeters;
        if (meterRow && (meterRow->indexOf(pLR) == 0) != flip) {
            meterRow->removeWidget(pLL);
            meterRow->removeWidget(pLR);
            meterRow->addWidget(flip ? pLR : pLL);
            meterRow->addWidget(flip ? pLL : pLR);
        }
        // The generator signal is built again (a scheme change may come with a new rate).
        if (startup_) SetOutputMode(CopySignalSettings().Kind, kGeneratorMlsOrder);

        // Disabled texts in the system's colours keep the program's least contrast as well.
        {
            QPalette app = QApplication::palette();
            bool changed = false;
            for (const auto& [textRole, backRole] :
                 {std::pair{QPalette::WindowText, QPalette::Window},
                  std::pair{QPalette::ButtonText, QPalette::Button},
                  std::pair{QPalette::Text, QPalette::Base}}) {
                const QColor faded = DisabledTextColor(app.color(QPalette::Active, textRole),
                                                       app.color(QPalette::Active, backRole));
                if (app.color(QPalette::Disabled, textRole) == faded) continue;
                app.setColor(QPalette::Disabled, textRole, faded);
                changed = true;
            }
            if (changed) QApplication::setPalette(app);
        }
        const bool skin = ZORGUI && ZORGUI->UseSkin();
        const QPalette system = QApplication::palette();
        const QColor back = skin ? fromBgr(ZORGUI->Color(23)) : system.color(QPalette::Button);
        const QColor text = skin ? fromBgr(ZORGUI->Color(24)) : system.color(QPalette::ButtonText);
        const QColor editBack = skin ? fromBgr(ZORGUI->Color(25)) : system.color(QPalette::Base);
        const QColor editText =
            skin ? fromBgr(ZORGUI->Color(26)) : system.color(QPalette::ButtonText);
        if (ZORGUI) {
            // The dark elements take the form's colour with the channel's outline.
            pLL->SetChannelColor(fromBgr(ZORGUI->Color(9)));
            pLR->SetChannelColor(fromBgr(ZORGUI->Color(2)));
        }
        pLL->SetOffColor(back);
        pLR->SetOffColor(back);

        // Disabled controls keep a faded text, so that they look disabled on these colours.
        // Buttons on them are button panels in the same colours.
        auto paint = [](QWidget* w, const QColor& background, const QColor& foreground) {
            QPalette p = w->palette();
            p.setColor(QPalette::Window, background);
            p.setColor(QPalette::Button, background);
            SetTextColor(p, QPalette::WindowText, foreground, background);
            SetTextColor(p, QPalette::ButtonText, foreground, background);
            w->setPalette(p);
            w->setAutoFillBackground(true);
        };
        auto paintEdit = [&](QWidget* w) {
            QPalette p = w->palette();
            p.setColor(QPalette::Base, editBack);
            SetTextColor(p, QPalette::Text, editText, editBack);
            p.setColor(QPalette::Button, editBack);
            SetTextColor(p, QPalette::ButtonText, editText, editBack);
            w->setPalette(p);
        };
        paint(this, back, text);
        for (QWidget* w : {pLeftArea, pRightFull})
            paint(w, back, text);
        // The dock and its toolbars draw their faces in the button colour.
        for (QWidget* w : {static_cast<QWidget*>(bars_->MasterDock()),
                           static_cast<QWidget*>(bars_->tbSetupExitHelp),
                           static_cast<QWidget*>(bars_->TBModulSelect)}) {
            paint(w, back, text);
            QPalette p = w->palette();
            p.setColor(QPalette::Button, back);
            // The halftone of a checked button and the edges stay near the scheme's face, so
            // that a checked button's caption stays readable on it.
            if (skin) {
                p.setColor(QPalette::Light, back.lighter(135));
                p.setColor(QPalette::Dark, back.darker(160));
            }
            w->setPalette(p);
        }
        for (QWidget* w : std::initializer_list<QWidget*>{pRMS, RMSlabel, gbSignal, lVol, pLL, pLR})
            paint(w, back, text);
        // With the scheme, the edits take the lists' colours on every role their faces use: a
        // closed drop-down's face is drawn as a button, lighter than its button colour.
        for (QWidget* w : std::initializer_list<QWidget*>{seVol, cbOutMode, seFrequenz}) {
            paintEdit(w);
            if (skin) ApplySchemeListColors(*w);
        }
        clock_->ApplyClockColors();
        SetQuickTraceColors();
        for (int n = 1; n <= 8; ++n)
            UpdateQuickTraceIcon(n);
        // The live analyser's impulse mode draws its extra trace in colour 12.
        if (TMemTrace* extra = ZORGUI ? quickTraces_->Extra(kImpulseQuickTraceSet) : nullptr)
            extra->SetColor(static_cast<std::int32_t>(ZORGUI->Color(12)));
        // The graph windows' shared pens, brushes and fonts follow the scheme.
        if (ZORGUI) RecolourSharedGdipObjects(*ZORGUI, font().family().toStdString());
        // The trace manager lives as long as the program: it follows the scheme as well.
        if (traceMan_) traceMan_->ApplyColours();
        update();
    } catch (...) {
        ReportError("Error in recoloring");
    }
}

} // namespace quorvel
