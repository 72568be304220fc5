#include "app/ui/main_window.h"

#include "app/audio_driver_control.h"
#include "app/generator_logic.h"
#include "app/program_start.h"
#include "app/quick_traces.h"
#include "app/settings_links.h"
#include "app/settings_pages.h"
#include "app/system_mixer.h"
#include "app/ui/about_box.h"
#include "app/ui/audio_commands.h"
#include "app/ui/level_bar.h"
#include "app/ui/main_toolbars.h"
#include "app/ui/mode_registration.h"
#include "app/window_fit.h"
#include "audio/asio_assign.h"
#include "audio/audio_control.h"
#include "audio/output_signal.h"
#include "audio/small_info_window.h"
#include "audio/ui/set_io_page.h"
#include "audio/ui/set_level_page.h"
#include "core/error_log.h"
#include "core/hot_keys.h"
#include "core/language_texts.h"
#include "core/mess_info.h"
#include "core/message_box.h"
#include "core/program_constants.h"
#include "core/ui/intro_form.h"
#include "core/ui/small_dialogs.h"
#include "dsp/biquad.h"
#include "dsp/coherence_thresholds.h"
#include "dsp/signal_generator.h"
#include "dsp/weighting_filter.h"
#include "graphics/ui/gdip_objects.h"
#include "mls/signal_settings.h"
#include "platform/audio/rtaudio_backend.h"
#include "platform/audio/virtual_device_settings.h"
#include "platform/audio/virtual_sound_card.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/qt/widget_message_target.h"
#include "platform/sync/critical_section.h"
#include "platform/sync/mutex.h"
#include "rta/ui/rta_open.h"
#include "toolbars/ui/tb_popup.h"
#include "toolbars/ui/tb_toolbar.h"
#include "traces/measurement_files.h"
#include "traces/mic_correction.h"
#include "traces/project.h"
#include "traces/trace_environment.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSocketNotifier>
#include <QSpinBox>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <chrono>
#include <filesystem>

namespace quorvel {

QPointer<TZORMAT> ZORMAT;

namespace {

// The status steps of the second half of the start-up, each followed by this pause.
constexpr int kStatusPause = 200;

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::unique_ptr<platform::AudioDevices> programDevices(const std::string& audioFile) {
    std::vector<std::unique_ptr<platform::AudioBackend>> backends;
    const platform::IniFile ini(audioFile);
    backends.push_back(
        std::make_unique<platform::VirtualSoundCard>(platform::LoadVirtualDeviceSettings(ini)));
    for (const char* api : {"pulse", "alsa"})
        if (auto backend = platform::RtAudioBackend::Create(api))
            backends.push_back(std::move(backend));
    return std::make_unique<platform::AudioDevices>(std::move(backends));
}

// A language text, or the English caption where the language has none.
std::string textOr(int id, const char* fallback) {
    return LanguageTextOr(id, fallback);
}

// A system-modal Yes/No question from the language texts, in English where the language has no
// question text; true for Yes.
bool askYesNo(int captionText, int questionText, const char* fallback, bool noIsDefault) {
    MessageBoxRequest box;
    box.caption = LanguageText(captionText);
    box.text = textOr(questionText, fallback);
    box.icon = MessageIcon::Question;
    box.buttons = MessageButtons::YesNo;
    box.secondButtonDefault = noIsDefault;
    box.systemModal = true;
    return ShowMessageBox(box) == MessageAnswer::Yes;
}

QString modeName(std::int32_t kind) {
    std::string text;
    OutputModeName(kind, false, text);
    if (text.empty()) {
        static const char* const kNames[] = {"MLS",    "Pink",     "Sine 1k", "Sine",    "Sweep",
                                             "",       "",         "",        "Pink LP", "Square",
                                             "Saw up", "Saw down", "Triangle"};
        if (kind >= 0 && kind < 13) text = kNames[kind];
    }
    return QString::fromStdString(text);
}

// Holds a mutex for a scope when it could be had in time.
class MutexHold {
public:
    MutexHold(platform::Mutex* m, platform::TimeoutMs wait)
        : m_(m), held_(m && platform::WaitForSingle(*m, wait).Acquired()) {}
    ~MutexHold() {
        if (held_) m_->Release();
    }
    MutexHold(const MutexHold&) = delete;
    MutexHold& operator=(const MutexHold&) = delete;
    bool held() const { return held_; }

private:
    platform::Mutex* m_;
    bool held_;
};

// Holds GeneratorLock for a scope. Without the program-wide objects (a window made without the
// constants module) there is no lock to take, and nothing else to guard against.
class GeneratorHold {
public:
    GeneratorHold() : lock_(GeneratorLock()) {
        if (lock_) lock_->Enter();
    }
    ~GeneratorHold() {
        if (lock_) lock_->Leave();
    }
    GeneratorHold(const GeneratorHold&) = delete;
    GeneratorHold& operator=(const GeneratorHold&) = delete;

private:
    platform::CriticalSection* lock_;
};

// Runs one shut-down step; a failure is logged and the next step runs all the same.
template <class Step>
void guarded(const char* what, Step&& step) {
    try {
        step();
    } catch (const std::exception& e) {
        ReportError(std::string(what) + ": " + e.what());
    } catch (...) {
        ReportError(what);
    }
}

} // namespace

void ProcessingSleep(int milliseconds) {
    if (milliseconds <= 0) return;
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
    // Where the user left the main toolbars.
    guarded("Main Toolbar Position restored", [this] { bars_->LoadLayout(); });

    SettingsEnvironment& env = options.settings.env;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        env.screenWidth = screen->size().width();
        env.screenHeight = screen->size().height();
    }
    if (!env.sleep) env.sleep = ProcessingSleep;
    if (!env.requestTerminate) env.requestTerminate = [this] { terminateRequested_ = true; };
    if (!env.currentPlacement)
        env.currentPlacement = [this] { return std::optional(CurrentPlacement()); };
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
    // The first box of the start-up releases the splash; the start-up's own message still
    // belongs to a start that began with it.
    if (!options.splashExists) options.splashExists = [shown = IntroExists()] { return shown; };
    statusHook_ = options.status;
    sleepHook_ = options.sleep;
    connectSettings(options.settings);

    // The output ring exists before the settings reach the generator.
    outputSignal_ = std::make_unique<Toutput>();
    SetOutputSignal(outputSignal_.get());
    if (!dBFilter()) {
        StartAudioControl();
        ownsAudioControl_ = true;
    }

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
    startup_ = std::make_unique<MainStartup>(std::move(options));
    const bool languageLoaded = startup_->Run();
    guarded("Set labels and strings", [this] { SetCaptions(); });
    if (languageLoaded) guarded("Hand the settings on", [this] { handSettingsOn(); });
    if (languageLoaded && !startup_->Settings().Allgemein.Kopfzeile)
        setWindowFlag(Qt::FramelessWindowHint, true);
    if (languageLoaded && !startup_->StartupAborted()) runMeasurementStartup();
    // The start-up is through: the status window and the splash go.
    startStatus_.reset();
    ReleaseIntro();

    if (FrontRequestDescriptor() >= 0) {
        frontRequests_ = new QSocketNotifier(FrontRequestDescriptor(), QSocketNotifier::Read, this);
        connect(frontRequests_, &QSocketNotifier::activated, this, &TZORMAT::onFrontRequest);
    }
}

TZORMAT::~TZORMAT() {
    shutDown();
    GetTraceUi().ShowMessage = nullptr;
    if (ZORMAT == this) ZORMAT = nullptr;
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
    Logo->setText(QStringLiteral("<h1>Quorvel</h1><p>dual-channel audio measurement</p>"));
    leftLayout->addWidget(Logo);
    row->addWidget(pLeftArea, 1);

    auto* right = new QWidget(central);
    pRightFull = right;
    right->setObjectName(QStringLiteral("pRightFull"));
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);

    pTonGenerator = new QWidget(right);
    pTonGenerator->setObjectName(QStringLiteral("pTonGenerator"));
    auto* genLayout = new QVBoxLayout(pTonGenerator);
    genLayout->setContentsMargins(0, 0, 0, 0);
    gbSignal = new QGroupBox(QStringLiteral("Generator"), pTonGenerator);
    auto* grid = new QVBoxLayout(gbSignal);

    cbOutMode = new QComboBox(gbSignal);
    cbOutMode->setObjectName(QStringLiteral("cbOutMode"));
    grid->addWidget(cbOutMode);

    auto* freqRow = new QHBoxLayout;
    seFrequenz = new QSpinBox(gbSignal);
    seFrequenz->setObjectName(QStringLiteral("seFrequenz"));
    seFrequenz->setRange(kMinGeneratorFrequency, kMaxGeneratorFrequency);
    seFrequenz->setValue(1000);
    seFrequenz->setSuffix(QStringLiteral(" Hz"));
    seFrequenz->setButtonSymbols(QAbstractSpinBox::NoButtons);
    sbFrequenzUp = new QToolButton(gbSignal);
    sbFrequenzUp->setArrowType(Qt::UpArrow);
    sbFrequenzDown = new QToolButton(gbSignal);
    sbFrequenzDown->setArrowType(Qt::DownArrow);
    // The preset popups are the toolbar library's popup menus, opened below their buttons.
    puFrequenz = new TTBPopupMenu(this);
    for (const FrequencyPreset& preset : kFrequencyPresets) {
        TTBCustomItem* item = puFrequenz->Items().AddNew<TTBItem>();
        item->SetCaption(preset.caption);
        item->SetName(preset.name);
        item->OnClick = [this, hz = preset.hz](TTBCustomItem&) { SetFrequency(hz); };
    }
    puFrequenz->OnPopup = [this](TTBPopupMenu&) { puFrequenzPopup(); };
    puFrequenzButton = new QToolButton(gbSignal);
    puFrequenzButton->setObjectName(QStringLiteral("puFrequenzButton"));
    puFrequenzButton->setText(QStringLiteral("…"));
    freqRow->addWidget(seFrequenz, 1);
    freqRow->addWidget(sbFrequenzUp);
    freqRow->addWidget(sbFrequenzDown);
    freqRow->addWidget(puFrequenzButton);
    grid->addLayout(freqRow);

    auto* volRow = new QHBoxLayout;
    lVol = new QLabel(QStringLiteral("Level"), gbSignal);
    volRow->addWidget(lVol);
    seVol = new QSpinBox(gbSignal);
    seVol->setObjectName(QStringLiteral("seVol"));
    seVol->setRange(kMinGeneratorLevel, kMaxGeneratorLevel);
    seVol->setValue(-33);
    seVol->setSuffix(QStringLiteral(" dB"));
    pNoise = new TTBPopupMenu(this);
    for (std::int32_t tag : kLevelPresets) {
        TTBCustomItem* item = pNoise->Items().AddNew<TTBItem>();
        item->SetCaption(std::to_string(tag));
        // N101 for -10 dB up to N601 for -60 dB.
        item->SetName("N" + std::to_string(-tag / 10) + "01");
        item->OnClick = [this, tag](TTBCustomItem&) { SetVolume(tag); };
    }
    pNoiseButton = new QToolButton(gbSignal);
    pNoiseButton->setObjectName(QStringLiteral("pNoiseButton"));
    pNoiseButton->setText(QStringLiteral("…"));
    volRow->addWidget(seVol, 1);
    volRow->addWidget(pNoiseButton);
    grid->addLayout(volRow);

    auto* startRow = new QHBoxLayout;
    sbSoundStart = new QToolButton(gbSignal);
    sbSoundStart->setObjectName(QStringLiteral("sbSoundStart"));
    sbSoundStart->setText(QStringLiteral("Start / Stop"));
    sbSoundStart->setCheckable(true);
    SpeedButton1 = new QToolButton(gbSignal);
    SpeedButton1->setText(QStringLiteral("SweepSet"));
    SpeedButton1->setVisible(false);
    startRow->addWidget(sbSoundStart, 1);
    startRow->addWidget(SpeedButton1);
    grid->addLayout(startRow);
    genLayout->addWidget(gbSignal);
    rightLayout->addWidget(pTonGenerator);
    // The ASIO assignment buttons (shown while an ASIO driver runs); their popup items join the
    // box's popup (buildSignalPopup).
    audioCommands_ = new TAudioCommands(*this, gbSignal);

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
    middleLayout->addWidget(pRMS);

    pSnapOn = new QWidget(right);
    pSnapOn->setObjectName(QStringLiteral("pSnapOn"));
    pSnapOn->setLayout(new QVBoxLayout);
    pSnapOn->layout()->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(pSnapOn);
    row->addWidget(right);
    resize(900, 560);

    connect(cbOutMode, &QComboBox::currentIndexChanged, this, &TZORMAT::cbOutModeChange);
    connect(seFrequenz, &QSpinBox::valueChanged, this, &TZORMAT::seFrequenzChange);
    connect(seVol, &QSpinBox::valueChanged, this, &TZORMAT::seVolChange);
    connect(sbFrequenzUp, &QToolButton::clicked, this, [this] { StepFrequency(true); });
    connect(sbFrequenzDown, &QToolButton::clicked, this, [this] { StepFrequency(false); });
    connect(sbSoundStart, &QToolButton::clicked, this, [this] { pSoundstartClick(); });
    auto popupBelow = [](TTBPopupMenu* menu, QToolButton* button) {
        const QPoint at = button->mapToGlobal(QPoint(0, button->height()));
        menu->Popup(at.x(), at.y());
    };
    connect(puFrequenzButton, &QToolButton::clicked, this,
            [this, popupBelow] { popupBelow(puFrequenz, puFrequenzButton); });
    connect(pNoiseButton, &QToolButton::clicked, this,
            [this, popupBelow] { popupBelow(pNoise, pNoiseButton); });
    buildSignalPopup();

    // The mode actions; the toolbars and menus that show them are placed by the toolbar library.
    auto modeAction = [this](const char* name, std::int32_t mode) {
        auto* a = new QAction(QString::fromLatin1(name), this);
        a->setObjectName(QString::fromLatin1(name));
        a->setCheckable(true);
        a->setEnabled(false);
        connect(a, &QAction::triggered, this, [this, mode] {
            modes_->RunModeAction(mode);
            // A click toggles a checkable action; only the open mode's stays checked.
            syncModeChecks();
        });
        addAction(a);
        return a;
    };
    aMLS = modeAction("aMLS", kModeMls);
    aFFT = modeAction("aFFT", kModeTransfer);
    aMAT = modeAction("aMAT", kModeAnalyser);
    aFeedback = modeAction("aFeedback", kModeFeedback);
    auto plainAction = [this](const char* name, const char* caption) {
        auto* a = new QAction(QString::fromLatin1(caption), this);
        a->setObjectName(QString::fromLatin1(name));
        addAction(a);
        return a;
    };
    auto openMixer = [this] {
        std::string message;
        if (!OpenSystemMixer(startup_->Settings().Audio.AudioMode == kAudioDriverAsio, message))
            ShowMessage(message);
    };
    mixerIn = plainAction("mixerIn", "Mixer &In");
    connect(mixerIn, &QAction::triggered, this, openMixer);
    MixerOut = plainAction("MixerOut", "Mixer &Out");
    connect(MixerOut, &QAction::triggered, this, openMixer);
    smExit = plainAction("smExit", "EXIT");
    connect(smExit, &QAction::triggered, this, &TZORMAT::smExitClick);
    // The settings pages; an entry shows once its page is registered.
    std::vector<QAction*> pages;
    for (const SettingsPageInfo& page : kSettingsPages) {
        QAction* a = plainAction(page.action.data(), page.fallback.data());
        a->setVisible(false);
        connect(a, &QAction::triggered, this, [this, id = page.id] { OpenSettingsPage(id); });
        pageActions_[page.id] = a;
        pages.push_back(a);
    }
    aSaveSetup = plainAction("aSaveSetup", "SAVE");
    aSaveSetup->setVisible(false);
    connect(aSaveSetup, &QAction::triggered, this, &TZORMAT::aSaveSetupExecute);
    About = plainAction("About", "&About");
    connect(About, &QAction::triggered, this, [this] {
        try {
            TfAbout about(this);
            about.exec();
        } catch (...) {
            ReportError("Show About");
        }
    });

    // The window's body sits between the edge docks; the bars come from the toolbar library.
    auto* host = new QWidget(this);
    host->setObjectName(QStringLiteral("pHost"));
    bars_ = std::make_unique<TMainBars>(this, host, central,
                                        MainBarActions{aMLS, aFFT, aMAT, aFeedback, mixerIn,
                                                       MixerOut, smExit, About, pages, aSaveSetup});
    setCentralWidget(host);

    LevelUpdate = new QTimer(this);
    LevelUpdate->setInterval(100);
    connect(LevelUpdate, &QTimer::timeout, this, &TZORMAT::LevelUpdateTimer);
    startTimer = new QTimer(this);
    startTimer->setSingleShot(true);
    startTimer->setInterval(10);
    connect(startTimer, &QTimer::timeout, this, [this] { modes_->RunStartMode(); });

    messages_ = std::make_unique<platform::WidgetMessageTarget>(this, &TZORMAT::handleMessage);

    ModeHooks hooks;
    hooks.processMessages = [](int ms) {
        QCoreApplication::processEvents();
        platform::ProcessMessages();
        if (ms > 0) ProcessingSleep(ms);
    };
    hooks.audioUsable = [] { return AudioIOUsable(); };
    hooks.openAudioSetup = [this] {
        if (!OpenSettingsPage(kAudioSettingsPage))
            ShowMessage("Audio is not usable: choose an audio device in the audio settings.");
    };
    hooks.askApplyChanges = [] {
        // Without the language's question the edits are not dropped unasked.
        return askYesNo(638, 639, "The settings on this page were changed. Apply them?", false);
    };
    hooks.openingPage = [this](std::int32_t page) { openingPage(page); };
    hooks.enterSettingsLayout = [this](std::int32_t page) {
        EnterSettingsLayout();
        if (page != kAudioSettingsPage) return;
        // The audio page works on the output: no table while it is open.
        MutexHold output(OutputMutex(), 4000);
        if (output.held())
            OutputSampleTable().clear();
        else
            ReportError("TO Start ZOR 2191");
    };
    hooks.pageClosed = [this](std::int32_t page) { pageClosed(page); };
    hooks.setChecked = [this](std::int32_t mode, bool checked) {
        if (QAction* a = ModeAction(mode)) a->setChecked(checked);
    };
    hooks.enableActions = [this](bool busy, const ModeActionsEnabled& e) {
        enableModeActions(busy, e);
    };
    hooks.armStartTimer = [this] { startTimer->start(); };
    hooks.resetLevelMeters = [this] { ResetLevelMeters(); };
    hooks.showLogo = [this](bool shown) { Logo->setVisible(shown); };
    hooks.dockToolbars = [this] { DockToolbars(); };
    hooks.closed = [this] {
        const std::string text = LanguageText(56);
        if (!text.empty()) smExit->setText(QString::fromStdString(text));
    };
    hooks.log = [](const std::string& line) { ReportError(line); };
    hooks.startUp = [this] { return startup_->Settings().Allgemein.StartUp; };
    hooks.enableOtherM = [this] { return startup_->Settings().Allgemein.EnableOtherM; };
    modes_ = std::make_unique<TModeSwitcher>(std::move(hooks));
    RegisterModeWindows(*this);
    registerAudioPages();

    qApp->installEventFilter(this);
    meterBufA_.assign(TLevelMeter::kMaxBlock, 0.0);
    meterBufB_.assign(TLevelMeter::kMaxBlock, 0.0);
}

QAction* TZORMAT::ModeAction(std::int32_t mode) const {
    switch (mode) {
    case kModeMls:
        return aMLS;
    case kModeAnalyser:
        return aMAT;
    case kModeFeedback:
        return aFeedback;
    case kModeTransfer:
        return aFFT;
    default:
        return nullptr;
    }
}

void TZORMAT::syncModeChecks() {
    const std::int32_t open = modes_->CurrentWindow();
    for (std::int32_t mode : {kModeMls, kModeAnalyser, kModeFeedback, kModeTransfer})
        ModeAction(mode)->setChecked(mode == open);
}

void TZORMAT::setModeHints() {
    // With both live and MLS measurements offered each action names its mode; otherwise every
    // action lists what the three modes are for.
    const bool both = aMAT->isEnabled() && aMLS->isEnabled();
    const std::string all =
        LanguageText(1206) + "\r" + LanguageText(1207) + "\r" + LanguageText(1208);
    struct Hint {
        std::int32_t mode;
        int text;
    };
    for (const Hint& h :
         {Hint{kModeAnalyser, 807}, Hint{kModeTransfer, 809}, Hint{kModeMls, 371}}) {
        if (!modes_->HasMode(h.mode)) continue;
        QString hint = QString::fromStdString(both ? LanguageText(h.text) : all);
        hint.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        ModeAction(h.mode)->setToolTip(hint);
    }
}

void TZORMAT::enableModeActions(bool busy, const ModeActionsEnabled& e) {
    // A mode whose window this program does not have yet cannot be chosen, and says so.
    auto enable = [&](QAction* a, std::int32_t mode, bool allowed) {
        const bool exists = modes_->HasMode(mode);
        a->setEnabled(!busy && allowed && exists);
        if (!exists) a->setToolTip(QString::fromStdString(textOr(1390, kModeMissingHint)));
    };
    enable(aMLS, kModeMls, e.mls);
    enable(aFFT, kModeTransfer, e.transfer);
    enable(aMAT, kModeAnalyser, e.analyser);
    enable(aFeedback, kModeFeedback, e.feedback);
    if (busy || !startup_) return;
    // The macro and time-window pages belong to the MLS measurements.
    for (std::int32_t page : {28, 29})
        pageActions_[page]->setEnabled(e.mls);
    // "EXIT" closes the open window, or the program where that window is the only one allowed.
    const std::int32_t open = modes_->CurrentWindow();
    const TGlobalSettings& s = startup_->Settings();
    const bool free = s.Allgemein.StartUp == 0 || s.Allgemein.EnableOtherM;
    const bool closesWindow = open > 0 && (free || (open != kModeMls && open != kModeAnalyser));
    const std::string text = LanguageText(closesWindow ? 977 : 56);
    if (!text.empty()) smExit->setText(QString::fromStdString(text));
}

// ---- settings pages ------------------------------------------------------------------------

// The audio settings page works on the layers of the running driver control; the level
// calibration page asks the generator for its reference tone through the window's messages.
void TZORMAT::registerAudioPages() {
    RegisterSettingsPage(kAudioSettingsPage, [this](QWidget* parent) {
        std::unique_ptr<TSettingsPage> page;
        if (!audio_) return page; // no driver control: the page cannot work, opening fails
        AudioPageContext context;
        context.settingsFile = audio_->SettingsFile();
        context.wave = &audio_->WaveLayer();
        context.direct = &audio_->DirectLayer();
        context.assignments = asioAssign_.get();
        context.mainWindow = Handle();
        return AudioSettingsPageFactory(context)(parent);
    });
    LevelPageContext level;
    level.mainWindow = Handle();
    level.referenceTone = [this] { SetOutputMode(kSignalSine1k, kGeneratorMlsOrder); };
    RegisterSettingsPage(kLevelCalibrationPage, LevelCalibrationPageFactory(level));
}

void TZORMAT::RegisterSettingsPage(std::int32_t page, SettingsPageFactory factory) {
    if (!IsSettingsPage(page) || !factory) return;
    modes_->RegisterMode(page, [this, page, factory = std::move(factory)] {
        return MakeSettingsPageWindow(factory, pLeftArea, page == kColourSettingsPage);
    });
    pageActions_[page]->setVisible(true);
    bars_->pagesSeparator->SetVisible(true);
}

QAction* TZORMAT::PageAction(std::int32_t page) const {
    const auto it = pageActions_.find(page);
    return it == pageActions_.end() ? nullptr : it->second;
}

bool TZORMAT::OpenSettingsPage(std::int32_t page) {
    const bool audio =
        page == kAudioSettingsPage && modes_->CurrentWindow() != page && modes_->HasMode(page);
    if (audio) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        QCoreApplication::processEvents();
    }
    const bool opened = modes_->OpenSettingsPage(page);
    if (audio) QApplication::restoreOverrideCursor();
    return opened;
}

void TZORMAT::openingPage(std::int32_t page) {
    // The calibration plays its reference tone through the signal choice; the user's signal
    // and its on/off state come back when the page closes.
    if (page == kLevelCalibrationPage && !signalBeforeCalibration_)
        signalBeforeCalibration_ = {CopySignalSettings().Kind, IsOutputMuted()};
    if (page != kAudioSettingsPage) return;
    // The audio page changes what the driver runs on: generator and driver stop first.
    ToggleGenerator(false);
    StopAudioDriver();
}

void TZORMAT::aSaveSetupExecute() {
    modes_->SaveAndCloseSettingsPage();
}

void TZORMAT::EnterSettingsLayout() {
    smExit->setText(QString::fromStdString(textOr(445, "EXIT")));
    HotKeysEnabled = false;
    pTonGenerator->hide();
    pRightMiddle->hide();
    SetupSaved = true;
    bars_->TBModulSelect->hide();
    bars_->SMSetup->SetVisible(false);
    aSaveSetup->setVisible(true);
    const TGlobalSettings& s = startup_->Settings();
    enableModeActions(true, ModeActionsFor(s.Allgemein.StartUp, s.Allgemein.EnableOtherM));
}

void TZORMAT::LeaveSettingsLayout() {
    pRightMiddle->show();
    pTonGenerator->show();
    aSaveSetup->setVisible(false);
    bars_->SMSetup->SetVisible(true);
    bars_->TBModulSelect->show();
    const TGlobalSettings& s = startup_->Settings();
    enableModeActions(false, ModeActionsFor(s.Allgemein.StartUp, s.Allgemein.EnableOtherM));
}

void TZORMAT::pageClosed(std::int32_t page) {
    LeaveSettingsLayout();
    if (page == kColourSettingsPage) ApplyColors();
    if (page == kOptionsSettingsPage) SetCaptions();
    if (page == kLevelCalibrationPage) {
        // The meter shows the new reference at once.
        ApplyMeterSettings();
        restoreSignalAfterCalibration();
    }
    if (page != kAudioSettingsPage) return;
    ApplyColors();
    ApplyMeterSettings();
    ResetLevelMeters();
    // A start held back since program start counts as no driver chosen until the page saves.
    const std::int32_t mode = startup_->Settings().AudioModeToStart();
    if (mode < kAudioDriverWave || mode > kAudioDriverAsio) {
        MessageBoxRequest box;
        box.text = LanguageText(911) + "\r" + LanguageText(912);
        if (box.text == "\r") box.text = "No audio driver is chosen: the program has no sound.";
        box.icon = MessageIcon::Warning;
        ShowMessageBox(box);
    }
    StartAudioDriver();
}

void TZORMAT::restoreSignalAfterCalibration() {
    if (!signalBeforeCalibration_) return;
    const auto [kind, muted] = *signalBeforeCalibration_;
    signalBeforeCalibration_.reset();
    // Silent while the signal changes back, so that the tone never turns into the user's signal
    // at full level unasked.
    ToggleGenerator(false);
    if (CopySignalSettings().Kind != kind) SetOutputMode(kind, kGeneratorMlsOrder);
    // Generator on or off as the user had it; posted, so that it comes after the page's own
    // mute and unmute requests.
    platform::PostMessage(Handle(), platform::WM_GENERATORCMD, muted ? 258 : 259, 0);
}

void TZORMAT::smExitClick() {
    try {
        const std::int32_t open = modes_->CurrentWindow();
        const TGlobalSettings& s = startup_->Settings();
        const bool free = s.Allgemein.StartUp == 0 || s.Allgemein.EnableOtherM;
        const bool endProgram =
            free ? open <= 0 : (open <= 0 || open == kModeMls || open == kModeAnalyser);
        if (endProgram)
            close();
        else
            modes_->CloseCurrentMode();
    } catch (...) {
        ReportError("smExit");
    }
    QCoreApplication::processEvents();
}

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
          Caption{MixerOut, 901, "Mixer &Out"}, Caption{aSaveSetup, 108, "SAVE"}})
        c.action->setText(QString::fromStdString(textOr(c.text, c.fallback)));
    for (const SettingsPageInfo& page : kSettingsPages)
        pageActions_[page.id]->setText(
            QString::fromStdString(textOr(page.captionText, page.fallback.data())));
    // The data page's entry has a hint of its own.
    pageActions_[24]->setToolTip(QString::fromStdString(textOr(111, "Data settings")));
    bars_->SMSetup->SetCaption(textOr(67, "SETUP"));
    bars_->smHelp->SetCaption(textOr(50, "HELP"));
    const std::string chevronHint = textOr(950, "More Buttons|");
    for (TTBToolbar* t : {bars_->tbSetupExitHelp, bars_->TBModulSelect})
        t->SetChevronHint(chevronHint);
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
    // The mode names of the output list may have changed with the language.
    if (startup_) FillOutputModeList();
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

        auto paint = [](QWidget* w, const QColor& background, const QColor& foreground) {
            QPalette p = w->palette();
            p.setColor(QPalette::Window, background);
            p.setColor(QPalette::WindowText, foreground);
            p.setColor(QPalette::ButtonText, foreground);
            w->setPalette(p);
            w->setAutoFillBackground(true);
        };
        auto paintEdit = [&](QWidget* w) {
            QPalette p = w->palette();
            p.setColor(QPalette::Base, editBack);
            p.setColor(QPalette::Text, editText);
            p.setColor(QPalette::Button, editBack);
            p.setColor(QPalette::ButtonText, editText);
            w->setPalette(p);
        };
        paint(this, back, text);
        for (QWidget* w : {pLeftArea, pRightFull, static_cast<QWidget*>(bars_->MasterDock()),
                           static_cast<QWidget*>(bars_->tbSetupExitHelp),
                           static_cast<QWidget*>(bars_->TBModulSelect)})
            paint(w, back, text);
        for (QWidget* w : std::initializer_list<QWidget*>{pRMS, gbSignal, lVol, pLL, pLR})
            paint(w, back, text);
        for (QWidget* w : std::initializer_list<QWidget*>{seVol, cbOutMode, seFrequenz})
            paintEdit(w);
        // The graph windows' shared pens, brushes and fonts follow the scheme.
        if (ZORGUI) RecolourSharedGdipObjects(*ZORGUI, font().family().toStdString());
        update();
    } catch (...) {
        ReportError("Error in recoloring");
    }
}

void TZORMAT::DockToolbars() {
    bars_->DockToolbars();
}

platform::WindowHandle TZORMAT::Handle() const {
    return messages_ ? messages_->handle() : platform::kNoWindow;
}

// ---- start-up ------------------------------------------------------------------------------

void TZORMAT::connectSettings(SettingsContext& context) {
    Pro_ = std::make_unique<TPro>();
    SettingsEnvironment& env = context.env;
    if (!env.loadProject)
        env.loadProject = [this](const std::string& file) { return Pro_->LoadFromFile(file); };
    if (!env.saveProject)
        env.saveProject = [this](const std::string& file) { return Pro_->SaveToFile(file); };
    if (!env.clearProject) env.clearProject = [this] { Pro_->Clear(); };
    if (!env.loadMicCorrection)
        env.loadMicCorrection = [this](const std::string& file) {
            return LoadProgramMicCorrection(file, startup_->Settings().Allgemein.SampleRate);
        };
}

void TZORMAT::handSettingsOn() {
    HandSettingsToTraces(startup_->Settings());
    HandOverlaySettings(startup_->Settings());
    // The stored switch of the microphone correction applies to the file loaded at start.
    ApplyMicCorrectionSwitch(startup_->Settings().Messung.UseMicCorr);
}

void TZORMAT::runMeasurementStartup() {
    TGlobalSettings& s = startup_->Settings();
    auto block = [this](int number, const char* text, auto&& steps) {
        status(text);
        try {
            steps();
        } catch (const std::exception& e) {
            ReportError("Main Start Part " + std::to_string(number) + ", " + text + " " + e.what());
        } catch (...) {
            ReportError("Main Start Part " + std::to_string(number) + ", " + text);
        }
    };
    block(6, "Init measurement objects", [&] {
        // The measurement signals as the user set them; a macro run saves them back.
        LoadMeasurementSignals(DataFile(kMainSettingsFileName));
        quickTraces_->Load(startup_->Context().dataDir);
        FillOutputModeList();
        ResetLevelMeters();
        status("Init ASIO Assign");
        asioAssign_ = std::make_unique<TASIOAssign>();
        asioAssign_->LoadFromFile(asioAssignFile());
    });
    block(8, "Set volume", [&] {
        {
            // The generator record as the settings keep it.
            const GeneratorHold lock;
            TSinus& g = SignalSettings();
            g.Kind = s.Sweep.Output;
            g.F1 = s.Sweep.Start;
            g.F2 = s.Sweep.Stop;
            g.DelayMs = s.Sweep.DelayMS;
            g.Period = s.Sweep.SizeTotal;
            g.Frequency = s.Audio.Frequenz;
            g.SampleRate = s.Allgemein.SampleRate;
            SetGeneratorDelay(g);
        }
        seVol->setValue(s.Audio.Volume);
        SetOutputLevelDb(seVol->value());
        seFrequenz->setValue(s.Audio.Frequenz);
    });
    block(10, "Press F10 to reset Audio Settings", [&] { offerAudioReset(); });
    block(11, "Start Audio I/O Drivers", [&] {
        {
            const GeneratorHold lock;
            SignalSettings().SampleRate = s.Allgemein.SampleRate;
        }
        outputSignal_->SetSignal(CopySignalSettings(), true);
        StartAudioDriver();
        // The measurement headers work at the program's rate from now on.
        const std::int32_t rate = s.Allgemein.SampleRate > 1000 ? s.Allgemein.SampleRate : 48000;
        CurrentMessInfo().SampleRate = rate;
        CurrentMessInfo().DataType = kDataEmpty;
        RTAMessInfo().SampleRate = rate;
    });
    block(11, "Load Overlay Trace from file", [&] {
        const std::string& file = s.Anzeige.OverlayName;
        TMessInfo& overlay = Overlay().OverlayInfo;
        // The overlay shows or not as the settings say, whatever its file says.
        const std::uint8_t shown = overlay.Shown;
        if (!file.empty() && platform::FileExists(file) && LoadOverlayFile(file)) {
            overlay.Shown = shown;
            startup_->MruLists().OverlayFiles.Add(file);
        } else {
            // A file that is missing now keeps its name for the next start.
            s.Anzeige.OverlayAn = false;
            overlay.Shown = 0;
            overlay.DataType = kDataEmpty;
        }
    });
    block(11, "Init IR Status", [&] { ApplyColors(); });
    block(15, "Init upper Menu Bar", [&] {
        enableModeActions(false, ModeActionsFor(s.Allgemein.StartUp, s.Allgemein.EnableOtherM));
        setModeHints();
        ApplyMeterSettings();
    });
    block(16, "Init coherence thresholds", [this] { CreateCor(startup_->Context().MainFile()); });
    block(16, "Init done. Enjoy Quorvel", [&] {
        startTimer->start();
        SetOutputMode(SignalSettings().Kind, kGeneratorMlsOrder);
    });
    ResetLevelMeters();
}

std::string TZORMAT::asioAssignFile() const {
    return platform::IncludeTrailingPathDelimiter(startup_->Context().dataDir) + "ASIOAssign.aad";
}

void TZORMAT::offerAudioReset() {
    TGlobalSettings& s = startup_->Settings();
    // About a second in which F10 asks for a start with the audio settings deleted.
    f10Window_ = true;
    f10Pressed_ = false;
    for (int pass = 0; pass < 100 && !f10Pressed_; ++pass) {
        QCoreApplication::processEvents();
        if (sleepHook_) sleepHook_(10);
    }
    f10Window_ = false;
    if (f10Pressed_) {
        status(textOr(1221, "Reset audio settings"));
        MessageBoxRequest box;
        box.caption = LanguageText(1221);
        box.text = LanguageText(1222) + "\r" + LanguageText(1223);
        box.icon = MessageIcon::Question;
        box.buttons = MessageButtons::YesNo;
        box.secondButtonDefault = true;
        box.systemModal = true;
        if (ShowMessageBox(box) == MessageAnswer::Yes) {
            std::error_code ignored;
            std::filesystem::remove(startup_->Context().AudioFile(), ignored);
            SafeAudioStart = true;
        }
    }
    if (s.Allgemein.SampleRate < 1000) SafeAudioStart = true;
    // No driver in this run; the configured one stays the user's choice.
    if (SafeAudioStart) s.AudioStartSuppressed = true;
}

// ---- generator -----------------------------------------------------------------------------

std::vector<std::int32_t> TZORMAT::OfferedKinds() const {
    std::vector<std::int32_t> kinds;
    for (int i = 0; i < cbOutMode->count(); ++i)
        kinds.push_back(cbOutMode->itemData(i).toInt());
    return kinds;
}

void TZORMAT::FillOutputModeList() {
    const QVariant before = cbOutMode->currentData();
    const QSignalBlocker block(cbOutMode);
    cbOutMode->clear();
    for (std::int32_t kind : OutputModeKinds(startup_->Settings().Output.ShowAllSignals))
        cbOutMode->addItem(modeName(kind), kind);
    const int index = before.isValid() ? cbOutMode->findData(before) : -1;
    cbOutMode->setCurrentIndex(index >= 0 ? index : 1);
}

void TZORMAT::BuildGeneratorSignal(std::int32_t order) {
    static platform::Mutex generatorMutex;
    MutexHold generator(&generatorMutex, 10000);
    if (!generator.held()) return;
    ToggleGenerator(false);
    const GeneratorHold lock;
    TSinus& signal = SignalSettings();
    signal.SampleRate = startup_->Settings().Allgemein.SampleRate;
    std::vector<double> table =
        BuildGeneratorTable(signal.Kind, order, signal.SampleRate, signal.Period);
    MutexHold output(OutputMutex(), 1000);
    if (!output.held()) return;
    OutputSampleTable() = std::move(table);
    SetOutputTablePos(0);
}

void TZORMAT::ToggleGenerator(bool on) {
    SetOutputMuted(!on);
    const QSignalBlocker block(sbSoundStart);
    sbSoundStart->setChecked(!IsOutputMuted());
}

void TZORMAT::SetOutputMode(std::int32_t kind, std::int32_t order) {
    const int selected = cbOutMode->currentIndex();
    if (selected < 0 || cbOutMode->itemData(selected).toInt() != kind) {
        int index = cbOutMode->findData(kind);
        if (index < 0) {
            kind = kSignalPinkMls;
            index = cbOutMode->findData(kind);
        }
        if (index < 0) return;
        const QSignalBlocker block(cbOutMode);
        cbOutMode->setCurrentIndex(index);
    }
    const bool wasMuted = IsOutputMuted();
    ToggleGenerator(false);
    std::string hint;
    OutputModeName(kind, true, hint);
    sbSoundStart->setToolTip(QString::fromStdString(hint));
    const bool freq = FrequencyEditShown(kind);
    {
        const GeneratorHold lock;
        TSinus& signal = SignalSettings();
        signal.Kind = kind;
        if (kind == kSignalSine1k) signal.Frequency = 1000;
        if (freq) signal.Frequency = seFrequenz->value();
    }
    seFrequenz->setEnabled(freq);
    for (QWidget* w : std::initializer_list<QWidget*>{seFrequenz, sbFrequenzUp, sbFrequenzDown,
                                                      puFrequenzButton})
        w->setVisible(freq);
    SpeedButton1->setVisible(kind == kSignalSweep);
    BuildGeneratorSignal(order);
    if (outputSignal_) outputSignal_->SetSignal(CopySignalSettings(), false);
    ResetGenerator(false);
    ToggleGenerator(!wasMuted);
}

void TZORMAT::cbOutModeChange() {
    const int index = cbOutMode->currentIndex();
    if (index < 0) return;
    const std::int32_t kind = cbOutMode->itemData(index).toInt();
    if (kind != CopySignalSettings().Kind || OutputSampleTable().empty())
        SetOutputMode(kind, kGeneratorMlsOrder);
}

void TZORMAT::seFrequenzChange() {
    {
        const GeneratorHold lock;
        SignalSettings().Frequency = seFrequenz->value();
    }
    if (outputSignal_) outputSignal_->SetSignal(CopySignalSettings(), false);
    if (startup_) startup_->Settings().Audio.Frequenz = seFrequenz->value();
}

void TZORMAT::seVolChange() {
    const int dB = seVol->value();
    if (dB < kMinGeneratorLevel || dB > kMaxGeneratorLevel) {
        ReportError("Invalid volume setting (0.. -80)");
        SetOutputLevelDb(kMinGeneratorLevel);
        return;
    }
    SetOutputLevelDb(dB);
    if (startup_) startup_->Settings().Audio.Volume = dB;
}

void TZORMAT::SetFrequency(int hz) {
    seFrequenz->setValue(hz);
}
void TZORMAT::SetVolume(int dB) {
    seVol->setValue(dB);
}

void TZORMAT::StepFrequency(bool up) {
    seFrequenz->setValue(FrequencyStep(up, seFrequenz->value(), RTAMessInfo().SampleRate));
}

void TZORMAT::puFrequenzPopup() {
    const std::int32_t rate = startup_->Settings().Allgemein.SampleRate;
    TTBCustomItem& items = puFrequenz->Items();
    for (int i = 0; i < items.Count(); ++i)
        items.Items(i)->SetVisible(rate >
                                   kFrequencyPresets[static_cast<std::size_t>(i)].shownAboveRate);
}

void TZORMAT::pSoundstartClick() {
    if (IsOutputMuted()) ResetGenerator(false);
    ToggleGenerator(IsOutputMuted());
}

// ---- audio and meters ----------------------------------------------------------------------

void TZORMAT::StartAudioDriver() {
    TGlobalSettings& s = startup_->Settings();
    if (s.AudioDriver >= 0) return;
    if (!audio_) {
        const std::string file = startup_->Context().AudioFile();
        platform::AudioDevices* devices = audioOptions_.devices;
        if (!devices) {
            ownDevices_ = programDevices(file);
            devices = ownDevices_.get();
        }
        audio_ = std::make_unique<TAudioDriverControl>(
            *devices, file, Handle(),
            audioOptions_.periodFrames > 0 ? audioOptions_.periodFrames
                                           : platform::WaveApi::kDefaultPeriodFrames);
    }
    audio_->SetAsioAssignments(asioAssign_.get());
    // A suppressed start (-1) leaves the configured driver as it is.
    const std::int32_t mode = s.AudioModeToStart();
    AudioStartOutcome outcome;
    if (mode >= 0)
        outcome = audio_->Start(mode, s.Allgemein.SampleRate);
    else
        SetAudioStartFailed(true);
    if (outcome.started) {
        s.Allgemein.SampleRate = outcome.sampleRate;
        s.AudioDriver = mode;
        BuildGeneratorSignal(kGeneratorMlsOrder);
        if (dBFilter()) dBFilter()->SetSampleRate(static_cast<std::uint32_t>(outcome.sampleRate));
        // The filter designer works at the driver's rate from now on.
        IIRSetSampleRate(outcome.sampleRate);
        watchdog_.Arm();
    } else {
        s.AudioDriver = -1;
        // Why there is no sound stays in the error log.
        if (mode >= 0 && !outcome.problem.empty()) ReportError("Audio start: " + outcome.problem);
        if (outcome.deviceMissing) {
            MessageBoxRequest box;
            box.caption = "Audio";
            box.text = outcome.problem + "\rUse the virtual sound card instead?";
            box.icon = MessageIcon::Warning;
            box.buttons = MessageButtons::YesNo;
            if (ShowMessageBox(box) == MessageAnswer::Yes) {
                audio_->ChooseVirtualCard();
                outcome = audio_->Start(mode, s.Allgemein.SampleRate);
                if (outcome.started) {
                    s.Allgemein.SampleRate = outcome.sampleRate;
                    s.AudioDriver = mode;
                    IIRSetSampleRate(outcome.sampleRate);
                    watchdog_.Arm();
                }
            }
        }
    }
    lastMeterNs_ = nowNs();
    meterRunning_ = true;
    ApplyMeterSettings();
    LevelUpdate->start();
    audioCommands_->DriverChanged();
}

void TZORMAT::StopAudioDriver() {
    meterRunning_ = false;
    LevelUpdate->stop();
    watchdog_.Disarm();
    if (audio_ && !audio_->Stop()) ReportError("Close Wave Driver");
    if (startup_) startup_->Settings().AudioDriver = -1;
    audioCommands_->DriverChanged();
}

void TZORMAT::RestartSilentDriver() {
    if (restarting_) return;
    if (modes_->InSection()) {
        // A mode switch runs: no restart in the middle of it, but the watchdog watches on, so a
        // driver still silent afterwards is restarted then.
        if (startup_->Settings().AudioDriver >= 0) watchdog_.Arm();
        return;
    }
    restarting_ = true;
    ++driverRestarts_;
    TGlobalSettings& s = startup_->Settings();
    const std::int32_t mode = s.AudioModeToStart();
    LevelUpdate->stop();
    watchdog_.Disarm();
    s.AudioDriver = -1;
    AudioStartOutcome outcome;
    if (audio_ && mode >= 0)
        outcome = audio_->Restart(mode, s.Allgemein.SampleRate,
                                  std::chrono::milliseconds(audioOptions_.restartTimeoutMs));
    if (outcome.started) {
        s.AudioDriver = mode;
        watchdog_.Arm();
    } else {
        MessageBoxRequest box;
        box.caption = "Audio";
        box.text = "The audio device stopped delivering samples and could not be started again." +
                   (outcome.problem.empty() ? std::string() : "\r" + outcome.problem) +
                   "\rUse the virtual sound card instead?";
        box.icon = MessageIcon::Warning;
        box.buttons = MessageButtons::YesNo;
        if (audio_ && mode >= 0 && ShowMessageBox(box) == MessageAnswer::Yes) {
            audio_->ChooseVirtualCard();
            outcome = audio_->Start(mode, s.Allgemein.SampleRate);
            if (outcome.started) {
                s.AudioDriver = mode;
                watchdog_.Arm();
            }
        }
    }
    lastMeterNs_ = nowNs();
    if (meterRunning_) LevelUpdate->start();
    audioCommands_->DriverChanged();
    restarting_ = false;
}

void TZORMAT::ApplyMeterSettings() {
    const TGlobalSettings& s = startup_->Settings();
    LevelMeterSettings m;
    m.RMSTimeMS = s.Anzeige.RMSTimeMS;
    m.FilterModeVU = s.Anzeige.FilterModeVU;
    m.ShowAbsVal = s.Anzeige.ShowAbsVal;
    m.PeakFallTime = s.Anzeige.PeakFallTime;
    m.RefDB = s.Anzeige.RefDB;
    meter_.ApplySettings(m, s.Allgemein.SampleRate);
}

void TZORMAT::ResetLevelMeters() {
    pLL->ResetElements();
    pLR->ResetElements();
}

QString TZORMAT::LevelText() const {
    return pRMS->text();
}

void TZORMAT::LevelUpdateTimer() {
    if (watchdog_.Tick()) platform::PostMessage(Handle(), platform::WM_AUDIOCMD, 28, 0);
    LevelUpdate->stop();
    try {
        const std::int32_t rate = startup_->Settings().Allgemein.SampleRate;
        const std::int64_t now = nowNs();
        const std::int32_t n = TLevelMeter::BlockLength((now - lastMeterNs_) * 1e-9, rate);
        lastMeterNs_ = now;
        std::int32_t lastPos = -1;
        if (rate >= 1 &&
            ReadInputBlock(meterBufA_.data(), meterBufB_.data(), n, 0, false, 0, false, lastPos)) {
            updateLevelDisplay(
                meter_.Process(meterBufA_.data(), meterBufB_.data(), n, rate, dBFilter()));
            pRMS->setText(QString::fromStdString(meter_.NumberText()));
        }
    } catch (...) {
        ReportError("STARTZOR Levelupdate");
        return;
    }
    if (meterRunning_) LevelUpdate->start();
}

void TZORMAT::updateLevelDisplay(const LevelReading& r) {
    if (!r.show) return;
    lastReading_ = r;
    pLL->SetLit(MeterElementsLit(r.rmsA, r.peakA));
    pLR->SetLit(MeterElementsLit(r.rmsB, r.peakB));
}

platform::MessageResult TZORMAT::handleMessage(platform::MessageId msg, platform::WParam wParam,
                                               platform::LParam lParam) {
    if (audio_ && audio_->HandleMessage(msg, wParam, lParam)) return 0;
    if (msg == platform::WM_AUDIOCMD) {
        audioCommands_->HandleAudioCommand(wParam);
        return 0;
    }
    if (msg == platform::WM_GENERATORCMD) {
        const bool muted = IsOutputMuted();
        if (wParam == 256 && !muted) SetOutputMuted(true);
        if (wParam == 257 && muted) SetOutputMuted(false);
        if (wParam == 258 && !muted) ToggleGenerator(false);
        if (wParam == 259 && muted) ToggleGenerator(true);
    }
    return 0;
}

// ---- input ---------------------------------------------------------------------------------

bool TZORMAT::HandleHotKey(int key) {
    if (key != Qt::Key_Up && key != Qt::Key_Down && key != Qt::Key_G) return false;
    if (!HotKeysEnabled) return false;
    const QWidget* focus = QApplication::focusWidget();
    // Typed input belongs to a text, list or spin control that has the focus; a combo box takes
    // no keys, so the signal choice keeps the level keys.
    if (focus &&
        (qobject_cast<const QLineEdit*>(focus) || qobject_cast<const QAbstractSpinBox*>(focus) ||
         qobject_cast<const QTextEdit*>(focus) || qobject_cast<const QPlainTextEdit*>(focus) ||
         qobject_cast<const QAbstractItemView*>(focus)))
        return false;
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
        const QWidget* w = static_cast<QWidget*>(watched);
        if (w->window() == this && !key->isAutoRepeat() && key->modifiers() == Qt::NoModifier &&
            HandleHotKey(key->key()))
            return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TZORMAT::closeEvent(QCloseEvent* event) {
    if (askYesNo(968, 967, "Quit Quorvel?", true))
        event->accept();
    else
        event->ignore();
}

// ---- shut-down -----------------------------------------------------------------------------

void TZORMAT::shutDown() {
    if (shutDown_) return;
    shutDown_ = true;
    qApp->removeEventFilter(this);
    // The progress window of the shut-down; every step below runs whatever failed before it.
    std::unique_ptr<TFortschritt> progressWindow;
    guarded("Show the shut-down progress", [&] {
        progressWindow = std::make_unique<TFortschritt>();
        progressWindow->SetCaption(QString::fromLatin1(
            kApplicationTitle.data(), static_cast<qsizetype>(kApplicationTitle.size())));
        progressWindow->SetMaximum(100);
        progressWindow->show();
    });
    auto progress = [&](int value) {
        shutdownProgress_ = value;
        if (progressWindow) progressWindow->SetPosition(value);
        QCoreApplication::processEvents();
    };
    progress(2);
    guarded("Close current mode", [this] {
        startTimer->stop();
        modes_->CloseCurrentMode();
    });
    progress(10);
    guarded("Save the main toolbar layout", [this] { bars_->SaveLayout(); });
    progress(20);
    progress(40);
    guarded("Calling End Wave Driver from Formdestroy", [this] {
        StopAudioDriver();
        audio_.reset();
        ownDevices_.reset();
    });
    guarded("Save the ASIO assignments", [this] {
        if (asioAssign_) asioAssign_->SaveToFile(asioAssignFile());
    });
    progress(50);
    guarded("Switch the generator off", [&] {
        MutexHold output(OutputMutex(), 2000);
        if (!output.held()) {
            ReportError("TO Start ZOR 1722");
            return;
        }
        SetOutputMuted(true);
        progress(60);
        OutputSampleTable().clear();
        progress(65);
    });
    guarded("Keep the generator settings",
            [this] { startup_->Settings().Sweep.Output = CopySignalSettings().Kind; });
    progress(70);
    guarded("Keep the overlay", [this] {
        if (!startup_->StartupAborted()) TakeOverlaySettings(startup_->Settings());
    });
    // Saved whatever failed before; an aborted start-up leaves the settings file alone.
    guarded("Save settings", [this] { startup_->ShutDown(); });
    // After the settings: the table stores its choice into the same file.
    guarded("Free the coherence thresholds", [] { FreeCor(); });
    // The next start looks like this one, also when the scheme was never saved as a preset.
    guarded("Keep the colour scheme", [this] {
        if (!startup_->StartupAborted() && ZORGUI) ZORGUI->KeepLiveSchemeAsPreset();
    });
    progress(77);
    guarded("Free the output", [this] {
        SetOutputSignal(nullptr);
        outputSignal_.reset();
        if (ownsAudioControl_) ShutdownAudioControl();
    });
    progress(85);
    // The quick traces, also after a failed step before.
    guarded("Save the quick traces", [&] {
        if (!startup_->StartupAborted())
            quickTraces_->SaveAndFree(startup_->Context().dataDir, progress);
    });
    progress(100);
    guarded("Release the window handle", [this] {
        if (messages_) messages_->release();
    });
    progressWindow.reset();
}

namespace {

QRect toQRect(const ScreenRect& r) {
    return QRect(r.left, r.top, r.Width(), r.Height());
}

ScreenRect toScreenRect(const QRect& r) {
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

} // namespace

void TZORMAT::ShowAsPlaced() {
    const TWindowPlacement& p = startup_->Settings().MainPlacement;
    // The stored rectangle includes the frame; it goes inside the available area of the screen
    // it lies on, so that neither frame nor bottom row is cut off.
    const QRect stored(p.left, p.top, p.right - p.left, p.bottom - p.top);
    const QScreen* screen = QGuiApplication::screenAt(stored.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect frame = screen ? toQRect(FitIntoArea({p.left, p.top, p.right, p.bottom},
                                                     toScreenRect(screen->availableGeometry())))
                               : stored;
    if (frame.isValid()) setGeometry(frame.marginsRemoved(frameMargins_));
    switch (p.showCmd) {
    case kShowMaximized:
        showMaximized();
        break;
    case 2:
        showMinimized();
        break;
    default:
        showNormal();
        placeFrame(frame);
        break;
    }
}

void TZORMAT::placeFrame(const QRect& frame) {
    if (!frame.isValid() || !windowHandle()) return;
    // The window manager tells the frame's size once the window is on the screen.
    QElapsedTimer waited;
    waited.start();
    while (windowHandle()->frameMargins().isNull() && waited.elapsed() < kFrameWaitMs &&
           !windowFlags().testFlag(Qt::FramelessWindowHint) &&
           QGuiApplication::platformName() == QLatin1String("xcb"))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    frameMargins_ = windowHandle()->frameMargins();
    setGeometry(frame.marginsRemoved(frameMargins_));
}

void TZORMAT::BringToFront() {
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

TWindowPlacement TZORMAT::CurrentPlacement() const {
    TWindowPlacement p;
    // What was shown, frame included, so that the next start shows the same.
    const QMargins shownMargins = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    const QMargins margins = shownMargins.isNull() ? frameMargins_ : shownMargins;
    const QRect normal =
        isMaximized() || isMinimized() || !isVisible()
            ? (normalGeometry().isValid() ? normalGeometry() : geometry()).marginsAdded(margins)
            : frameGeometry();
    p.left = normal.left();
    p.top = normal.top();
    p.right = normal.left() + normal.width();
    p.bottom = normal.top() + normal.height();
    p.showCmd = isMaximized() ? kShowMaximized : isMinimized() ? 2u : kShowNormal;
    return p;
}

void TZORMAT::onFrontRequest() {
    if (TakeFrontRequests() > 0) BringToFront();
}

} // namespace quorvel
