/*
 * Runs the audio settings page: the driver list, the ASIO controls, the options and the driver
 * objects behind them. Choosing another mode stops and frees the drivers, builds the one for that
 * mode and shows its settings text; for ASIO the list of installed drivers is built as well. Init
 * has to run before the page is used, and SaveSettings writes the active driver's settings and the
 * options back. Whether edits are pending is kept both in the page and in the program-wide
 * SetupSaved. A host class ties the page to the start, apply and finish calls of the settings
 * window.
 */
#include "audio/ui/set_io_page.h"

#include "audio/asio_assign.h"
#include "audio/audio_control.h"
#include "audio/ui/asio_setup_dialog.h"
#include "audio/ui/audio_setup_dialogs.h"
#include "audio/ui/owner_drawn_lists.h"
#include "core/colour_contrast.h"
#include "core/colour_scheme.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/hot_keys.h"
#include "core/message_box.h"
#include "core/ui/small_dialogs.h"
#include "platform/text.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSpinBox>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

namespace quorvel {

namespace {

constexpr const char* kTrademark =
    "ASIO is a trademark and software of Steinberg Media Technologies GmbH";

// Serves both Qt's event queue and the platform layer's, so the window can repaint in the middle
// of a long scan.
void processMessages() {
    QApplication::processEvents();
    platform::ProcessMessages();
}

std::string text(int id, const char* fallback) {
    return AudioText(id, fallback).toStdString();
}

// ---- the driver list's icons and painting ----------------------------------------------------

constexpr int kIconRow = 16; // a list row holds a 16-pixel icon

// A new pixmap holds undefined pixels, so it has to be filled before anything is drawn on it.
QPixmap blankIcon(int size) {
    QPixmap icon(size, size);
    icon.fill(Qt::transparent);
    return icon;
}

// Wave: one period of a sine.
QPixmap waveIcon() {
    QPixmap icon = blankIcon(16);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Half-pixel steps run from 1.5 to 15.5, and x * pi / 14 reaches a full turn at x = 28. The
    // sine is subtracted as y grows downward: x = 7 gives the crest at (5, 2.5), x = 21 the trough
    // at (12, 13.5).
    for (int x = 0; x <= 28; ++x) {
        const QPointF point(1.5 + x * 0.5, 8.0 - 5.5 * std::sin(x * std::numbers::pi / 14.0));
        if (x == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    p.setPen(QPen(QColor(0, 70, 170), 2.0));
    p.drawPath(path);
    return icon;
}

// DirectSound: a loudspeaker with two sound arcs, drawn large and shown shrunk to a row.
QPixmap directSoundIcon() {
    QPixmap icon = blankIcon(32);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 60, 60));
    p.drawPolygon(QPolygonF({QPointF(3, 12), QPointF(9, 12), QPointF(17, 4), QPointF(17, 28),
                             QPointF(9, 20), QPointF(3, 20)}));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0, 120, 60), 2.5));
    // Qt counts arc angles in sixteenths of a degree from three o'clock, so a start of -60 and a
    // span of 120 degrees open the arc to the right. Both arcs are centred on y = 16, as the
    // loudspeaker is.
    p.drawArc(QRectF(13, 9, 10, 14), -60 * 16, 120 * 16);
    p.drawArc(QRectF(13, 4, 16, 24), -60 * 16, 120 * 16);
    return icon;
}

// ASIO: four channel sockets on a strip; only the middle 16 rows show in a list row.
QPixmap asioIcon() {
    QPixmap icon = blankIcon(32);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 40, 40), 1.0));
    p.setBrush(QColor(170, 30, 30));
    p.drawRoundedRect(QRectF(0.5, 9.5, 31, 13), 3, 3);
    p.setBrush(QColor(245, 245, 245));
    for (int k = 0; k < 4; ++k)
        p.drawEllipse(QPointF(4.5 + k * 7.5, 16), 2.6, 2.6);
    return icon;
}

// Paints the driver list's rows through the page; rows are at least an icon high.
class DriverListDelegate final : public QStyledItemDelegate {
public:
    DriverListDelegate(const TSetIO& page, QObject* parent)
        : QStyledItemDelegate(parent), page_(page) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // cbModeOutDrawItem changes clip, pen and font, and the view goes on with the same painter
        // for the next row.
        painter->save();
        page_.cbModeOutDrawItem(*painter, index.row(), option.rect,
                                option.state.testFlag(QStyle::State_Selected));
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // 34 is the widest text offset in cbModeOutDrawItem, that of an ASIO row. A text height of
        // 15 gives a row of 18; a height of 22 stays.
        const QSize hint = QStyledItemDelegate::sizeHint(option, index);
        return {hint.width() + 34, std::max(hint.height(), kIconRow + 2)};
    }

private:
    const TSetIO& page_;
};

// The driver list's face shows the chosen entry as its rows do, icon included.
class DriverCombo final : public QComboBox {
public:
    DriverCombo(const TSetIO& page, QWidget* parent) : QComboBox(parent), page_(page) {}

protected:
    // The style draws the frame and the arrow from an option without text or icon; the entry then
    // goes into the edit field through the page's own row painting, as selected while the list has
    // the focus. Without a current entry the field stays blank.
    void paintEvent(QPaintEvent*) override {
        QStylePainter p(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        option.currentText.clear();
        option.currentIcon = QIcon();
        p.drawComplexControl(QStyle::CC_ComboBox, option);
        if (currentIndex() < 0) return;
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                    QStyle::SC_ComboBoxEditField, this);
        p.save();
        p.setClipRect(field);
        page_.cbModeOutDrawItem(p, currentIndex(), field, hasFocus());
        p.restore();
    }

private:
    const TSetIO& page_;
};

} // namespace

// Draws one entry for the popup rows as well as for the closed face. The clip is intersected with
// the one already set, so a caller's limits are not widened. The installed painter is called
// before the range check, so it also gets an index the list does not have.
void TSetIO::cbModeOutDrawItem(QPainter& painter, int index, const QRect& rect,
                               bool selected) const {
    painter.setClipRect(rect, Qt::IntersectClip);
    const OwnerDrawnListPainter& lists = OwnerDrawnLists();
    if (lists.drawItem) lists.drawItem(painter, *cbModeOut, index, rect, selected);
    if (index < 0 || index >= cbModeOut->count()) return;
    const bool skin = ZORGUI && ZORGUI->UseSkin();
    std::uint32_t brush = skin ? ZORGUI->Color(25) : ResolveSystemColour(kSysColourWindow);
    std::uint32_t font = skin ? ZORGUI->Color(26) : ResolveSystemColour(kSysColourWindowText);
    if (selected) std::swap(brush, font);
    // Comes after the swap, so the contrast is judged on the pair of colours that is really
    // painted.
    font = ReadableTextColour(font, brush);
    painter.fillRect(rect, fromBgr(brush));
    // The icon follows the driver number stored with the entry, not the row, because Init leaves
    // out drivers that are unavailable.
    const int kind = cbModeOut->itemData(index).toInt();
    int textX = 20;
    switch (kind) {
    case kAudioDriverWave:
        painter.drawPixmap(rect.left() + 1, rect.top(), iWave);
        break;
    case kAudioDriverDirect:
        painter.drawPixmap(QRect(rect.left() + 1, rect.top(), kIconRow, kIconRow), DSound);
        break;
    case kAudioDriverAsio:
        // Raised by 8 pixels, so that row 8 of the pixmap meets the top of the entry; the clip set
        // above keeps the upper part out of the neighbouring row. The picture is 32 wide and
        // starts at 1, hence the text at 34 instead of 20.
        painter.drawPixmap(rect.left() + 1, rect.top() - 8, IAsio);
        textX = 34;
        break;
    default:
        break;
    }
    painter.setPen(fromBgr(font));
    painter.setFont(cbModeOut->font());
    painter.drawText(rect.adjusted(textX, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                     cbModeOut->itemText(index));
}

TSetIO::TSetIO(AudioPageContext context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)) {
    // "Settings..." runs the chosen driver's device dialog over the page.
    previousWaveDialog_ = SetWaveSetupDialog(nullptr);
    // The earlier handlers have to be taken out before InstallAudioSetupDialogs, which ignores
    // what the setters return. The destructor puts both back.
    previousDirectDialog_ = SetDirectSetupDialog(nullptr);
    InstallAudioSetupDialogs(this);
    // Hands the ASIO messages to the current driver object. asio_ is tested because it is freed
    // and rebuilt while the window stays registered.
    window_ = platform::RegisterWindow(
        [this](platform::MessageId msg, platform::WParam w, platform::LParam l) {
            if (msg == platform::WM_ASIOCMD && asio_) asio_->HandleMessage(w, l);
            return platform::MessageResult{0};
        });
    auto* layout = new QVBoxLayout(this);
    pTop = new QLabel(this);
    QFont big = pTop->font();
    big.setPointSize(14);
    pTop->setFont(big);
    layout->addWidget(pTop);

    auto* columns = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    GroupBox1 = new QGroupBox(this);
    iWave = waveIcon();
    DSound = directSoundIcon();
    IAsio = asioIcon();
    cbModeOut = new DriverCombo(*this, GroupBox1);
    UseOwnerDrawnItems(*cbModeOut);
    cbModeOut->setItemDelegate(new DriverListDelegate(*this, cbModeOut));
    (new QVBoxLayout(GroupBox1))->addWidget(cbModeOut);
    left->addWidget(GroupBox1);
    GroupBox2 = new QGroupBox(this);
    bbSetup = new QPushButton(GroupBox2);
    (new QVBoxLayout(GroupBox2))->addWidget(bbSetup);
    left->addWidget(GroupBox2);
    gbAsio = new QGroupBox(this);
    auto* asio = new QGridLayout(gbAsio);
    lAsioTreiber = new QLabel(gbAsio);
    cbAsioTreiber = new QComboBox(gbAsio);
    bSetAsio = new QPushButton(gbAsio);
    bbASIOScan = new QPushButton(gbAsio);
    pUpdate = new QPushButton(gbAsio);
    asio->addWidget(lAsioTreiber, 0, 0);
    asio->addWidget(cbAsioTreiber, 0, 1, 1, 2);
    asio->addWidget(bSetAsio, 1, 0);
    asio->addWidget(bbASIOScan, 1, 1);
    asio->addWidget(pUpdate, 1, 2);
    left->addWidget(gbAsio);
    left->addStretch(1);
    columns->addLayout(left, 1);

    GroupBox24 = new QGroupBox(this);
    auto* options = new QVBoxLayout(GroupBox24);
    GroupBox27 = new QGroupBox(GroupBox24);
    auto* times = new QGridLayout(GroupBox27);
    Label40 = new QLabel(GroupBox27);
    SpinEdit17 = new QSpinBox(GroupBox27);
    SpinEdit17->setRange(0, 10);
    lSetTime = new QLabel(GroupBox27);
    seSetTime = new QSpinBox(GroupBox27);
    seSetTime->setRange(0, 2000);
    seSetTime->setSingleStep(20);
    times->addWidget(Label40, 0, 0);
    times->addWidget(SpinEdit17, 0, 1);
    times->addWidget(lSetTime, 1, 0);
    times->addWidget(seSetTime, 1, 1);
    options->addWidget(GroupBox27);
    GroupBox17 = new QGroupBox(GroupBox24);
    cbFlipStart = new QCheckBox(GroupBox17);
    (new QVBoxLayout(GroupBox17))->addWidget(cbFlipStart);
    options->addWidget(GroupBox17);
    gbInputRouting = new QGroupBox(GroupBox24);
    cbInputRouting = new QComboBox(gbInputRouting);
    (new QVBoxLayout(gbInputRouting))->addWidget(cbInputRouting);
    options->addWidget(gbInputRouting);
    cbFlipMeter = new QCheckBox(GroupBox24);
    options->addWidget(cbFlipMeter);
    bbUnlock = new QPushButton(GroupBox24);
    options->addWidget(bbUnlock);
    columns->addWidget(GroupBox24, 1);
    layout->addLayout(columns, 1);

    pSoundInfo = new QLabel("-- NO INFO AVAILABLE --", this);
    pSoundInfo->setWordWrap(true);
    pSoundInfo->setFrameShape(QFrame::StyledPanel);
    layout->addWidget(pSoundInfo);
    Panel1 = new QLabel(this);
    layout->addWidget(Panel1);

    // activated reports only a choice by the user, so Init and ScanAsio can set the rows without
    // running these two slots.
    connect(cbModeOut, &QComboBox::activated, this, [this] { cbModeOutChange(); });
    connect(cbAsioTreiber, &QComboBox::activated, this, [this] { cbAsioTreiberChange(); });
    connect(bSetAsio, &QPushButton::clicked, this, [this] { bAsioSetClick(); });
    connect(bbSetup, &QPushButton::clicked, this, [this] { bSetupClick(); });
    connect(bbASIOScan, &QPushButton::clicked, this, [this] { bbASIOScanClick(); });
    connect(bbUnlock, &QPushButton::clicked, this, [this] { bbUnlockClick(); });
    connect(pUpdate, &QPushButton::clicked, this, [this] { ScanAsio(); });
    connect(cbFlipStart, &QCheckBox::clicked, this, [this] { CheckBox17Click(); });
    // valueChanged, and currentIndexChanged below, also fire when code sets a value.
    // CheckBox17Click ignores them while initialising_ is set, so loading the stored options does
    // not mark the page as changed.
    connect(SpinEdit17, &QSpinBox::valueChanged, this, [this] { CheckBox17Click(); });
    connect(seSetTime, &QSpinBox::valueChanged, this, [this] { CheckBox17Click(); });
    connect(cbInputRouting, &QComboBox::currentIndexChanged, this, [this] { CheckBox17Click(); });
}

// The drivers go first because they were given window_. The two dialog handlers hold this page as
// their parent widget, so they must be replaced before the page is gone.
TSetIO::~TSetIO() {
    FreeDrivers();
    platform::UnregisterWindow(window_);
    SetWaveSetupDialog(std::move(previousWaveDialog_));
    SetDirectSetupDialog(std::move(previousDirectDialog_));
}

// Fills the page and brings up the chosen driver. It first tries the wave and ASIO drivers to
// learn which entries the list may offer, then rebuilds the list and selects the saved mode. It
// can run again on the same page, as the lists are cleared before they are filled.
void TSetIO::Init() {
    pSoundInfo->setText(AudioText(1253, "-- NO INFO AVAILABLE --"));
    Panel1->setText(AudioText(1253, "-- NO INFO AVAILABLE --"));
    initialising_ = true;
    ApplySchemeColors(*this, true);
    // The lists' faces take the driver list's colours: colour 25 behind, 26 for the text.
    for (QComboBox* list : {static_cast<QComboBox*>(cbModeOut), cbAsioTreiber, cbInputRouting})
        ApplySchemeListColors(*list);
    pTop->setText(AudioText(67, "Setup") + " -> " + AudioText(100, "Audio"));
    pUpdate->setText(AudioText(1246, "Update"));
    gbAsio->setTitle(AudioText(1168, "ASIO"));
    bbSetup->setText(AudioText(68, "Setup"));
    GroupBox2->setTitle(AudioText(142, "Driver settings"));
    bbASIOScan->setText(AudioText(1058, "Scan"));
    cbFlipStart->setText(AudioText(490, "Flip at start"));
    Label40->setText(AudioText(850, "Ignore MLS"));
    lSetTime->setText(AudioText(889, "Setup time"));
    GroupBox24->setTitle(AudioText(434, "Options"));
    GroupBox27->setTitle(AudioText(437, "Times"));
    GroupBox1->setTitle(AudioText(584, "Driver"));
    lAsioTreiber->setText(AudioText(386, "ASIO driver"));
    bSetAsio->setText(AudioText(69, "ASIO setup"));
    gbInputRouting->setTitle(AudioText(907, "Input routing"));
    cbFlipMeter->setText(AudioText(1009, "Flip meters"));
    bbUnlock->setText(AudioText(1363, "Re-enable drivers"));
    cbInputRouting->clear();
    cbInputRouting->addItem(AudioText(908, "Normal"));
    cbInputRouting->addItem(AudioText(909, "Swapped"));
    Panel1->setText(kTrademark);

    const TGlobalSettings& g = GlobalSettings();
    cbFlipStart->setChecked(g.Reg.FlipStart);
    cbInputRouting->setCurrentIndex(g.Sound.Inputflip ? 1 : 0);
    cbFlipMeter->setChecked(g.Sound.FlipMeters);
    SpinEdit17->setValue(g.Messung.IgnoreMLS);
    seSetTime->setValue(g.Sound.Setuptime);

    try {
        // A probe: the wave entry appears only with at least one input and one output device.
        // SelectWave builds its own object later.
        wave_ = std::make_unique<TWaveIO>(*context_.wave, context_.settingsFile, window_);
        waveAvailable_ = wave_->InputDeviceCount() > 0 && wave_->OutputDeviceCount() > 0;
    } catch (...) {
        waveAvailable_ = false;
        ShowMessage("Create HWave");
    }
    processMessages();
    StopDrivers();

    try {
        asio_ = std::make_unique<TASIOIO>(context_.settingsFile, window_);
        if (!asio_->IsAvailable()) {
            asioAvailable_ = false;
        } else if (asio_->GetCrashedFlag()) {
            // A crash marker is set: scanning is switched off, the user is told the driver's name,
            // and the object is built anew once the marker is cleared.
            asio_->SetScanFlag(false);
            MessageBoxRequest box;
            box.icon = MessageIcon::Warning;
            box.text = text(1049, "") + "\r" + text(1050, "") + "\r" + asio_->ReadCrashDriverName();
            for (int id = 1051; id <= 1057; ++id)
                box.text += platform::Concat("\r", text(id, ""));
            TASIOCrash notice(this); // made and freed around the message
            ShowMessageBox(box);
            // Told once: the next start and the object made now take the driver as disabled.
            asio_->ClearCrashMarker();
            // Freed on its own line, because the assignment below would build the new object while
            // the old one still existed.
            asio_.reset();
            asio_ = std::make_unique<TASIOIO>(
                context_.settingsFile,
                context_.mainWindow != platform::kNoWindow ? context_.mainWindow : window_);
            asioAvailable_ = asio_->DriverCount() > 0;
        } else {
            asioAvailable_ = asio_->DriverCount() > 0;
        }
        if (asio_) {
            bbASIOScan->setVisible(!asio_->GetScanFlag());
            bbUnlock->setVisible(asio_->HasDisabledDrivers());
        }
    } catch (...) {
        asioAvailable_ = false;
        asio_.reset();
    }
    if (!asio_) bbUnlock->setVisible(false);
    StopDrivers();

    direct_ = std::make_unique<TDirectIO>(*context_.direct, context_.settingsFile, window_);

    int step = 1;
    try {
        QFont small = Panel1->font();
        small.setPointSize(10);
        Panel1->setFont(small);
        step = 2;
        cbModeOut->clear();
        step = 3;
        if (waveAvailable_) cbModeOut->addItem(AudioText(384, "Wave"), kAudioDriverWave);
        cbModeOut->addItem(AudioText(385, "DirectSound"), kAudioDriverDirect);
        if (asioAvailable_) cbModeOut->addItem(AudioText(386, "ASIO"), kAudioDriverAsio);
        step = 4;
        // With no mode set, the Select method reached through ApplyModeChoice does not take its
        // early return, even if the same driver was active before.
        pageMode_ = -1;
        // Rows shift with the available drivers, so the saved mode is looked up by its number. A
        // saved wave mode without wave devices gives -1 and then the DirectSound row.
        int entry = cbModeOut->findData(g.Audio.AudioMode);
        if (entry < 0) entry = cbModeOut->findData(kAudioDriverDirect);
        cbModeOut->setCurrentIndex(entry);
        ApplyModeChoice();
    } catch (...) {
        ReportError("Error in Create IO Setup, ID:" + std::to_string(step));
    }
    // Overrides the comparison made in ApplyModeChoice: falling back to DirectSound on opening
    // does not count as an edit.
    setupSaved_ = true;
    quorvel::SetupSaved = true;
    initialising_ = false;
}

// Acts on the number stored with the row, since row 0 is wave or DirectSound depending on the
// devices found. Afterwards the saved flag tells whether the page's mode equals the stored one.
void TSetIO::ApplyModeChoice() {
    const int position = cbModeOut->currentIndex();
    if (position >= 0 && position <= 2) {
        switch (cbModeOut->currentData().toInt()) {
        case kAudioDriverWave:
            SelectWave();
            break;
        case kAudioDriverDirect:
            SelectDirectSound();
            break;
        case kAudioDriverAsio:
            SelectAsio();
            break;
        default:
            break;
        }
    }
    setupSaved_ = GlobalSettings().Audio.AudioMode == pageMode_;
    quorvel::SetupSaved = setupSaved_;
}

void TSetIO::markChanged() {
    setupSaved_ = false;
    quorvel::SetupSaved = false;
}

void TSetIO::cbModeOutChange() {
    ApplyModeChoice();
}

// Picking the active mode again returns at once, which keeps the current object and any unsaved
// changes in it. GroupBox2 is shown after StopDrivers because that hides it, and the old drivers
// are freed before the new one is built.
void TSetIO::SelectWave() {
    if (pageMode_ == kAudioDriverWave) return;
    gbInputRouting->show();
    StopDrivers();
    FreeDrivers();
    GroupBox2->show();
    pageMode_ = kAudioDriverWave;
    wave_ = std::make_unique<TWaveIO>(*context_.wave, context_.settingsFile, window_);
    pSoundInfo->setText(QString::fromStdString(wave_->DescribeSettings(false)));
}

void TSetIO::SelectDirectSound() {
    if (pageMode_ == kAudioDriverDirect) return;
    gbInputRouting->show();
    StopDrivers();
    FreeDrivers();
    GroupBox2->show();
    pageMode_ = kAudioDriverDirect;
    direct_ = std::make_unique<TDirectIO>(*context_.direct, context_.settingsFile, window_);
    pSoundInfo->setText(QString::fromStdString(direct_->DescribeSettings(false)));
}

// Hides the input routing, which the other two modes show, and leaves building the object to
// ScanAsio. Panel1 holds the trademark line and has to be shown again because StopDrivers hid it.
void TSetIO::SelectAsio() {
    if (pageMode_ == kAudioDriverAsio) return;
    gbInputRouting->hide();
    StopDrivers();
    FreeDrivers();
    pageMode_ = kAudioDriverAsio;
    Panel1->show();
    ScanAsio();
}

// Gives the ASIO driver the channels stored for it. The lookup goes by the current driver's name,
// so ScanAsio calls this after OpenDriver; a name without a stored assignment leaves the channels
// as they are.
void TSetIO::setAssignmentChannels() {
    if (!asio_ || !context_.assignments) return;
    const std::int32_t r = context_.assignments->IndexOfDevice(asio_->CurrentDriverNameChecked());
    if (r >= 0)
        asio_->SetChannels(context_.assignments->GetRefChannel(r),
                           context_.assignments->GetMicChannel(r),
                           context_.assignments->GetOutChannel(r));
}

// Builds the ASIO object and its list anew, then opens the selected driver and describes it. It
// runs on entering the mode, from the update button and after a driver was re-enabled. An
// exception leaves the list disabled; the cursor is restored after the try block, so that happens
// on this path too.
void TSetIO::ScanAsio() {
    setCursor(Qt::WaitCursor);
    processMessages();
    try {
        if (asio_) {
            asio_->CloseDriver(true);
            asio_.reset();
        }
        asio_ = std::make_unique<TASIOIO>(context_.settingsFile, window_);
        if (asio_->IsAvailable()) {
            gbAsio->show();
            asio_->RefreshDriverList();
            cbAsioTreiber->clear();
            const std::int32_t count = std::max(asio_->DriverCount(), 0);
            if (count == 0) {
                cbAsioTreiber->setEnabled(false);
                bSetAsio->setEnabled(false);
            } else {
                bbASIOScan->setVisible(!asio_->GetScanFlag());
                for (std::int32_t i = 0; i < count; ++i) {
                    const QString name = QString::fromStdString(asio_->DriverName(i));
                    // With the scan flag on, each driver is tested and a failing one is left out.
                    // Its name is shown first, so the display tells which one is being tried.
                    if (asio_->GetScanFlag()) {
                        pSoundInfo->setText("Scan: " + name);
                        processMessages();
                        if (!asio_->TestDriver(i)) continue;
                    }
                    // The driver's index is stored with the entry because rows and indexes part
                    // when a test fails: of drivers 0, 1 and 2 with 1 failing, row 1 holds index
                    // 2.
                    cbAsioTreiber->addItem(name, i);
                }
            }
            // The current driver's row is taken if listed. Otherwise it is row 0, unless that is
            // the re-enabled driver and another exists: with rows for drivers 3 and 5 and 3
            // re-enabled, row 1 is opened. An empty list keeps -1.
            int entry = cbAsioTreiber->findData(asio_->GetDriverIndex());
            if (entry < 0 && cbAsioTreiber->count() > 0)
                entry = cbAsioTreiber->itemData(0).toInt() == asio_->ReenabledDriverIndex() &&
                                cbAsioTreiber->count() > 1
                            ? 1
                            : 0;
            cbAsioTreiber->setCurrentIndex(entry);
            if (cbAsioTreiber->count() == 0) {
                cbAsioTreiber->setEnabled(false);
                bSetAsio->setEnabled(false);
                pSoundInfo->setText(AudioText(413, "No ASIO driver available"));
            } else {
                cbAsioTreiber->setEnabled(cbAsioTreiber->count() > 1);
                asio_->OpenDriver(cbAsioTreiber->currentData().toInt(), true);
                setAssignmentChannels();
                pSoundInfo->setText(QString::fromStdString(asio_->DescribeSettings(false)));
                bSetAsio->setEnabled(true);
            }
        } else {
            cbAsioTreiber->setEnabled(false);
            MessageBoxRequest box;
            box.caption = text(491, "ASIO");
            box.text = text(413, "No ASIO driver available");
            box.icon = MessageIcon::Information;
            ShowMessageBox(box);
        }
    } catch (...) {
        cbAsioTreiber->setEnabled(false);
    }
    unsetCursor();
    processMessages();
}

// When the chosen driver does not open, the list moves from row 0 to row 1, or from a later row to
// row 0; with one entry it stays. Moving it from code does not emit activated, so this slot is not
// entered again.
void TSetIO::cbAsioTreiberChange() {
    if (!asio_) return;
    try {
        processMessages();
        if (!asio_->OpenDriver(cbAsioTreiber->currentData().toInt(), false) &&
            cbAsioTreiber->count() > 1)
            cbAsioTreiber->setCurrentIndex(cbAsioTreiber->currentIndex() == 0 ? 1 : 0);
        pSoundInfo->setText(QString::fromStdString(asio_->DescribeSettings(false)));
        markChanged();
    } catch (...) {
        ReportError("Select ASIO Driver");
    }
}

void TSetIO::bAsioSetClick() {
    if (asio_) {
        RunAsioSetupDialog(*asio_, context_.assignments, AudioText(295, "OK"),
                           AudioText(408, "Cancel"), this);
        setAssignmentChannels();
    }
    pSoundInfo->setText(asio_ ? QString::fromStdString(asio_->DescribeSettings(false)) : "---");
    markChanged();
}

// ShowSetupDialog runs the dialogs installed by the constructor. The five captions go by position:
// input, check boxes, cancel, OK, output. The settings text is written again even after Cancel.
void TSetIO::bSetupClick() {
    bool changed = false;
    if (pageMode_ == kAudioDriverWave && wave_) {
        changed =
            wave_->ShowSetupDialog({text(98, "Input"), text(494, "Extensible format"),
                                    text(408, "Cancel"), text(295, "OK"), text(99, "Output")});
        pSoundInfo->setText(QString::fromStdString(wave_->DescribeSettings(false)));
    } else if (pageMode_ == kAudioDriverDirect && direct_) {
        changed =
            direct_->ShowSetupDialog({text(98, "Input"), text(494, "Extensible format"),
                                      text(408, "Cancel"), text(295, "OK"), text(99, "Output")});
        pSoundInfo->setText(QString::fromStdString(direct_->DescribeSettings(false)));
    }
    // A device or rate taken over in the dialog is an edit of the page: leaving it asks.
    if (changed) markChanged();
}

void TSetIO::bbASIOScanClick() {
    if (!asio_) return;
    asio_->SetScanFlag(true);
    MessageBoxRequest box;
    box.caption = text(1058, "Scan");
    box.text = text(1059, "The drivers are tested when the list is built again.");
    box.icon = MessageIcon::Information;
    box.systemModal = true;
    ShowMessageBox(box);
}

// Swaps the page's ASIO object for a temporary one that serves the unlock dialog. The settings are
// saved first, as the temporary object is built on the same settings file. It is freed at the end
// in either case; a re-enabled driver in ASIO mode leads to ScanAsio, which builds a new object,
// otherwise asio_ stays empty and its users test for that.
void TSetIO::bbUnlockClick() {
    bool reenabled = false;
    try {
        if (asio_) {
            asio_->SaveSettings();
            asio_.reset();
        }
        asio_ = std::make_unique<TASIOIO>(context_.settingsFile, window_);
        const AsioUnlockResult result = RunAsioUnlockDialog(*asio_, this);
        reenabled = result == AsioUnlockResult::Reenabled;
        if (result == AsioUnlockResult::Failed)
            ReportError("Unlock ASIO Driver, ID: " + context_.settingsFile + " not written");
        bbUnlock->setVisible(asio_->HasDisabledDrivers());
    } catch (const std::exception& e) {
        ReportError(std::string("Unlock ASIO Driver, ID: ") + e.what());
    } catch (...) {
        ReportError("Unlock ASIO Driver, ID: unknown");
    }
    asio_.reset();
    if (pageMode_ == kAudioDriverAsio && reenabled) ScanAsio();
}

void TSetIO::CheckBox17Click() {
    if (!initialising_) markChanged();
}

// Besides stopping the drivers this hides the driver groups and the bottom line, so callers show
// what they need afterwards. The objects stay alive until FreeDrivers.
void TSetIO::StopDrivers() {
    GroupBox2->hide();
    gbAsio->hide();
    Panel1->hide();
    if (asio_) asio_->CloseDriver(true);
    if (wave_) wave_->Stop();
    if (direct_) direct_->Stop();
}

// pageMode_ keeps its value, so a Select method for the same mode would afterwards return early
// without building a driver; Init avoids that by setting -1.
void TSetIO::FreeDrivers() {
    asio_.reset();
    wave_.reset();
    direct_.reset();
}

// Reads the rate from the active driver and lets it save before StopDrivers runs at the end. An
// exception on the way is reported, and the options below are still written.
void TSetIO::SaveSettings() {
    TGlobalSettings& g = GlobalSettings();
    try {
        switch (pageMode_) {
        case kAudioDriverWave:
            if (wave_) {
                g.Allgemein.SampleRate = wave_->GetSampleRate();
                wave_->SaveSettings();
            }
            break;
        case kAudioDriverDirect:
            if (direct_) {
                g.Allgemein.SampleRate = direct_->GetSampleRate();
                direct_->SaveSettings();
            }
            break;
        case kAudioDriverAsio:
            // Without a driver object (the unlock dialog freed it) the mode and the options are
            // still saved below.
            if (asio_) {
                g.Allgemein.SampleRate = asio_->GetSampleRate();
                asio_->SaveSettings(context_.assignments);
            }
            break;
        default:
            // Reached while pageMode_ is still -1; the test below then leaves the stored mode
            // alone.
            ReportError("Invalid Audiomode: " + std::to_string(pageMode_));
            break;
        }
        processMessages();
    } catch (...) {
        ReportError("Saving IO Settings, ID: " + std::to_string(pageMode_));
    }
    if (pageMode_ >= 0) {
        g.Audio.AudioMode = pageMode_;
        // The user chose a driver: a start held back at program start (safe start, unusable
        // sample rate) no longer applies.
        g.AudioStartSuppressed = false;
    }
    g.Reg.FlipStart = cbFlipStart->isChecked();
    SetSwapInputs(cbInputRouting->currentIndex() == 1);
    g.Sound.FlipMeters = cbFlipMeter->isChecked();
    g.Messung.IgnoreMLS = SpinEdit17->value();
    g.Sound.Setuptime = seSetTime->value();
    StopDrivers();
}

std::unique_ptr<TSetIO> CreateAudioSettingsPage(AudioPageContext context, QWidget* parent) {
    auto page = std::make_unique<TSetIO>(std::move(context), parent);
    page->Init();
    return page;
}

namespace {

class AudioPageHost final : public TSettingsPage {
public:
    // The page is a child widget of the host, which deletes it, so the plain pointer needs no
    // delete.
    AudioPageHost(AudioPageContext context, QWidget* parent) : TSettingsPage(parent) {
        page_ = new TSetIO(std::move(context), this);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(page_);
    }
    void Start() override { page_->Init(); }
    void Apply() override { page_->SaveSettings(); }
    // Frees the drivers but keeps the page; a later Start runs Init, which builds them again.
    void Finish() override { page_->FreeDrivers(); }

private:
    TSetIO* page_;
};

} // namespace

SettingsPageFactory AudioSettingsPageFactory(AudioPageContext context) {
    // The context is captured by value and copied into each page, so the factory can be called
    // more than once and after its creator has returned.
    return [context](QWidget* parent) -> std::unique_ptr<TSettingsPage> {
        return std::make_unique<AudioPageHost>(context, parent);
    };
}

} // namespace quorvel
