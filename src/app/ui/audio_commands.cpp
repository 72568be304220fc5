/*
 * Connects the audio drivers with the main window: it builds the controls for ASIO channel
 * assignments, carries out numbered audio commands and describes the driver in use. The numbered
 * buttons, the popup entry and the keyboard action all lead to SelectAsioAssignment, which
 * switches the driver first and then deals with the live analyser's delay. The buttons' bindings
 * are kept directly in the settings as assignment indices, with a negative value for an unbound
 * button. After a driver starts or stops, DriverChanged must run to bring the controls into line.
 */
#include "app/ui/audio_commands.h"

#include "app/audio_driver_control.h"
#include "app/settings_pages.h"
#include "app/ui/main_window.h"
#include "audio/asio_assign.h"
#include "audio/asio_driver.h"
#include "audio/audio_control.h"
#include "audio/direct_driver.h"
#include "audio/ui/asio_setup_dialog.h"
#include "audio/wave_driver.h"
#include "core/error_log.h"
#include "core/hot_keys.h"
#include "core/language_texts.h"
#include "core/mess_info.h"
#include "core/message_box.h"
#include "platform/number_format.h"
#include "rta/ui/rta_open.h"
#include "toolbars/tb_item.h"

#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLayout>
#include <QToolButton>

#include <algorithm>

namespace quorvel {

namespace {

constexpr const char* kTrademark =
    "ASIO is a trademark and software of Steinberg Media Technologies GmbH";

std::string textOr(int id, const char* fallback) {
    const std::string text = LanguageText(id);
    return text.empty() ? std::string(fallback) : text;
}

QString qtext(int id, const char* fallback) {
    return QString::fromStdString(textOr(id, fallback));
}

// The language's question with the delay put in where it has "%.2f" (the text comes from a file:
// it is never used as a format string).
std::string delayQuestion(double ms) {
    // A delay of 12.5 ms becomes "12.50" and replaces the four characters of the marker. A
    // translation without the marker gets the number at its end, so the user sees it either way.
    std::string text =
        textOr(1122, "Take over the delay of this channel assignment (%.2f ms) into the live "
                     "analyser?");
    const std::string number = platform::FloatToStrF(ms, platform::FloatFormat::Fixed, 15, 2);
    const std::size_t at = text.find("%.2f");
    if (at == std::string::npos) return text + " " + number;
    return text.replace(at, 4, number);
}

} // namespace

// This object and the two actions belong to the main window, while the button row belongs to the
// generator box. The row is built hidden and with its buttons disabled, because no driver has been
// looked at yet; DriverChanged and UpdateAssignButtons change that later.
TAudioCommands::TAudioCommands(TZORMAT& main, QWidget* generatorBox) : QObject(&main), main_(main) {
    pAssign = new QWidget(generatorBox);
    pAssign->setObjectName(QStringLiteral("pAssign"));
    auto* row = new QHBoxLayout(pAssign);
    row->setContentsMargins(0, 0, 0, 0);
    group_ = new QButtonGroup(pAssign);
    // Exclusive means that checking one button releases the others, so at most one appears
    // pressed.
    group_->setExclusive(true);
    for (int k = 0; k < 4; ++k) {
        auto* button = new QToolButton(pAssign);
        button->setObjectName(QStringLiteral("aaP%1").arg(k + 1));
        button->setText(QString::number(k + 1));
        button->setCheckable(true);
        button->setEnabled(false);
        // The ids run from 1 to 4, matching the captions; aaP1Click subtracts 1 to reach the
        // binding.
        group_->addButton(button, k + 1);
        row->addWidget(button, 1);
        aaP[static_cast<std::size_t>(k)] = button;
    }
    // The signal comes from clicks and not from setChecked, so UpdateAssignButtons can press a
    // button without selecting its assignment again.
    connect(group_, &QButtonGroup::idClicked, this, [this](int tag) { aaP1Click(tag); });
    if (generatorBox && generatorBox->layout()) generatorBox->layout()->addWidget(pAssign);
    pAssign->hide();

    aSASS = new QAction(&main);
    aSASS->setObjectName(QStringLiteral("aSASS"));
    aSASS->setEnabled(false);
    connect(aSASS, &QAction::triggered, this, [this] { aSASSExecute(); });
    main.addAction(aSASS);
    // Backspace reaches it through the main window's key handling.

    aAudioInfo = new QAction(&main);
    aAudioInfo->setObjectName(QStringLiteral("aAudioInfo"));
    aAudioInfo->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_D));
    connect(aAudioInfo, &QAction::triggered, this, [this] {
        // The shortcut stays registered while a settings page is open, so the check has to be made
        // when it fires.
        if (!IsSettingsPage(main_.CurrentWindow())) ShowAudioInfo();
    });
    main.addAction(aAudioInfo);
    SetCaptions();
}

TAudioCommands::~TAudioCommands() = default;

// Runs from the constructor before AddPopupItems has created the popup entries, hence the null
// checks; it can be called again to apply another language.
void TAudioCommands::SetCaptions() {
    aSASS->setText(qtext(1007, "ASIO channel assignment"));
    aAudioInfo->setText(qtext(783, "Audio driver information"));
    if (asioSelect) asioSelect->SetCaption(textOr(1007, "ASIO channel assignment"));
    if (AssignButtons) AssignButtons->SetCaption(textOr(1304, "Assignment buttons"));
    // The buttons' hints are language texts too; they show while an ASIO driver runs.
    if (asioReady()) UpdateAssignButtons();
}

void TAudioCommands::AddPopupItems(TTBCustomItem& popup) {
    popup.AddNew<TTBSeparatorItem>();
    asioSelect = popup.AddNew<TTBItem>();
    asioSelect->SetName("asioSelect");
    asioSelect->SetEnabled(false);
    asioSelect->OnClick = [this](TTBCustomItem&) { sBAAClick(); };
    AssignButtons = popup.AddNew<TTBItem>();
    AssignButtons->SetName("AssignButtons");
    AssignButtons->SetEnabled(false);
    AssignButtons->OnClick = [this](TTBCustomItem&) { AssignButtonsClick(); };
    // The new entries have no captions yet, and the constructor's call came too early for them.
    SetCaptions();
}

bool TAudioCommands::asioReady() const {
    // The order matters: the driver control must exist before it is asked for its ASIO driver. A
    // running driver alone is not enough, as the assignment table is needed as well.
    return main_.Audio() && main_.Audio()->AsioIO() && main_.AsioAssignments();
}

std::array<std::int32_t, 4>& TAudioCommands::bindings() {
    // This is a reference into the settings and not a copy, so writing through it changes the
    // setting itself.
    return main_.Startup().Settings().ASIO.Taste;
}

// ---- WM_AUDIOCMD ---------------------------------------------------------------------------

void TAudioCommands::HandleAudioCommand(platform::WParam code) {
    // A failing command is logged together with its code and ends here, instead of carrying the
    // exception into the code that delivers the command.
    try {
        switch (code) {
        case kAudioCmdSetup:
            main_.OpenSettingsPage(kAudioSettingsPage);
            break;
        case kAudioCmdRestart:
            // The audio page owns the devices while it is open, and starts audio when it closes.
            if (main_.Modes().InSection() || main_.CurrentWindow() == kAudioSettingsPage) break;
            // The running driver is stopped first, so that the start does not meet devices still
            // held by it.
            main_.StopAudioDriver();
            main_.StartAudioDriver();
            break;
        case kAudioCmdTransfer:
            // Going through the action keeps its enabled state in force: triggering a disabled
            // action does nothing.
            if (QAction* fft = main_.ModeAction(kModeTransfer)) fft->trigger();
            break;
        case kAudioHeartbeat:
            main_.Watchdog().Feed();
            break;
        case kAudioCmdSilent:
            main_.RestartSilentDriver();
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        ReportError("Audio command " + std::to_string(code) + ": " + e.what());
    }
}

// ---- driver start and stop -----------------------------------------------------------------

void TAudioCommands::DriverChanged() {
    // One test governs the popup entry, the keyboard action and the visibility of the button row,
    // so they appear and vanish together. The popup entry may not exist yet at this point.
    const bool asio = asioReady();
    if (asioSelect) asioSelect->SetEnabled(asio);
    aSASS->setEnabled(asio);
    pAssign->setVisible(asio);
    if (asio) UpdateAssignButtons();
}

// Applies a stricter test than DriverChanged: choosing needs more than one assignment for the
// current driver, since a single one leaves nothing to pick. Binding buttons is offered with any
// number.
void TAudioCommands::pSigGenPopup() {
    TAudioDriverControl* audio = main_.Audio();
    TASIOAssign* table = main_.AsioAssignments();
    const bool both = audio && audio->AsioIO() && table;
    if (asioSelect)
        asioSelect->SetEnabled(
            both && table->CountForDevice(audio->AsioIO()->CurrentDriverNameChecked()) > 1);
    if (AssignButtons) AssignButtons->SetEnabled(both);
}

// ---- assignments ---------------------------------------------------------------------------

void TAudioCommands::SelectAsioAssignment(std::int32_t index) {
    TAudioDriverControl* audio = main_.Audio();
    // If the driver control refuses the index, everything after this is skipped and the analyser
    // keeps its delay.
    if (!audio || !audio->AsioIO() || !audio->SelectAsioAssignment(index)) return;
    // The delay concerns the live analyser only, so in another window the switch of the assignment
    // is all that happens.
    if (main_.CurrentWindow() != kModeAnalyser) return;
    QWidget* rta = FindLiveAnalyser(main_.LeftArea());
    TASIOAssign* table = main_.AsioAssignments();
    if (!rta || !table) return;
    const std::int32_t delay = table->GetDelay(index);
    // Mode 1 takes the delay over without asking, mode 2 asks first and only if the value differs,
    // and any other mode leaves the analyser alone.
    const std::int32_t mode = audio->AsioIO()->GetDelayMode();
    if (mode == 1) {
        ShowLiveAnalyserDelay(rta, delay);
    } else if (mode == 2 && delay != LiveAnalyserDelay(rta)) {
        MessageBoxRequest box;
        box.caption = table->GetName(index);
        // The delay is counted in samples: 480 at 48000 per second give 10 ms. The lower limit of
        // 1 prevents a division by zero while no sample rate is set.
        box.text = delayQuestion(1000.0 * delay / std::max(RTAMessInfo().SampleRate, 1));
        box.icon = MessageIcon::Question;
        box.buttons = MessageButtons::YesNo;
        box.systemModal = true;
        if (ShowMessageBox(box) == MessageAnswer::Yes) ShowLiveAnalyserDelay(rta, delay);
    }
}

void TAudioCommands::aaP1Click(int tag) {
    TASIOAssign* table = main_.AsioAssignments();
    if (!table || tag < 1 || tag > 4) return;
    std::int32_t& b = bindings()[static_cast<std::size_t>(tag - 1)];
    // An unbound button has nothing to select; a negative value must not get past here, as it
    // would pass the comparison with the count.
    if (b < 0) return;
    if (b < table->Count()) {
        const TAudioDriverControl* audio = main_.Audio();
        // Clicking the assignment already active does nothing, which also spares the user the
        // delay question.
        if (audio && b != audio->ActiveAssignment()) SelectAsioAssignment(b);
    } else {
        // The assignment it was bound to is gone.
        b = -1;
        UpdateAssignButtons();
    }
}

// Recomputes the four buttons from the bindings, the table and the active assignment. It has to
// follow any change to one of these, or a button could offer an assignment that no longer exists.
void TAudioCommands::UpdateAssignButtons() {
    const TASIOAssign* table = main_.AsioAssignments();
    // Without a table the count is 0, so no button is usable and the table is not touched in the
    // loop.
    const std::int32_t n = table ? table->Count() : 0;
    const std::int32_t active = main_.Audio() ? main_.Audio()->ActiveAssignment() : -1;
    const std::array<std::int32_t, 4>& bound = bindings();
    bool downSet = false;
    for (std::size_t k = 0; k < aaP.size(); ++k) {
        const std::int32_t b = bound[k];
        const bool usable = b >= 0 && b < n;
        aaP[k]->setEnabled(usable);
        aaP[k]->setToolTip(usable ? QString::fromStdString(table->GetName(b))
                                  : qtext(1305, "No channel assignment on this button"));
        // Two buttons may be bound to the same assignment. Only the first is pressed, because
        // checking the second would release it in the exclusive group. The test for active >= 0 is
        // needed because an unbound button and a missing active assignment can both be -1.
        if (!downSet && b == active && active >= 0) {
            aaP[k]->setChecked(true);
            downSet = true;
        }
    }
}

void TAudioCommands::AssignButtonsClick() {
    TAudioDriverControl* audio = main_.Audio();
    if (!audio || !audio->AsioIO() || !main_.AsioAssignments()) return;
    try {
        // Created before the dialog and therefore destroyed after it, also when an exception
        // leaves the block.
        const HotKeysOff off;
        TaatoButton dialog(main_.AsioAssignments(), audio->AsioIO(), bindings(), &main_);
        if (dialog.exec() == QDialog::Accepted) {
            const std::array<std::int32_t, 4> chosen = dialog.Bindings();
            // The dialog marks an empty choice with its own value, which is turned into the -1
            // that the other methods take as unbound. After a cancel the settings stay untouched.
            for (std::size_t k = 0; k < chosen.size(); ++k)
                bindings()[k] = chosen[k] == TaatoButton::kNone ? -1 : chosen[k];
            UpdateAssignButtons();
        }
    } catch (const std::exception& e) {
        ReportError(std::string("Assign Buttons: ") + e.what());
    }
}

void TAudioCommands::sBAAClick() {
    TAudioDriverControl* audio = main_.Audio();
    TASIOAssign* table = main_.AsioAssignments();
    if (!audio || !audio->AsioIO() || !table) return;
    try {
        const HotKeysOff off;
        TAARecall dialog(table, audio->AsioIO(), main_.Startup().Settings().Allgemein.SampleRate,
                         &main_);
        dialog.setWindowTitle(qtext(1007, "ASIO channel assignment"));
        const std::int32_t active = audio->ActiveAssignment();
        dialog.ShowAssignment(active);
        // The list holds the driver's assignments only: the active one is found by its object.
        const int entry = dialog.cbNeu->findData(active);
        // An active assignment missing from the list falls back to the first entry. Each entry
        // carries its table index as data, since its row in the list can differ from that index.
        dialog.cbNeu->setCurrentIndex(entry >= 0 ? entry : 0);
        // setCurrentIndex sends no signal when the entry is already the current one; the direct
        // call makes cbNeuChange run in that case too.
        dialog.cbNeuChange();
        // An empty list has a current index of -1, so accepting it selects nothing.
        if (dialog.exec() == QDialog::Accepted && dialog.cbNeu->currentIndex() >= 0)
            SelectAsioAssignment(dialog.cbNeu->currentData().toInt());
        UpdateAssignButtons();
    } catch (const std::exception& e) {
        ReportError(std::string("Asio Select: ") + e.what());
    }
}

// A shorter way to the same choice as sBAAClick: it fills the list itself and leaves out what the
// driver cannot use at the moment.
void TAudioCommands::aSASSExecute() {
    TAudioDriverControl* audio = main_.Audio();
    TASIOAssign* table = main_.AsioAssignments();
    if (!audio || !audio->AsioIO() || !table) return;
    try {
        const HotKeysOff off;
        TASIOIO& driver = *audio->AsioIO();
        TTSASS dialog(&main_);
        dialog.setWindowTitle(qtext(1007, "ASIO channel assignment"));
        const std::string device = driver.DriverName(driver.GetDriverIndex()).substr(0, 80);
        // Channels count from 0, so with two outputs the channels 0 and 1 pass the test below and
        // 2 does not. The output count depends on the channel mode in use.
        const std::int32_t outputs = driver.OutputChannelCount(driver.GetOutputChannelMode());
        // Only what the running driver can play: its own assignments on channels it has.
        for (std::int32_t i = 0; i < table->Count(); ++i)
            if (table->GetMicChannel(i) < driver.InputChannelCount() &&
                table->GetRefChannel(i) < driver.InputChannelCount() &&
                table->GetOutChannel(i) < outputs && table->MatchesDevice(i, device))
                dialog.cbASS->addItem(QString::fromStdString(table->GetName(i)), i);
        // The list skips unsuitable assignments, so rows and table indices drift apart: if index 0
        // is left out, index 1 stands in row 0. The lookup therefore goes by the stored data.
        const int entry = dialog.cbASS->findData(audio->ActiveAssignment());
        dialog.cbASS->setCurrentIndex(entry >= 0 ? entry : 0);
        if (dialog.exec() == QDialog::Accepted && dialog.cbASS->currentIndex() >= 0)
            SelectAsioAssignment(dialog.cbASS->currentData().toInt());
        UpdateAssignButtons();
    } catch (const std::exception& e) {
        ReportError(std::string("Small ASIO Select: ") + e.what());
    }
}

// ---- driver description --------------------------------------------------------------------

std::string TAudioCommands::AudioInfoText() const {
    const TAudioDriverControl* audio = main_.Audio();
    std::string text;
    // The settings choose which driver is asked, but only an existing one gives a text. If the
    // chosen driver is absent, the text stays empty and the message that none is running is
    // returned, without the trademark line.
    switch (main_.Startup().Settings().Audio.AudioMode) {
    case kAudioDriverWave:
        if (audio && audio->WaveIO()) text = audio->WaveIO()->DescribeSettings(true);
        break;
    case kAudioDriverDirect:
        if (audio && audio->DirectIO()) text = audio->DirectIO()->DescribeSettings(true);
        break;
    case kAudioDriverAsio:
        if (audio && audio->AsioIO()) text = audio->AsioIO()->DescribeSettings(true);
        break;
    default:
        break;
    }
    if (text.empty()) return textOr(1253, "No audio driver is running.");
    return text + "\r\r" + kTrademark;
}

void TAudioCommands::ShowAudioInfo() {
    MessageBoxRequest box;
    box.caption = textOr(783, "Audio driver information");
    box.text = AudioInfoText();
    box.systemModal = true;
    ShowMessageBox(box);
}

} // namespace quorvel
