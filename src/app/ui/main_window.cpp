#include "app/ui/main_window.h"

#include "core/ui/help_window.h"

#include "app/audio_driver_control.h"
#include "app/help_contexts.h"
#include "app/program_start.h"
#include "app/quick_traces.h"
#include "app/session_end.h"
#include "app/ui/audio_commands.h"
#include "app/ui/clock_bar.h"
#include "app/ui/level_bar.h"
#include "app/ui/main_toolbars.h"
#include "app/ui/main_window_helpers.h"
#include "audio/asio_assign.h"
#include "audio/audio_control.h"
#include "audio/output_signal.h"
#include "audio/small_info_window.h"
#include "core/global_settings.h"
#include "core/hot_keys.h"
#include "core/ui/intro_form.h"
#include "graphics/ui/program_cursors.h"
#include "platform/qt/widget_message_target.h"
#include "rta/ui/rta_loudspeakers.h"
#include "rta/ui/rta_open.h"
#include "toolbars/ui/tb_image_list.h"
#include "traces/project.h"
#include "traces/project_files.h"
#include "traces/quick_trace_selection.h"
#include "traces/trace_environment.h"
#include "traces/ui/startup_traces.h"
#include "traces/ui/trace_manager.h"
#include "traces/ui/trace_ui_hooks.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSocketNotifier>
#include <QSpinBox>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <thread>

namespace quorvel {

QPointer<TZORMAT> ZORMAT;

using namespace main_window;

void ProcessingSleep(int milliseconds) {
    // At the end of the session the start-up's and shut-down's pauses only hold it up.
    if (milliseconds <= 0 || SessionEndSignal() != 0) return;
    if (DisplayLost()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

TZORMAT::TZORMAT(MainStartupOptions options, QWidget* parent, MainWindowAudio audio)
    : QMainWindow(parent), audioOptions_(audio) {
    ZORMAT = this;
    setWindowTitle(QString::fromLatin1(kApplicationTitle.data(),
                                       static_cast<qsizetype>(kApplicationTitle.size())));
    buildWindow();

    SettingsEnvironment& env = options.settings.env;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        env.screenWidth = screen->size().width();
        env.screenHeight = screen->size().height();
    }
    if (!env.sleep) env.sleep = ProcessingSleep;
    if (!env.requestTerminate) env.requestTerminate = [this] { terminateRequested_ = true; };
    if (!env.currentPlacement)
        env.currentPlacement = [this]() -> std::optional<TWindowPlacement> {
            // A window never shown (a start-up ended early) has only its default size: the
            // placement loaded stays.
            if (!everShown_) return std::nullopt;
            return CurrentPlacement();
        };
    if (!options.sleep) options.sleep = ProcessingSleep;
    // Every step shows in the status window, which stays up until the start-up is through.
    startStatus_ = std::make_unique<TsmallInfoWindow>(std::string(kStartStatusCaption),
                                                      InfoWindowTop::Margin, "Ready to start");
    options.status = [this, shown = std::move(options.status)](std::string_view text) {
        if (startStatus_) startStatus_->SetText(std::string(text));
        if (shown)
            shown(text);
        else
            QCoreApplication::processEvents();
    };
    options.statusCaption = [this, shown = std::move(options.statusCaption)](std::string_view c) {
        if (startStatus_) startStatus_->SetCaption(std::string(c));
        if (shown) shown(c);
    };
    // The first box of the start-up releases the splash; the start-up's own message still
    // belongs to a start that began with it.
    if (!options.splashExists) options.splashExists = [shown = IntroExists()] { return shown; };
    statusHook_ = options.status;
    commandLineFile_ = options.commandLineFile;
    offerHardwareInfo_ = options.offerHardwareInfo;
    sleepHook_ = options.sleep;
    // The graphs' own cursors, drawn once for every window.
    LoadProgramCursors();
    // The keys and the generator's lock are the program's, already there.
    status("Init Keyhook");
    status("Output Mutex created");
    // Where the user left the main toolbars.
    guarded("Main Toolbar Position restored", [this] { bars_->LoadLayout(); });
    status("Main Toolbar Position restored");
    sleepHook_(200);
    connectSettings(options.settings);

    // The output ring exists before the settings reach the generator.
    outputSignal_ = std::make_unique<Toutput>();
    SetOutputSignal(outputSignal_.get());
    if (!dBFilter()) {
        StartAudioControl();
        ownsAudioControl_ = true;
    }
    status("Memory Assignment 1 done");
    status("Startup Prepared 1");

    // The trace layer's messages are the program's message boxes.
    GetTraceUi().ShowMessage = [](const std::string& text, const std::string& caption,
                                  MessageIcon icon) {
        MessageBoxRequest box;
        box.text = text;
        box.caption = caption;
        box.icon = icon;
        ShowMessageBox(box);
    };
    quickTraces_ = std::make_unique<TQuickTraceSets>();
    options.setCaptions = [this] { SetCaptions(); };
    startup_ = std::make_unique<MainStartup>(std::move(options));
    installTraceUi();
    const bool languageLoaded = startup_->Run();
    // With a language the start-up set them once it was loaded.
    if (!languageLoaded) guarded("Set labels and strings", [this] { SetCaptions(); });
    if (languageLoaded) guarded("Init help", [this] { InitHelp(); });
    if (languageLoaded) guarded("Hand the settings on", [this] { handSettingsOn(); });
    if (languageLoaded && !startup_->Settings().Allgemein.Kopfzeile)
        setWindowFlag(Qt::FramelessWindowHint, true);
    if (languageLoaded && !startup_->StartupAborted()) {
        settingsLoaded_ = true;
        runMeasurementStartup();
    }
    // The start-up is through: the status window and the splash go, and the start mode
    // follows as soon as events are served again.
    startStatus_.reset();
    ReleaseIntro();
    if (std::exchange(startTimerArmed_, false)) startTimer->start();

    if (FrontRequestDescriptor() >= 0) {
        frontRequests_ = new QSocketNotifier(FrontRequestDescriptor(), QSocketNotifier::Read, this);
        connect(frontRequests_, &QSocketNotifier::activated, this, &TZORMAT::onFrontRequest);
    }
}

TZORMAT::~TZORMAT() {
    // The start button goes with this window; a later window has put in its own observer.
    if (ZORMAT == this) SetOutputMuteObserver({});
    // The recent-file menus go with this window.
    if (ZORMAT == this) SetLiveAnalyserOverlayLists(nullptr, nullptr);
    shutDown();
    traceMan_.reset();
    RemoveTraceUiHooks();
    // Windows that outlive this one (or a later main window) must not reach the project it owns.
    if (ProgramProject() == Pro_.get()) SetProgramProject(nullptr);
    LevelPanelsDisplay() = nullptr;
    GetTraceUi().ShowMessage = nullptr;
    if (ZORMAT == this) ZORMAT = nullptr;
    SetProjectChangedHandler({});
}

void TZORMAT::status(std::string_view text) {
    if (statusHook_) statusHook_(text);
}

// ---- the window ---------------------------------------------------------------------------

void TZORMAT::buildWindow() {
    auto* central = new QWidget(this);
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(4, 4, 4, 4);

    pLeftArea = new QWidget(central);
    pLeftArea->setObjectName(QStringLiteral("pLeftArea"));
    auto* leftLayout = new QVBoxLayout(pLeftArea);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    Logo = new QLabel(pLeftArea);
    Logo->setObjectName(QStringLiteral("Logo"));
    Logo->setAlignment(Qt::AlignCenter);
    leftLayout->addWidget(Logo);
    row->addWidget(pLeftArea, 1);

    auto* right = new QWidget(central);
    pRightFull = right;
    right->setObjectName(QStringLiteral("pRightFull"));
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);

    buildGeneratorPanel(right);
    rightLayout->addWidget(pTonGenerator);

    // The meters and their number.
    pRightMiddle = new QWidget(right);
    pRightMiddle->setObjectName(QStringLiteral("pRightMiddle"));
    auto* middleLayout = new QVBoxLayout(pRightMiddle);
    middleLayout->setContentsMargins(0, 0, 0, 0);
    auto* meterRow = new QHBoxLayout;
    pLL = new TLevelBar(QStringLiteral("REF"), pRightMiddle);
    pLL->setObjectName(QStringLiteral("pLL"));
    pLR = new TLevelBar(QStringLiteral("MIC"), pRightMiddle);
    pLR->setObjectName(QStringLiteral("pLR"));
    connect(pLL, &TLevelBar::clicked, this, &TZORMAT::pLLClick);
    connect(pLR, &TLevelBar::clicked, this, &TZORMAT::pLRClick);
    LevelPanelsDisplay() = [this](const LevelPanels& p) { ShowLevelPanels(p); };
    meterRow->addWidget(pLL);
    meterRow->addWidget(pLR);
    middleLayout->addLayout(meterRow, 1);
    rightLayout->addWidget(pRightMiddle, 1);
    pRMS = new QLabel(QStringLiteral("---"), pRightMiddle);
    pRMS->setObjectName(QStringLiteral("pRMS"));
    pRMS->setAlignment(Qt::AlignCenter);
    QFont big = pRMS->font();
    big.setPointSize(big.pointSize() * 2);
    big.setBold(true);
    pRMS->setFont(big);
    // The level number's unit follows the meters' weighting.
    RMSlabel = new QLabel(QStringLiteral("dB"), pRightMiddle);
    RMSlabel->setObjectName(QStringLiteral("RMSlabel"));
    RMSlabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto* numberRow = new QHBoxLayout;
    numberRow->addStretch(1);
    numberRow->addWidget(pRMS);
    numberRow->addWidget(RMSlabel);
    numberRow->addStretch(1);
    middleLayout->addLayout(numberRow);

    pSnapOn = new QWidget(right);
    pSnapOn->setObjectName(QStringLiteral("pSnapOn"));
    pSnapOn->setLayout(new QVBoxLayout);
    pSnapOn->layout()->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(pSnapOn);
    row->addWidget(right);
    resize(900, 560);

    const MainBarActions actions = buildActions();

    // The window's body sits between the edge docks; the bars come from the toolbar library.
    auto* host = new QWidget(this);
    host->setObjectName(QStringLiteral("pHost"));
    bars_ = std::make_unique<TMainBars>(this, host, central, actions);
    setCentralWidget(host);
    // The clock beside the menu bar; "Set clock" in SETUP brings a hidden clock back.
    clock_ = new TClockBar(this, bars_->MasterDock(), GlobalSettings().Reg.Timinginfo);
    bars_->TBUhr = clock_->Toolbar();
    aSetClock = new QAction(this);
    aSetClock->setObjectName(QStringLiteral("aSetClock"));
    SetHelpContext(aSetClock, kClockHelpContext);
    connect(aSetClock, &QAction::triggered, this, &TZORMAT::aSetClockExecute);
    bars_->SMSetup->AddNew<TTBItem>()->SetAction(&MirrorOf(aSetClock));
    ilQuickTrace = std::make_unique<TTBCustomImageList>(16, 16);
    buildQuickTraceMenu();
    // The project is saved when the program has nothing else to do: half a second after a
    // change marked it, so a burst of changes is saved once; without changes nothing runs.
    projectSave_ = new QTimer(this);
    projectSave_->setSingleShot(true);
    projectSave_->setInterval(500);
    connect(projectSave_, &QTimer::timeout, this, &TZORMAT::SaveProjectOnIdle);
    SetProjectChangedHandler([this] {
        if (!projectSave_->isActive()) projectSave_->start();
    });
    if ((ProjectChanged() & 1u) != 0) projectSave_->start();

    LevelUpdate = new QTimer(this);
    LevelUpdate->setInterval(100);
    connect(LevelUpdate, &QTimer::timeout, this, &TZORMAT::LevelUpdateTimer);
    startTimer = new QTimer(this);
    startTimer->setObjectName(QStringLiteral("startTimer"));
    startTimer->setSingleShot(true);
    startTimer->setInterval(10);
    connect(startTimer, &QTimer::timeout, this, [this] { modes_->RunStartMode(); });

    messages_ = std::make_unique<platform::WidgetMessageTarget>(this, &TZORMAT::handleMessage);

    buildModeSwitcher();

    qApp->installEventFilter(this);
    meterBufA_.assign(TLevelMeter::kMaxBlock, 0.0);
    meterBufB_.assign(TLevelMeter::kMaxBlock, 0.0);
}

void TZORMAT::aSetClockExecute() {
    clock_->aSetClockExecute();
}

void TZORMAT::DockToolbars() {
    bars_->DockToolbars();
}

platform::WindowHandle TZORMAT::Handle() const {
    return messages_ ? messages_->handle() : platform::kNoWindow;
}

// ---- input ---------------------------------------------------------------------------------

bool TZORMAT::HandleHotKey(int key) {
    if (key != Qt::Key_Up && key != Qt::Key_Down && key != Qt::Key_G) return false;
    if (!HotKeysEnabled) return false;
    // Typed input belongs to a text, list or spin control that has the focus; a combo box takes
    // no keys, so the signal choice keeps the level keys.
    if (FocusTakesTypedInput()) return false;
    if (QApplication::activeModalWidget()) return false;
    if (key == Qt::Key_Up && seVol->value() < 0) seVol->setValue(seVol->value() + 1);
    if (key == Qt::Key_Down && seVol->value() >= -79) seVol->setValue(seVol->value() - 1);
    if (key == Qt::Key_G) pSoundstartClick();
    return true;
}

bool TZORMAT::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (f10Window_ && key->key() == Qt::Key_F10) {
            f10Pressed_ = true;
            return true;
        }
        // Alt and a letter of the menu bar's menus are the menu bar's (its filter comes later).
        if (bars_->MenuBarTakes(*key)) return QMainWindow::eventFilter(watched, event);
        if (routeKeyPress(watched, key)) return true;
    }
    // Qt would run a short-cut of this window before the key reached the window that has the
    // keyboard; a key that window's table uses is taken back as an ordinary key.
    if (event->type() == QEvent::ShortcutOverride && watched->isWidgetType() &&
        openWindowTakes(watched, *static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TZORMAT::EndSession() {
    endingSession_ = true;
    close();
}

void ProcessPendingEvents() {
    if (!DisplayLost()) QCoreApplication::processEvents();
}

void TZORMAT::EndWithoutDisplay() {
    endingSession_ = true;
    shutDown();
}

void TZORMAT::KeepStartSettingsWithoutDisplay() {
    if (settingsLoaded_) guarded("Save settings", [this] { startup_->ShutDown(); });
}

void TZORMAT::closeEvent(QCloseEvent* event) {
    if (!endingSession_ && !askYesNo(968, 967, "Quit Quorvel?", true)) {
        event->ignore();
        return;
    }
    // A help window left open would keep the program running without its main window, and the
    // settings unsaved until it is closed.
    HHCloseAll();
    event->accept();
}

} // namespace quorvel
