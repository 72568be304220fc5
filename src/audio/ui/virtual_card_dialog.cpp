/*
 * Lets the user edit the settings of a virtual sound card and passes them on after OK. The
 * callback that InstallVirtualCardPanel registers takes the card's current settings, fills the
 * dialog through Load, runs it modally and reads the result back through Settings. The dialog
 * itself changes neither the card nor the file; both are updated by the callback. Load has to come
 * before Settings, because the loaded structure is the base on which the control values are laid.
 */
#include "audio/ui/virtual_card_dialog.h"

#include "audio/ui/audio_setup_dialogs.h"
#include "core/error_log.h"
#include "core/ui/small_dialogs.h"
#include "platform/audio/asio_api.h"
#include "platform/audio/virtual_sound_card.h"
#include "platform/ini.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// The window's language texts.
constexpr int kTextTitle = 3471;
constexpr int kTextDelay = 3472;
constexpr int kTextGain = 3473;
constexpr int kTextNoise = 3474;
constexpr int kTextRoom = 3475;
constexpr int kTextRoomNone = 1075;
constexpr int kTextRoomSynthesised = 3476;
constexpr int kTextRoomFile = 3477;
constexpr int kTextRoomFileName = 3478;
constexpr int kTextDecay = 3479;
constexpr int kTextNote = 3480;
constexpr int kTextOk = 295;
constexpr int kTextCancel = 408;

// The parent owns the box, so nobody deletes it by hand. The number of decimals also limits what
// can be stored: with 2 decimals a value of 1.234 is held, and later read back, as 1.23.
QDoubleSpinBox* spin(QWidget* parent, double low, double high, int decimals, double step) {
    auto* box = new QDoubleSpinBox(parent);
    box->setRange(low, high);
    box->setDecimals(decimals);
    box->setSingleStep(step);
    return box;
}

} // namespace

TfVirtualCard::TfVirtualCard(QWidget* parent) : QDialog(parent) {
    setWindowTitle(AudioText(kTextTitle, "Virtual sound card"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    int row = 0;
    // Puts a label and its field into the next grid row and sets the member pointer through the
    // reference. The row counter is captured by reference too, so the order of the calls is the
    // order on screen.
    const auto add = [&](QLabel*& label, QWidget* field, int text, const char* fallback) {
        label = new QLabel(AudioText(text, fallback), this);
        label->setBuddy(field);
        grid->addWidget(label, row, 0);
        grid->addWidget(field, row, 1);
        ++row;
    };
    seDelay = spin(this, 0.0, platform::kMaxDelayMs, 2, 0.5);
    add(lDelay, seDelay, kTextDelay, "Delay of the device (ms)");
    seGain = spin(this, -200.0, 60.0, 1, 1.0);
    add(lGain, seGain, kTextGain, "Gain of the device (dB)");
    seNoise = spin(this, platform::kNoNoiseDb, 0.0, 1, 1.0);
    add(lNoise, seNoise, kTextNoise, "Noise at the measurement input (dB FS; -150: none)");
    cbRoom = new QComboBox(this);
    // Each entry carries its enum value as item data. Load and Settings work with that data, so
    // entries can be moved or translated without changing the meaning of a stored room.
    cbRoom->addItem(AudioText(kTextRoomNone, "None"),
                    static_cast<int>(platform::VirtualRoom::None));
    cbRoom->addItem(AudioText(kTextRoomSynthesised, "Synthesised"),
                    static_cast<int>(platform::VirtualRoom::Synthesised));
    cbRoom->addItem(AudioText(kTextRoomFile, "WAV file"),
                    static_cast<int>(platform::VirtualRoom::File));
    add(lRoom, cbRoom, kTextRoom, "Room");
    edRoomFile = new QLineEdit(this);
    add(lRoomFile, edRoomFile, kTextRoomFileName, "Room file");
    layout->addLayout(grid);

    lDecay = new QLabel(AudioText(kTextDecay, "Decay time of the room per octave (s)"), this);
    layout->addWidget(lDecay);
    auto* octaves = new QGridLayout;
    // The index b must mean the same octave in kRoomBandNominal, lOctaves, seDecay and the
    // decayTimes of the settings; nothing but the position links them.
    for (std::size_t b = 0; b < seDecay.size(); ++b) {
        lOctaves[b] = new QLabel(QString::number(platform::kRoomBandNominal[b]), this);
        lOctaves[b]->setAlignment(Qt::AlignCenter);
        seDecay[b] = spin(this, platform::kMinDecayTime, platform::kMaxDecayTime, 2, 0.1);
        octaves->addWidget(lOctaves[b], 0, static_cast<int>(b));
        octaves->addWidget(seDecay[b], 1, static_cast<int>(b));
    }
    layout->addLayout(octaves);
    lNote =
        new QLabel(AudioText(kTextNote, "The card takes the settings when it starts again."), this);
    lNote->setWordWrap(true);
    layout->addWidget(lNote);

    auto* buttons = new QHBoxLayout;
    bbOK = new QPushButton(AudioText(kTextOk, "OK"), this);
    bbCancel = new QPushButton(AudioText(kTextCancel, "Cancel"), this);
    bbOK->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(bbOK);
    buttons->addWidget(bbCancel);
    layout->addLayout(buttons);
    connect(bbOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(bbCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Connected only after the entries are in and the decay fields exist: adding the first entry
    // already changes the current index, and cbRoomChange uses controls that are created further
    // down. The direct call at the end makes up for the change that went unheard.
    connect(cbRoom, &QComboBox::currentIndexChanged, this, [this] { cbRoomChange(); });
    ApplySchemeColors(*this, true);
    cbRoomChange();
}

void TfVirtualCard::Load(const platform::VirtualDeviceSettings& settings) {
    // Kept whole, so that Settings can return the members that have no control here unchanged.
    loaded_ = settings;
    seDelay->setValue(settings.delayMs);
    seGain->setValue(settings.gainDb);
    // Levels below the lowest one the field offers, such as minus infinity, are shown as that
    // lowest one, which stands for no noise.
    seNoise->setValue(std::max(settings.noiseDb, platform::kNoNoiseDb));
    // findData answers -1 for a room that has no entry; the maximum turns that into 0, the entry
    // "None", instead of leaving the box without a selection.
    cbRoom->setCurrentIndex(std::max(0, cbRoom->findData(static_cast<int>(settings.room))));
    edRoomFile->setText(QString::fromStdString(settings.roomFile));
    for (std::size_t b = 0; b < seDecay.size(); ++b)
        seDecay[b]->setValue(settings.decayTimes[b]);
    // Needed although the signal is connected: setting the index that is already current emits
    // nothing.
    cbRoomChange();
}

platform::VirtualDeviceSettings TfVirtualCard::Settings() const {
    // Starts from the loaded copy and overwrites what the controls show. The values of disabled
    // fields are taken as well, so a file name or decay times survive while another room is
    // chosen.
    platform::VirtualDeviceSettings s = loaded_;
    s.delayMs = seDelay->value();
    s.gainDb = seGain->value();
    s.noiseDb = seNoise->value();
    s.room = static_cast<platform::VirtualRoom>(cbRoom->currentData().toInt());
    s.roomFile = edRoomFile->text().toStdString();
    for (std::size_t b = 0; b < seDecay.size(); ++b)
        s.decayTimes[b] = seDecay[b]->value();
    return s;
}

// Only the fields of the chosen room are open for edits.
void TfVirtualCard::cbRoomChange() {
    const auto room = static_cast<platform::VirtualRoom>(cbRoom->currentData().toInt());
    edRoomFile->setEnabled(room == platform::VirtualRoom::File);
    lRoomFile->setEnabled(room == platform::VirtualRoom::File);
    lDecay->setEnabled(room == platform::VirtualRoom::Synthesised);
    for (std::size_t b = 0; b < seDecay.size(); ++b) {
        lOctaves[b]->setEnabled(room == platform::VirtualRoom::Synthesised);
        seDecay[b]->setEnabled(room == platform::VirtualRoom::Synthesised);
    }
}

void InstallVirtualCardPanel(const std::string& settingsFile) {
    // The callback keeps its own copy of the file name, since it runs long after this function has
    // returned. Cancel counts as success and leaves card and file untouched. After OK the card
    // gets the settings first; if the file cannot be written, that is reported and the card still
    // keeps them.
    platform::SetDeviceSettingsPanel(
        "virtual",
        [settingsFile](platform::AudioBackend& backend, const std::string&) -> platform::AsioError {
            auto* card = dynamic_cast<platform::VirtualSoundCard*>(&backend);
            if (!card) return platform::ASE_NotPresent;
            TfVirtualCard dialog(QApplication::activeModalWidget());
            dialog.Load(card->Settings());
            if (dialog.exec() != QDialog::Accepted) return platform::ASE_OK;
            const platform::VirtualDeviceSettings settings = dialog.Settings();
            card->SetSettings(settings);
            platform::IniFile ini(settingsFile);
            if (!platform::SaveVirtualDeviceSettings(ini, settings))
                ReportError("Virtual card settings not written: " + settingsFile);
            return platform::ASE_OK;
        });
}

} // namespace quorvel
