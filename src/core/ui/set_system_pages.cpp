/*
 * Builds three settings pages (sampling, system, time windows) and the arithmetic that limits a
 * time window to a fixed number of samples. On each page Init copies the settings into the
 * widgets, edits only mark the page as changed, and Apply writes the widgets back. The flag
 * initialising_ keeps the widget signals that Init itself causes from counting as user edits. The
 * time-window page also holds a private copy of the windows, so several of them can be edited
 * before one Apply. The factories at the end bind the settings to page constructors that run
 * later.
 */
#include "core/ui/set_system_pages.h"

#include "core/hot_keys.h"
#include "core/language_texts.h"
#include "core/message_box.h"
#include "core/os_info.h"
#include "core/program_constants.h"
#include "core/ui/small_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace quorvel {

namespace {

// Window length in samples; the time it covers depends on the sample rate, so the limits below are
// worked out from the rate instead of being constants.
constexpr std::int32_t kSamplesOfSpan = 32768;
// Limit for pre in every sync mode except 1. It does not depend on the sample rate.
constexpr std::int32_t kPreMaximumUnsynced = 524288;
// Init and Apply pair these values with the radio buttons by position, so the order here is also
// the order of the buttons.
constexpr std::array<int, 6> kLevels{-15, -30, -40, -50, -60, -80};

QSpinBox* spin(QWidget* parent, int low, int high, int step = 1) {
    auto* box = new QSpinBox(parent);
    box->setRange(low, high);
    box->setSingleStep(step);
    return box;
}

// The box gets a vertical layout at once. addRow and the constructors rely on it: they fetch the
// layout and add to it without a null check.
QGroupBox* group(QWidget* page, QLayout* into) {
    auto* g = new QGroupBox(page);
    new QVBoxLayout(g);
    into->addWidget(g);
    return g;
}

// Works only on a box made by group(), because the cast takes its layout to be a QVBoxLayout. A
// null label is allowed and leaves the field alone in its row; the stretch keeps both to the left.
void addRow(QGroupBox* g, QWidget* label, QWidget* field) {
    auto* row = new QHBoxLayout;
    if (label) row->addWidget(label);
    row->addWidget(field);
    row->addStretch(1);
    static_cast<QVBoxLayout*>(g->layout())->addLayout(row);
}

} // namespace

// Gives the duration of kSamplesOfSpan in microseconds, rounded: 48000 Hz gives 32768 / 48000 s =
// 682667. A rate of zero or less has no span, and callers then leave their limits as they are.
std::optional<std::int32_t> WindowSpanMicroseconds(std::int32_t sampleRate) {
    if (sampleRate <= 0) return std::nullopt;
    // The division must be done in double: in integers, 32768 / 48000 would already be 0.
    return static_cast<std::int32_t>(
        std::lround(static_cast<double>(kSamplesOfSpan) / sampleRate * 1000000.0));
}

// In mode 1 pre and post share one span, so a larger pre leaves less for post: at 48000 Hz a pre
// of 200000 leaves 482667. A negative pre raises the limit above the span. In the other modes post
// may use the whole span.
std::optional<std::int32_t> PostMaximum(std::int32_t sampleRate, std::int32_t syncMode,
                                        std::int32_t pre) {
    const std::optional<std::int32_t> span = WindowSpanMicroseconds(sampleRate);
    if (!span) return std::nullopt;
    return syncMode == 1 ? *span - pre : *span;
}

// Counterpart of PostMaximum. Outside mode 1 the answer is fixed and is given even without a valid
// sample rate, since the rate is looked at only afterwards.
std::optional<std::int32_t> PreMaximum(std::int32_t sampleRate, std::int32_t syncMode,
                                       std::int32_t post) {
    if (syncMode != 1) return kPreMaximumUnsynced;
    const std::optional<std::int32_t> span = WindowSpanMicroseconds(sampleRate);
    if (!span) return std::nullopt;
    return *span - post;
}

// ---- sampling page ----------------------------------------------------------------------------

TSetSampling::TSetSampling(TGlobalSettings& settings, QWidget* parent)
    : TSettingsPage(parent), s_(settings) {
    auto* page = new QVBoxLayout(this);
    page->addWidget(MakePageTitle(this, 640, "Sampling"));
    auto* outer = group(this, page); // 433
    // Init gives titles to groups_ by position, so the order of these push_back calls must match
    // its titles array. A new group needs an entry at the same place in both.
    groups_.push_back(outer);
    auto* columns = new QHBoxLayout;
    static_cast<QVBoxLayout*>(outer->layout())->addLayout(columns);
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    columns->addLayout(left);
    columns->addLayout(right);
    page->addStretch(1);

    QGroupBox* sync = group(outer, left); // 323
    groups_.push_back(sync);
    cbra = new QCheckBox(sync);
    sync->layout()->addWidget(cbra);
    RadioGroup4 = new QGroupBox(sync);
    auto* r4 = new QVBoxLayout(RadioGroup4);
    for (QRadioButton*& r : syncMode) {
        r = new QRadioButton(RadioGroup4);
        r4->addWidget(r);
    }
    sync->layout()->addWidget(RadioGroup4);
    QGroupBox* time = group(outer, left); // 322
    groups_.push_back(time);
    SpinEdit13 = spin(time, 1, 100);
    addRow(time, nullptr, SpinEdit13);
    QGroupBox* resync = group(outer, right); // 488
    groups_.push_back(resync);
    Resync = new QCheckBox(resync);
    resync->layout()->addWidget(Resync);
    rec = spin(resync, 2, 20);
    addRow(resync, new QLabel(PageText(489), resync), rec);
    QGroupBox* frames = group(outer, right); // 854
    groups_.push_back(frames);
    oFrames = new QCheckBox(frames);
    frames->layout()->addWidget(oFrames);
    QGroupBox* offset = group(outer, right); // 852
    groups_.push_back(offset);
    SpinEdit14 = spin(offset, -20, 20);
    addRow(offset, new QLabel(PageText(853), offset), SpinEdit14);

    // findChildren sees only widgets that exist by now, so these loops have to follow the creation
    // of all boxes.
    for (QCheckBox* box : findChildren<QCheckBox*>())
        connect(box, &QCheckBox::toggled, this, [this] { edited(); });
    for (QRadioButton* r : syncMode)
        connect(r, &QRadioButton::toggled, this, [this] { edited(); });
    for (QSpinBox* box : findChildren<QSpinBox*>())
        connect(box, &QSpinBox::valueChanged, this, [this] { edited(); });
    connect(cbra, &QCheckBox::toggled, RadioGroup4, &QWidget::setEnabled);
}

void TSetSampling::edited() {
    if (!initialising_) MarkChanged();
}

// Loads the page from the settings. The spin boxes clamp what they are given, so a stored NGres of
// 0 appears as 2, and the next Apply writes 2 back.
void TSetSampling::Init() {
    initialising_ = true;
    const int titles[] = {433, 323, 322, 488, 854, 852};
    for (std::size_t i = 0; i < groups_.size(); ++i)
        groups_[i]->setTitle(PageText(titles[i]));
    cbra->setText(PageText(316));
    RadioGroup4->setTitle(PageText(317));
    syncMode[0]->setText(PageText(318));
    syncMode[1]->setText(PageText(319));
    Resync->setText(PageText(487));
    oFrames->setText(PageText(514));
    cbra->setChecked(s_.Reg.PeakSync);
    // Any stored value other than 1 selects the first button and is saved as 0 by Apply.
    syncMode[s_.Reg.Syncmode == 1 ? 1 : 0]->setChecked(true);
    // Set explicitly, because toggled is not sent when setChecked leaves the box as it was.
    RadioGroup4->setEnabled(cbra->isChecked());
    SpinEdit13->setValue(s_.Reg.SyncTime);
    Resync->setChecked(s_.Reg.DoReSync);
    rec->setValue(s_.Reg.NGres);
    oFrames->setChecked(s_.Reg.OFrames);
    SpinEdit14->setValue(s_.Reg.TimeOffset);
    ApplySchemeColors(*this, true);
    SetupSaved = true;
    initialising_ = false;
}

void TSetSampling::Apply() {
    s_.Reg.PeakSync = cbra->isChecked();
    RadioGroup4->setEnabled(s_.Reg.PeakSync);
    s_.Reg.Syncmode = syncMode[1]->isChecked() ? 1 : 0;
    s_.Reg.SyncTime = SpinEdit13->value();
    s_.Reg.DoReSync = Resync->isChecked();
    s_.Reg.NGres = rec->value();
    s_.Reg.TimeOffset = SpinEdit14->value();
    s_.Reg.OFrames = oFrames->isChecked();
}

// ---- system page ------------------------------------------------------------------------------

namespace {

// The data folder's label opens the folder on a click.
class ClickLabel : public QLabel {
public:
    using QLabel::QLabel;
    // A plain callback in place of a signal, so this local class needs no Q_OBJECT. It may be
    // empty; the release handler tests it before the call.
    std::function<void()> clicked;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && clicked) clicked();
    }
};

} // namespace

TSetSystem::TSetSystem(TGlobalSettings& settings, QWidget* parent)
    : TSettingsPage(parent), s_(settings) {
    auto* page = new QVBoxLayout(this);
    page->addWidget(MakePageTitle(this, 641, "System"));
    priorities_ = group(this, page); // 479
    SpinEdit8 = spin(priorities_, 0, 5);
    SpinEdit9 = spin(priorities_, 0, 5);
    addRow(priorities_, new QLabel(PageText(858), priorities_), SpinEdit8);
    addRow(priorities_, new QLabel(PageText(481), priorities_), SpinEdit9);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setReadOnly(true);
    Memo1->setMaximumHeight(80);
    Memo1->setStyleSheet("color: red; background: black;");
    page->addWidget(Memo1);
    Label20 = new QLabel(this);
    Label25 = new QLabel(this);
    page->addWidget(Label20);
    page->addWidget(Label25);
    gbVersion = group(this, page);
    Label30 = new QLabel(gbVersion);
    gbVersion->layout()->addWidget(Label30);
    // Kept in a ClickLabel pointer so that the callback can be set on it.
    auto* folder = new ClickLabel(this);
    folder->setCursor(Qt::PointingHandCursor);
    folder->clicked = [this] { Label1Click(); };
    Label1 = folder;
    page->addWidget(Label1);
    page->addStretch(1);
    for (QSpinBox* box : {SpinEdit8, SpinEdit9})
        connect(box, &QSpinBox::valueChanged, this, [this] { edited(); });
}

void TSetSystem::edited() {
    if (!initialising_) MarkChanged();
}

void TSetSystem::Init() {
    initialising_ = true;
    priorities_->setTitle(PageText(479));
    Memo1->setPlainText(PageText(486));
    Label20->setText(QString::fromStdString(WindowsVersionText()));
    Label25->setText(QString::fromStdString(DirectXVersionText()));
    gbVersion->setTitle(PageText(855, "Version"));
    Label30->setText(PageText(855, "Version") + ": " + QString::fromStdString(ProgramVersion()));
    SpinEdit8->setValue(s_.Priority.Sampling);
    SpinEdit9->setValue(s_.Priority.Calculation);
    // The label must hold the bare path, because Label1Click reads its text back as the folder to
    // open.
    Label1->setText(QString::fromStdString(DataDir()));
    setWindowTitle(PageText(641, "System"));
    SetupSaved = true;
    ApplySchemeColors(*this, true);
    initialising_ = false;
}

void TSetSystem::Label1Click() {
    QDesktopServices::openUrl(QUrl::fromLocalFile(Label1->text()));
}

// Writes and reports only real differences, so a second Apply without edits shows no message. The
// comparison is with the clamped box value: a stored priority of 7 shows as 5, counts as changed
// and is saved as 5.
void TSetSystem::Apply() {
    bool changed = false;
    if (SpinEdit8->value() != s_.Priority.Sampling) {
        s_.Priority.Sampling = SpinEdit8->value();
        changed = true;
    }
    if (SpinEdit9->value() != s_.Priority.Calculation) {
        s_.Priority.Calculation = SpinEdit9->value();
        changed = true;
    }
    if (changed) {
        MessageBoxRequest box;
        box.text = LanguageText(484) + "\r" + LanguageText(78);
        box.icon = MessageIcon::Information;
        ShowMessageBox(box);
    }
}

// ---- time-window page -------------------------------------------------------------------------

TSetWindows::TSetWindows(TGlobalSettings& settings, QWidget* parent)
    : TSettingsPage(parent), s_(settings) {
    auto* page = new QVBoxLayout(this);
    page->addWidget(MakePageTitle(this, 321, "Time windows"));
    auto* grid = new QGridLayout;
    page->addLayout(grid);
    // The ID shown is not the entry number: ID 1 stands for entry 3, which lies at index 2 of the
    // copy. The handlers add the 2, StoreShown and ShowEntry take off 1 for the index.
    seID = spin(this, 1, 10);
    Edit4 = new QLineEdit(this);
    Edit4->setMaxLength(static_cast<int>(kUserWindowNameLength));
    SpinEdit3 = spin(this, -400000, 400000);
    SpinEdit2 = spin(this, -4000000, 400000, 100);
    cbWinSync = new QComboBox(this);
    lPre = new QLabel(this);
    lPost = new QLabel(this);
    grid->addWidget(new QLabel(PageText(935, "ID"), this), 0, 0);
    grid->addWidget(seID, 0, 1);
    grid->addWidget(new QLabel(PageText(934, "Name"), this), 1, 0);
    grid->addWidget(Edit4, 1, 1);
    grid->addWidget(new QLabel(PageText(933, "Sync"), this), 2, 0);
    grid->addWidget(cbWinSync, 2, 1);
    grid->addWidget(lPre, 3, 0);
    grid->addWidget(SpinEdit3, 3, 1);
    grid->addWidget(lPost, 4, 0);
    grid->addWidget(SpinEdit2, 4, 1);
    grid->setColumnStretch(2, 1);
    RadioGroup12 = new QGroupBox(this);
    auto* r12 = new QHBoxLayout(RadioGroup12);
    for (std::size_t i = 0; i < levels.size(); ++i) {
        // The minus sign is part of the text and the number is negated, so -15 reads "- 15 dB".
        levels[i] = new QRadioButton(QString("- %1 dB").arg(-kLevels[i]), RadioGroup12);
        r12->addWidget(levels[i]);
        connect(levels[i], &QRadioButton::toggled, this, [this] { edited(); });
    }
    page->addWidget(RadioGroup12);
    page->addStretch(1);
    // Connected last, when all the widgets the handlers touch exist.
    connect(seID, &QSpinBox::valueChanged, this, [this] { seIDChange(); });
    connect(cbWinSync, &QComboBox::currentIndexChanged, this, [this] { cbWinSyncChange(); });
    connect(SpinEdit3, &QSpinBox::valueChanged, this, [this] { SpinEdit3Change(); });
    connect(SpinEdit2, &QSpinBox::valueChanged, this, [this] { SpinEdit2Change(); });
    connect(Edit4, &QLineEdit::textChanged, this, [this] { edited(); });
}

void TSetWindows::edited() {
    if (!initialising_) MarkChanged();
}

void TSetWindows::Init() {
    initialising_ = true;
    seID->setToolTip(PageText(109));
    // Emptied first so that a repeated Init does not double the items. Clearing sends index -1 to
    // cbWinSyncChange, which showSyncTexts clamps to 0.
    cbWinSync->clear();
    for (int t = 454; t <= 456; ++t)
        cbWinSync->addItem(PageText(t));
    RadioGroup12->setTitle(PageText(457));
    // The last button is the fallback when LFDB matches no level: -45, for example, selects it,
    // and Apply then stores that button's level.
    std::size_t level = levels.size() - 1;
    for (std::size_t i = 0; i < kLevels.size(); ++i)
        if (kLevels[i] == s_.Reg.LFDB) level = i;
    levels[level]->setChecked(true);
    // From here on, edits go to the copy; the settings keep their windows until Apply.
    copy_ = s_.UserWindows;
    shownId_ = 1;
    seID->setValue(1);
    // Called directly, since setValue sends no signal when the ID already stands at 1.
    ShowEntry(shownId_ + 2);
    SetupSaved = true;
    ApplySchemeColors(*this, true);
    initialising_ = false;
}

// Moves the widget contents into entry n of the copy, counting from 1. Entries outside the stored
// range are ignored, which protects the index below.
void TSetWindows::StoreShown(int n) {
    if (n < kFirstStoredUserWindow || n > kUserWindowCount) return;
    TUserWindow& w = copy_[static_cast<std::size_t>(n - 1)];
    w.Name = Edit4->text().left(static_cast<int>(kUserWindowNameLength)).toStdString();
    w.Pre = SpinEdit3->value();
    w.Post = SpinEdit2->value();
    w.SyncMode = cbWinSync->currentIndex();
}

void TSetWindows::ShowEntry(int n) {
    if (n < kFirstStoredUserWindow || n > kUserWindowCount) return;
    // The old state is restored at the end, not simply cleared: Init calls this with the flag set
    // and still needs it afterwards.
    const bool wasInitialising = initialising_;
    initialising_ = true;
    // The reference stays valid and unchanged while the widgets are filled, because their handlers
    // alter only other widgets, never the copy.
    const TUserWindow& w = copy_[static_cast<std::size_t>(n - 1)];
    Edit4->setText(QString::fromStdString(w.Name));
    // Set before the values, because the handlers of pre and post read the mode to work out each
    // other's limit. A stored mode outside 0 to 2 is shown as the nearest valid one.
    cbWinSync->setCurrentIndex(std::clamp(w.SyncMode, 0, 2));
    // The limits first, so that the values are not cut by the previous window's limits.
    SpinEdit3->setMaximum(400000);
    SpinEdit2->setMaximum(400000);
    SpinEdit3->setValue(w.Pre);
    SpinEdit2->setValue(w.Post);
    // Needed even though cbWinSyncChange does the same, as an unchanged index sends no signal.
    showSyncTexts(cbWinSync->currentIndex());
    initialising_ = wasInitialising;
}

void TSetWindows::showSyncTexts(int mode) {
    struct Texts {
        int pre, post, preHint, postHint;
        bool colon;
    };
    // One row for each sync mode, in combo box order. Mode 1 gives the labels 790 and 791, both
    // with a colon; in modes 0 and 2 only the pre label gets one.
    static constexpr Texts kTexts[] = {
        {794, 121, 113, 458, false}, {790, 791, 109, 110, true}, {793, 121, 459, 458, false}};
    const Texts& t = kTexts[std::clamp(mode, 0, 2)];
    lPre->setText(PageText(t.pre) + ":");
    lPost->setText(PageText(t.post) + (t.colon ? ":" : ""));
    SpinEdit3->setToolTip(PageText(t.preHint));
    SpinEdit2->setToolTip(PageText(t.postHint));
}

// shownId_ still names the window being left, so its contents must be stored before the ID is
// updated. Changing the ID does not itself mark the page as changed.
void TSetWindows::seIDChange() {
    StoreShown(shownId_ + 2);
    shownId_ = seID->value();
    ShowEntry(shownId_ + 2);
}

void TSetWindows::cbWinSyncChange() {
    showSyncTexts(cbWinSync->currentIndex());
    edited();
}

// Lowering the limit of post may cut its value, which in turn runs SpinEdit2Change. In mode 1 at
// 48000 Hz, a pre of 300000 cuts a post of 400000 to 382667; the limit of pre then becomes 300000,
// its present value, and the exchange ends.
void TSetWindows::SpinEdit3Change() {
    edited();
    const std::optional<std::int32_t> max =
        PostMaximum(s_.Allgemein.SampleRate, cbWinSync->currentIndex(), SpinEdit3->value());
    if (max) SpinEdit2->setMaximum(*max);
}

// The same in the other direction: in mode 1 at 48000 Hz, a post of 500000 limits pre to 182667.
// The limits are adjusted during initialisation too, as only edited() looks at the flag.
void TSetWindows::SpinEdit2Change() {
    edited();
    const std::optional<std::int32_t> max =
        PreMaximum(s_.Allgemein.SampleRate, cbWinSync->currentIndex(), SpinEdit2->value());
    // setMaximum lowers a larger pre to the new limit.
    if (max) SpinEdit3->setMaximum(*max);
}

void TSetWindows::Apply() {
    for (std::size_t i = 0; i < levels.size(); ++i)
        if (levels[i]->isChecked()) s_.Reg.LFDB = kLevels[i];
    // The window on show may have edits that exist only in the widgets, so it is stored before the
    // copy goes to the settings.
    StoreShown(shownId_ + 2);
    s_.UserWindows = copy_;
}

// The returned function keeps a reference to the settings, as does each page it makes, so the
// settings must outlive both.
SettingsPageFactory SamplingPageFactory(TGlobalSettings& settings) {
    return [&settings](QWidget* parent) -> std::unique_ptr<TSettingsPage> {
        return std::make_unique<TSetSampling>(settings, parent);
    };
}

SettingsPageFactory SystemPageFactory(TGlobalSettings& settings) {
    return [&settings](QWidget* parent) -> std::unique_ptr<TSettingsPage> {
        return std::make_unique<TSetSystem>(settings, parent);
    };
}

// No page exists until the returned function is called; each call makes a new one, with its own
// copy of the windows, and hands over its ownership.
SettingsPageFactory TimeWindowPageFactory(TGlobalSettings& settings) {
    return [&settings](QWidget* parent) -> std::unique_ptr<TSettingsPage> {
        return std::make_unique<TSetWindows>(settings, parent);
    };
}

} // namespace quorvel
