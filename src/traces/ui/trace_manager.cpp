// The trace manager window, the slot options dialog and the drawing of the slots.

#include "traces/ui/trace_manager.h"

#include "core/colour_scheme.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/hot_keys.h"
#include "core/language_texts.h"
#include "core/program_constants.h"
#include "core/ui/help_window.h"
#include "core/ui/small_dialogs.h"
#include "graphics/ui/canvas.h"
#include "graphics/ui/display_widgets.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/qt/widget_message_target.h"
#include "toolbars/ui/tb_popup.h"
#include "traces/file_info.h"
#include "traces/mem_trace.h"
#include "traces/project.h"
#include "traces/project_files.h"
#include "traces/trace_environment.h"
#include "traces/ui/cursor_sources.h"
#include "traces/ui/file_open_dialog.h"
#include "traces/ui/state_info_display.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>

#include <array>
#include <cmath>
#include <vector>

namespace quorvel {

namespace {

// Loads measurement files into a fixed set of slots, gives each slot a row of controls, and draws
// the slots' curves and the curve merged from them. A click changes the state kept in a slot or in
// the main trace and then calls Changed, which posts a message; TTMessage merges anew, copies the
// state back into the controls and tells the owner. Painting takes its own path through
// DrawTraceManagerCurves: the slots first, then a fresh merge. The thresholds of the last painting
// are kept for the merges that happen between paintings.
QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Does not own the window. The window's destructor clears the pointer if it still refers to that
// window, so callers must expect null.
TTraceMan* traceMan = nullptr;
// Written by MergeAndPaintTrace and read by TTMessage, which has no graph to ask for thresholds.
// Until the first painting the value-initialised thresholds apply.
CoherenceThresholds lastThresholds{};
constexpr int kDefaultPosition = 20;
constexpr int kOffsetRange = 40;

// The font colour readable on the widget's face, and faded but readable while it is disabled.
void setFontColour(QWidget* w, const QColor& colour) {
    QPalette p = w->palette();
    SetTextColor(p, QPalette::ButtonText, colour, p.color(QPalette::Button));
    SetTextColor(p, QPalette::WindowText, colour, p.color(QPalette::Window));
    w->setPalette(p);
}

// Colours are stored as one number with red in the lowest byte, then green, then blue, so pure red
// is 255.
void setFontColour(QWidget* w, std::int32_t colour) {
    setFontColour(w, fromBgr(static_cast<std::uint32_t>(colour)));
}

// The panels' colours: the scheme's list colours while it is in use, else the window colour
// with the window text.
std::pair<QColor, QColor> panelColours() {
    // ZORGUI may be null, in which case the system palette is used as with the scheme off.
    if (ZORGUI && ZORGUI->UseSkin())
        return {fromBgr(ZORGUI->Color(25)), fromBgr(ZORGUI->Color(26))};
    const QPalette system = QApplication::palette();
    return {system.color(QPalette::Base), system.color(QPalette::WindowText)};
}

void setPanelColours(QWidget* w, const std::pair<QColor, QColor>& colours) {
    QPalette p = w->palette();
    p.setColor(QPalette::Button, colours.first);
    p.setColor(QPalette::Window, colours.first);
    w->setPalette(p);
    w->setAutoFillBackground(true);
    // This has to come after the two background roles are set, because setFontColour reads them
    // from the widget's palette to choose a readable text colour.
    setFontColour(w, colours.second);
}

QPushButton* toolButton(const QString& text, const QString& hint, QWidget* parent,
                        bool toggle = false) {
    auto* b = new QPushButton(text, parent);
    b->setToolTip(hint);
    b->setCheckable(toggle);
    b->setFixedWidth(28);
    return b;
}

} // namespace

TTraceMan* TraceMan() {
    return traceMan;
}

void SetTraceMan(TTraceMan* window) {
    traceMan = window;
}

// ---- TTracesetup -----------------------------------------------------------------------------

TTracesetup::TTracesetup(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Tracesetup"));
    // The class's constructor only switches the hot keys off; OptionsClick switches them on again
    // after the dialog has run. Another caller would have to do the same.
    HotKeysEnabled = false;
    SpinEdit1 = new QSpinBox(this);
    SpinEdit1->setRange(-kOffsetRange, kOffsetRange);
    SpinEdit1->setSuffix(QStringLiteral(" dB"));
    cbSmooth = new QComboBox(this);
    // The position in the list is the smoothing number itself, so the entries must stay in the
    // order 0 to 7.
    for (int i = 0; i <= 7; ++i)
        cbSmooth->addItem(q(SmoothingName(i)));
    cbShowCoh = new QCheckBox(q(LanguageText(342)), this);
    SpeedButton1 = new QPushButton(q(LanguageText(220)), this);
    SpeedButton1->setToolTip(q(LanguageText(220)));
    SpeedButton2 = new QPushButton(q(LanguageText(465)), this);
    SpeedButton2->setToolTip(q(LanguageText(465)));
    ZeroDb = new QPushButton(QStringLiteral("0 dB"), this);
    BitBtn1 = new QPushButton(q(LanguageText(408)), this);
    BitBtn2 = new QPushButton(q(LanguageText(830)), this);
    BitBtn2->setDefault(true);
    auto* grid = new QGridLayout(this);
    grid->addWidget(SpinEdit1, 0, 0);
    grid->addWidget(ZeroDb, 0, 1);
    grid->addWidget(SpeedButton2, 0, 2);
    grid->addWidget(cbSmooth, 1, 0, 1, 2);
    grid->addWidget(SpeedButton1, 1, 2);
    grid->addWidget(cbShowCoh, 2, 0, 1, 3);
    grid->addWidget(BitBtn2, 3, 1);
    grid->addWidget(BitBtn1, 3, 2);
    ApplySchemeColors(*this, false);
    ApplySchemeColors(*cbSmooth, true);
    // The change signals are connected after the smoothing list is filled, because adding the
    // first entry to an empty combo box already changes its current index.
    connect(SpinEdit1, &QSpinBox::valueChanged, this, &TTracesetup::changed);
    connect(cbSmooth, &QComboBox::currentIndexChanged, this, &TTracesetup::changed);
    connect(cbShowCoh, &QCheckBox::toggled, this, &TTracesetup::changed);
    connect(ZeroDb, &QPushButton::clicked, this, [this] { SpinEdit1->setValue(0); });
    connect(SpeedButton2, &QPushButton::clicked, this, [this] { SpinEdit1->setValue(center_); });
    connect(SpeedButton1, &QPushButton::clicked, this, [this] {
        const QColor c = QColorDialog::getColor(fromBgr(static_cast<std::uint32_t>(colour_)), this);
        // A cancelled colour dialog returns an invalid colour and leaves colour_ as it was. Red
        // 255, green 128 and blue 0 are packed as 255 + 128 * 256 = 33023. The colour is not
        // announced through OnChange; it is handed on with the next call of Values.
        if (c.isValid()) colour_ = c.red() | (c.green() << 8) | (c.blue() << 16);
    });
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::reject);
}

void TTracesetup::changed() {
    // The setters below raise setting_ while they write to a control, since Qt signals a changed
    // value whether the user or the program changed it. Only the user's changes therefore reach
    // OnChange.
    if (!setting_ && OnChange) OnChange();
}

void TTracesetup::SetOffset(double offset) {
    setting_ = true;
    // The field holds whole decibels: 2.5 becomes 3 and -2.5 becomes -3. The spin box then limits
    // the value to its range, so 55 is shown as 40.
    SpinEdit1->setValue(static_cast<int>(std::lround(offset)));
    setting_ = false;
}

double TTracesetup::GetOffset() const {
    return SpinEdit1->value();
}

void TTracesetup::SetSmoothing(int smoothing) {
    setting_ = true;
    // A number outside 0 to 7 selects the first entry, so GetSmoothing never returns -1 for an
    // empty selection after this call.
    cbSmooth->setCurrentIndex(smoothing >= 0 && smoothing <= 7 ? smoothing : 0);
    setting_ = false;
}

int TTracesetup::GetSmoothing() const {
    return cbSmooth->currentIndex();
}

void TTracesetup::SetColor(std::int32_t colour) {
    colour_ = colour;
}

void TTracesetup::SetShowCoh(bool on) {
    setting_ = true;
    cbShowCoh->setChecked(on);
    setting_ = false;
}

bool TTracesetup::GetShowCoh() const {
    return cbShowCoh->isChecked();
}

void TTracesetup::SetTraceName(const std::string& name) {
    setWindowTitle(q(name + " Options."));
}

void TTracesetup::SetCenterOffset(int value) {
    // kNoCenterOffset is a marker and not an offset: it disables the button and leaves center_
    // alone. Any other value is limited to the field's range, so that the button can set exactly
    // what it stores.
    const bool on = value != kNoCenterOffset;
    SpeedButton2->setEnabled(on);
    if (on) center_ = std::clamp(value, -kOffsetRange, kOffsetRange);
}

SlotOptions TTracesetup::Values() const {
    return {GetOffset(), GetSmoothing(), colour_, GetShowCoh()};
}

// ---- TTraceMan ---------------------------------------------------------------------------------

TTraceMan::TTraceMan(std::string settingsFile, int sampleRate, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), settingsFile_(std::move(settingsFile)),
      sampleRate_(sampleRate) {
    setObjectName(QStringLiteral("TraceMan"));
    // The cursor readouts name the slots' curves.
    InstallCursorSourceTable();
    SetHelpContext(this, 5200); // F1 opens the trace manager's help page
    // The target must exist before the first call of Changed, which posts to its handle.
    target_ = std::make_unique<platform::WidgetMessageTarget>(this, &TTraceMan::TTMessage);
    try {
        // The order matters: SetTexts writes to the controls that buildRows makes, and SyncRows
        // reads both the slots and the main trace. While the first two calls run, the slots do not
        // exist yet, so both leave SyncRows out.
        buildRows();
        SetTexts();
        // Slots are numbered from 1 in the interface and stored from 0 in the array; the same
        // shift applies to the rows and to the colours.
        for (int n = 1; n <= kTraceSlotCount; ++n)
            slots_[static_cast<std::size_t>(n - 1)] = std::make_unique<Ttrace>(
                n, kTraceSlotColours[static_cast<std::size_t>(n - 1)], settingsFile_, sampleRate_);
        main_ = std::make_unique<TMAINTRACE>(kMainTraceColour, settingsFile_);
        main_->SetWeight(2);
        // The window gets its final size first, because the position check below uses its width
        // and height.
        adjustSize();
        int x = kDefaultPosition;
        int y = kDefaultPosition;
        if (!settingsFile_.empty()) {
            platform::IniFile ini(settingsFile_);
            x = ini.ReadInteger("TraceManager", "TMX", kDefaultPosition);
            y = ini.ReadInteger("TraceManager", "TMY", kDefaultPosition);
        }
        // A stored position is taken only if the whole window fits on the primary screen. With a
        // screen 1920 wide and a window 300 wide, x may be 0 to 1620; 1700 falls back to 20. Each
        // coordinate is checked on its own.
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->geometry();
            if (x < 0 || x > area.width() - width()) x = kDefaultPosition;
            if (y < 0 || y > area.height() - height()) y = kDefaultPosition;
        }
        move(x, y);
        SyncRows();
        Changed();
    } catch (...) {
        // A failure while building is reported and not passed on, so the constructor still
        // completes.
        ReportError("Init TraceManager");
    }
}

TTraceMan::~TTraceMan() {
    // TTMessage works on the slots and the main trace, so the message target is released before
    // either of them is destroyed.
    target_->release();
    if (traceMan == this) traceMan = nullptr;
    if (!settingsFile_.empty()) {
        platform::IniFile ini(settingsFile_);
        // The second value is written only if the first one succeeded, and one report covers both.
        if (!ini.WriteInteger("TraceManager", "TMX", x()) ||
            !ini.WriteInteger("TraceManager", "TMY", y()))
            ReportError("Writing TraceInfo to: " + settingsFile_ + " failed");
    }
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        try {
            slots_[i].reset();
        } catch (...) {
            ReportError("Failed to close Trace " + std::to_string(i + 1));
        }
    }
    main_.reset();
}

// Builds the controls once, without touching slots_ or main_, which are created later. The
// handlers may use both because they run only on clicks, and the toggles also during SyncRows.
void TTraceMan::buildRows() {
    auto* grid = new QGridLayout;
    grid->setSpacing(2);
    const TGlobalSettings& s = GlobalSettings();
    for (int n = 1; n <= kTraceSlotCount; ++n) {
        Row& r = Rows[static_cast<std::size_t>(n - 1)];
        r.load = toolButton(QStringLiteral("…"), QString(), this);
        r.panel = new QPushButton(this);
        r.panel->setFlat(true);
        r.panel->setMinimumWidth(170);
        r.panel->setContextMenuPolicy(Qt::CustomContextMenu);
        r.show = toolButton(QStringLiteral("S"), QString(), this, true);
        r.options = toolButton(QStringLiteral("O"), QString(), this);
        r.average = toolButton(QStringLiteral("+"), QString(), this, true);
        r.info = toolButton(QStringLiteral("i"), QString(), this);
        r.weight = new Tfaktor(this);
        r.weight->setFixedSize(24, 22);
        // The row keeps its layout while the weight button comes and goes with the curve.
        QSizePolicy keep = r.weight->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        r.weight->setSizePolicy(keep);
        // The control's entries 1 to 3 stand for the weights 1 to 3, while the settings' list
        // starts at 0.
        for (std::size_t i = 1; i <= 3; ++i) {
            r.weight->Colours[i] = s.Bewertung[i - 1].Farbe;
            r.weight->Weights[i] = static_cast<std::int32_t>(i);
        }
        // The rows' controls by their names, the panels' numbers skipping 7 (the main trace's).
        static constexpr std::array<std::array<int, 6>, kTraceSlotCount> kNumbers = {{
            {1, 4, 2, 1, 3, 22},
            {2, 5, 8, 7, 9, 26},
            {3, 6, 11, 10, 12, 27},
            {4, 19, 14, 13, 15, 28},
            {5, 20, 17, 16, 18, 29},
            {6, 34, 33, 31, 32, 30},
            {8, 39, 38, 36, 37, 35},
            {9, 44, 43, 41, 42, 40},
        }};
        const auto& numbers = kNumbers[static_cast<std::size_t>(n - 1)];
        r.panel->setObjectName(QStringLiteral("Panel%1").arg(numbers[0]));
        // The order of this list must match the columns of kNumbers after the panel's number. Row
        // 6 thus gets Panel6 and, for load, show, options, average and info, the speed buttons 34,
        // 33, 31, 32 and 30.
        const std::array<QPushButton*, 5> buttons = {r.load, r.show, r.options, r.average, r.info};
        for (std::size_t i = 0; i < buttons.size(); ++i)
            buttons[i]->setObjectName(QStringLiteral("SpeedButton%1").arg(numbers[i + 1]));
        r.weight->setObjectName(QStringLiteral("faktor%1").arg(n));
        const int row = n - 1;
        grid->addWidget(r.load, row, 0);
        grid->addWidget(r.panel, row, 1);
        grid->addWidget(r.show, row, 2);
        grid->addWidget(r.options, row, 3);
        grid->addWidget(r.average, row, 4);
        grid->addWidget(r.info, row, 5);
        grid->addWidget(r.weight, row, 6);
        connect(r.load, &QPushButton::clicked, this, [this, n] { LoadClick(n); });
        connect(r.panel, &QPushButton::clicked, this, [this, n] { PanelClick(n); });
        connect(r.panel, &QWidget::customContextMenuRequested, this,
                [this, n, r](const QPoint& at) {
                    // A right press chooses the slot that the popup's entries work on.
                    PendingSlot = n;
                    const QPoint global = r.panel->mapToGlobal(at);
                    // pLoad is created after this loop, which is fine because the handler reads
                    // the member only when the menu is asked for. The row is captured by value,
                    // which copies just its pointers.
                    pLoad->Popup(global.x(), global.y());
                });
        connect(r.options, &QPushButton::clicked, this, [this, n] { OptionsClick(n); });
        connect(r.info, &QPushButton::clicked, this, [this, n] { InfoClick(n); });
        r.weight->OnClick = [this, n] { WeightClick(n); };
        for (QPushButton* toggle : {r.show, r.average})
            connect(toggle, &QPushButton::toggled, this, [this, n, toggle](bool down) {
                // SyncRows sets the buttons from the slot's state, and setChecked emits toggled as
                // well. Without this check the synchronising itself would post a new change, and
                // each change would lead to the next.
                if (syncing_) return;
                // One handler serves both toggles; comparing the sender with the row's show button
                // decides which of the slot's two flags is written.
                SlotButtons& b = Slot(n)->Buttons;
                (toggle == Rows[static_cast<std::size_t>(n - 1)].show ? b.showDown
                                                                      : b.averageDown) = down;
                Changed();
            });
    }
    pLoad = new TTBPopupMenu(this);
    TMSetup = pLoad->Items().AddNew<TTBItem>();
    TMSetup->SetName("TMSetup");
    TMSetup->OnClick = [this](TTBCustomItem&) { TMSetupClick(); };

    Panel7 = new QPushButton(this);
    Panel7->setFlat(true);
    SpeedButton21 = toolButton(QStringLiteral("S"), QString(), this, true);
    SpeedButton23 = toolButton(QStringLiteral("↕"), QString(), this, true);
    SpeedButton24 = toolButton(QStringLiteral("C"), QString(), this);
    SpeedButton25 = toolButton(QStringLiteral("↓"), QString(), this);
    const int mainRow = kTraceSlotCount;
    grid->addWidget(Panel7, mainRow, 1);
    grid->addWidget(SpeedButton21, mainRow, 2);
    grid->addWidget(SpeedButton23, mainRow, 3);
    grid->addWidget(SpeedButton24, mainRow, 4);
    grid->addWidget(SpeedButton25, mainRow, 5);
    connect(SpeedButton21, &QPushButton::toggled, this, [this](bool down) {
        // The same guard as for the rows: only a user's press may change the main trace and post a
        // change.
        if (syncing_) return;
        main_->Buttons.showDown = down;
        Changed();
    });
    connect(SpeedButton23, &QPushButton::toggled, this, [this](bool down) {
        if (syncing_) return;
        main_->FlipDown = down;
        Changed();
    });
    connect(SpeedButton24, &QPushButton::clicked, this, [this] {
        const QColor c =
            QColorDialog::getColor(fromBgr(static_cast<std::uint32_t>(main_->GetColor())), this);
        // A cancelled choice keeps the old colour and posts no change.
        if (!c.isValid()) return;
        main_->SetColor(c.red() | (c.green() << 8) | (c.blue() << 16));
        setFontColour(Panel7, main_->GetColor());
        Changed();
    });
    connect(SpeedButton25, &QPushButton::clicked, this, &TTraceMan::SaveMainClick);

    ListBox1 = new QListWidget(this);
    ListBox1->setMaximumHeight(110);
    cbProjekt = new QComboBox(this);
    // The project list stays hidden until FormActivate finds a project that is to be used here.
    cbProjekt->hide();
    bbClear = new QPushButton(this);
    bbReset = new QPushButton(this);
    // bbClearClick only changes state and controls; the change is posted here, because
    // cbProjektChange also calls bbClearClick and its own handler posts for it.
    connect(bbClear, &QPushButton::clicked, this, [this] {
        bbClearClick();
        Changed();
    });
    connect(bbReset, &QPushButton::clicked, this, [this] {
        bbResetClick();
        Changed();
    });
    connect(cbProjekt, &QComboBox::activated, this, [this](int index) {
        cbProjektChange(index);
        Changed();
    });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(bbClear);
    buttons->addWidget(bbReset);
    auto* all = new QVBoxLayout(this);
    all->setContentsMargins(4, 4, 4, 4);
    all->addLayout(grid);
    all->addWidget(ListBox1);
    all->addWidget(cbProjekt);
    all->addLayout(buttons);
    // At this point the slots are still missing, so ApplyColours only colours the controls.
    ApplyColours();
}

void TTraceMan::ApplyColours() {
    // What an earlier scheme gave the window goes first, so that the system's colours come back
    // with the scheme off.
    std::vector<QWidget*> coloured = {this, ListBox1, cbProjekt, cbProjekt->view()};
    // The search covers the flat buttons that serve as panels too, so their palettes are reset
    // here and set again further down.
    for (QPushButton* button : findChildren<QPushButton*>())
        coloured.push_back(button);
    for (QWidget* w : coloured)
        w->setPalette(QPalette());
    ApplySchemeColors(*this, false);
    ApplySchemeColors(*ListBox1, true);
    ApplySchemeColors(*cbProjekt, true);
    // The panels are written in the panels' font colour (not in their slots' colours), so that
    // a light slot colour stays readable; a slot's colour comes back with its options' OK.
    const auto colours = panelColours();
    // Kept for SyncRows, which writes in this colour the panels whose slot colour is not shown.
    panelText_ = colours.second;
    for (Row& r : Rows)
        setPanelColours(r.panel, colours);
    setPanelColours(Panel7, colours);
    // During construction, or after a construction that failed midway, the main trace or a slot
    // may be null. SyncRows dereferences all of them and is therefore skipped.
    bool slotsMade = main_ != nullptr;
    for (const auto& slot : slots_)
        slotsMade = slotsMade && slot != nullptr;
    if (slotsMade) SyncRows();
}

// The pointers stay owned by the window and are valid only as long as it is. An entry is null
// while its slot has not been created.
std::array<Ttrace*, kTraceSlotCount> TTraceMan::Slots() {
    std::array<Ttrace*, kTraceSlotCount> all{};
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = slots_[i].get();
    return all;
}

platform::WindowHandle TTraceMan::Handle() const {
    return target_->handle();
}

void TTraceMan::Changed() {
    // Posting lets the click handler finish before the merge and the owner's callback run. All
    // changes end up in the one path through TTMessage.
    platform::PostMessage(Handle(), platform::WM_VIEWCMD, kTraceManChanged, 0);
}

platform::MessageResult TTraceMan::TTMessage(platform::MessageId msg, platform::WParam w,
                                             platform::LParam) {
    // Other messages and other commands are answered with 0 and change nothing.
    if (msg != platform::WM_VIEWCMD || w != kTraceManChanged) return 0;
    try {
        // The merged curve follows the "+" buttons even while no graph draws it.
        const auto slotList = Slots();
        // Merging comes first, then the main trace's button state, then SyncRows, which copies
        // that state into the controls. In another order the main row could show the state from
        // before the change. The owner is called after the merge and so finds the new curve.
        main_->Merge(slotList, lastThresholds, CurrentTraceWeights(), main_->Buttons.showDown);
        main_->UpdateButtons();
        SyncRows();
        if (onChange_) onChange_();
        UpdateList();
    } catch (...) {
        // Nothing thrown by the merge or by the owner's callback leaves the message handler; it is
        // reported instead.
        ReportError("Trace manager change");
    }
    return 0;
}

void TTraceMan::SetTexts() {
    setWindowTitle(q(LanguageText(810)));
    // Every row has the same hints, the rows below the fifth as well.
    for (Row& r : Rows) {
        r.load->setToolTip(q(LanguageText(216)));
        r.show->setToolTip(q(LanguageText(217)));
        r.options->setToolTip(q(LanguageText(248)));
        r.average->setToolTip(q(LanguageText(219)));
        r.info->setToolTip(q(LanguageText(186)));
        // Entry 1 uses text 589 and the first character of text 1012, entry 3 text 591 and that of
        // text 1014.
        for (std::size_t i = 1; i <= 3; ++i) {
            r.weight->Texts[i] = LanguageText(588 + static_cast<int>(i));
            r.weight->Chars[i] = LanguageText(1011 + static_cast<int>(i)).substr(0, 1);
        }
        r.weight->TextHint = LanguageText(593);
        r.weight->setToolTip(q(LanguageText(592)));
    }
    TMSetup->SetCaption(LanguageText(67));
    Panel7->setText(q(LanguageText(229)));
    SpeedButton21->setToolTip(q(LanguageText(222)));
    SpeedButton23->setToolTip(q(LanguageText(223)));
    SpeedButton24->setToolTip(q(LanguageText(225)));
    SpeedButton25->setToolTip(q(LanguageText(221)));
    bbClear->setText(q(LanguageText(475)));
    bbReset->setText(q(LanguageText(447)));
    // The label of an empty slot is a text of the language as well.
    bool slotsMade = true;
    for (const auto& slot : slots_)
        slotsMade = slotsMade && slot != nullptr;
    // The constructor calls this before it makes the slots; the controls' own texts are complete
    // by then.
    if (!slotsMade) return;
    for (int n = 1; n <= kTraceSlotCount; ++n)
        Slot(n)->RefreshEmptyCaption();
    SyncRows();
}

// Copies in one direction only, from the slots and the main trace to the controls. Every slot and
// the main trace must exist. syncing_ is raised for the whole run so that the toggle handlers
// ignore the signals of setChecked.
void TTraceMan::SyncRows() {
    syncing_ = true;
    for (int n = 1; n <= kTraceSlotCount; ++n) {
        Row& r = Rows[static_cast<std::size_t>(n - 1)];
        Ttrace& t = *Slot(n);
        r.show->setEnabled(t.Buttons.showEnabled);
        r.show->setChecked(t.Buttons.showDown);
        r.options->setEnabled(t.Buttons.optionsEnabled);
        r.average->setEnabled(t.Buttons.averageEnabled);
        r.average->setChecked(t.Buttons.averageDown);
        r.panel->setText(q(t.LabelCaption));
        // An empty slot gets an empty hint, which also removes the name of a curve that was there
        // before.
        r.panel->setToolTip(q(t.Status() > 0 ? InfoNameText(t.GetFileName()) : std::string()));
        // The flag is set when the slot's options are closed with OK. Until then the panel keeps
        // the general text colour, whatever the slot's own colour is.
        if (r.slotColourShown)
            setFontColour(r.panel, t.GetColor());
        else
            setFontColour(r.panel, panelText_);
        UpdateSlot(n);
    }
    SpeedButton21->setEnabled(main_->Buttons.showEnabled);
    SpeedButton21->setChecked(main_->Buttons.showDown);
    // Flipping needs both a main trace that can be shown and the permission given through
    // SetFlipMainAllowed.
    SpeedButton23->setEnabled(main_->Buttons.showEnabled && flipMainAllowed_);
    SpeedButton23->setChecked(main_->FlipDown);
    syncing_ = false;
}

void TTraceMan::SetFlipMainAllowed(bool allowed) {
    flipMainAllowed_ = allowed;
    // Has to be worked out before the next line clears FlipDown. A change is posted only if the
    // trace really was flipped, so withdrawing the permission twice posts once at most.
    const bool released = !allowed && main_->FlipDown;
    if (!allowed) main_->FlipDown = false;
    SyncRows();
    // The main trace is drawn upright again.
    if (released) Changed();
}

void TTraceMan::UpdateList() {
    // The list is rebuilt from nothing each time and holds the slots whose average button is down,
    // in slot order and in their own colours.
    ListBox1->clear();
    for (Ttrace* t : Slots())
        if (t->Buttons.averageDown) {
            auto* item = new QListWidgetItem(q(t->DisplayName()), ListBox1);
            item->setForeground(fromBgr(static_cast<std::uint32_t>(t->GetColor())));
        }
    // The main panel is written in the main trace's colour, which replaces the general panel
    // colour given by ApplyColours once a change has been handled.
    setFontColour(Panel7, main_->GetColor());
}

void TTraceMan::UpdateSlot(int n) {
    Ttrace* t = Slot(n);
    Tfaktor* weight = Rows[static_cast<std::size_t>(n - 1)].weight;
    // An empty slot's weight is not read; its control is only hidden. For a loaded slot the
    // control gets its value before it appears.
    if (t->Status() > 0) weight->SetGewicht(t->GetWeight());
    weight->setVisible(t->Status() > 0);
}

std::string TTraceMan::loadDialog() {
    TDravZORload dialog(this);
    dialog.SetCaption(LanguageText(226));
    dialog.SetFilterWithQLD(LanguageText(195) + "|*.qmr");
    dialog.SetFolder(GetTraceSettings().TraceDir);
    dialog.SelectKind(kFileKindTraceManager);
    // An empty string means that the dialog was cancelled, and the callers test for that.
    return dialog.Execute() ? dialog.GetSelectedFile() : std::string();
}

void TTraceMan::LoadClick(int n) {
    const std::string file = loadDialog();
    if (!file.empty()) {
        // The slot number is fixed by the clicked row, so PendingSlot plays no part here, unlike
        // in PanelClick. The file's folder becomes the start folder of the next load dialog.
        Slot(n)->Load(file);
        GetTraceSettings().TraceDir = platform::ExtractFileDir(file);
        UpdateSlot(n);
    }
    Changed();
}

void TTraceMan::PanelClick(int n) {
    PendingSlot = n;
    const std::string file = loadDialog();
    // PendingSlot is read again after the dialog, and the file goes to the slot it names then. If
    // LoadPendingSlot served the slot in the meantime, it is 0 and nothing more is loaded.
    if (!file.empty() && PendingSlot > 0) {
        Slot(PendingSlot)->Load(file);
        GetTraceSettings().TraceDir = platform::ExtractFileDir(Slot(PendingSlot)->GetFileName());
        UpdateSlot(PendingSlot);
    }
    Changed();
}

void TTraceMan::LoadPendingSlot(const std::string& fileName) {
    // With no slot waiting the call does nothing. After a load PendingSlot goes back to 0, so a
    // second file does not replace the first.
    if (PendingSlot < 1 || PendingSlot > kTraceSlotCount) return;
    Slot(PendingSlot)->Load(fileName);
    UpdateSlot(PendingSlot);
    PendingSlot = 0;
    Changed();
}

void TTraceMan::OptionsClick(int n) {
    Ttrace* t = Slot(n);
    TTracesetup dialog(this);
    // The dialog is filled from the slot's present values before OnChange is set, so filling it
    // triggers no preview.
    const SlotOptions start = t->OptionValues();
    dialog.SetOffset(start.offset);
    dialog.SetSmoothing(start.smoothing);
    dialog.SetColor(start.colour);
    dialog.SetShowCoh(start.showCoherence);
    dialog.SetTraceName(t->DisplayName());
    // Coherence exists as a choice only for band lists; for other data the box is hidden but keeps
    // its value.
    dialog.cbShowCoh->setVisible(t->GetInfo().DataType == kDataBandList);
    dialog.SetCenterOffset(t->CenterOffset());
    // BeginOptions comes before the first possible preview and EndOptions after the last. Each
    // change in the dialog is applied to the slot at once as a preview. At the end the slot
    // receives the final values for OK, or nullopt for Cancel.
    t->BeginOptions();
    dialog.OnChange = [this, t, &dialog] {
        t->PreviewOptions(dialog.Values());
        Changed();
    };
    const bool ok = dialog.exec() == QDialog::Accepted;
    t->EndOptions(ok ? std::optional<SlotOptions>(dialog.Values()) : std::nullopt);
    if (ok) Rows[static_cast<std::size_t>(n - 1)].slotColourShown = true;
    // The options dialog switched the hot keys off in its constructor.
    HotKeysEnabled = true;
    SyncRows();
    Changed();
}

void TTraceMan::TMSetupClick() {
    // The popup opens over empty slots too, but options are offered only for a loaded one.
    // PendingSlot is cleared in either case, so the right press has no later effect.
    if (PendingSlot >= 1 && PendingSlot <= kTraceSlotCount && Slot(PendingSlot)->Status() > 0)
        OptionsClick(PendingSlot);
    PendingSlot = 0;
    Changed();
}

void TTraceMan::InfoClick(int n) {
    TMessInfo header = Slot(n)->GetInfo();
    // A negative DataType means there is no header to show, and the click ends without a dialog.
    if (header.DataType < 0) return;
    RunStateInfoDisplay(header, InfoNameText(header.FilePath.Get()));
}

void TTraceMan::WeightClick(int n) {
    Slot(n)->SetWeight(Rows[static_cast<std::size_t>(n - 1)].weight->GetGewicht());
    Changed();
}

void TTraceMan::SaveMainClick() {
    const TraceUi& ui = GetTraceUi();
    // Saving needs an installed save dialog and a merged curve; a negative DataType marks the lack
    // of one.
    if (!ui.SaveDialog || main_->MergedInfo().DataType < 0) return;
    FileDialogRequest request;
    request.Caption = LanguageText(221);
    request.Folder = GetTraceSettings().TraceDir;
    request.Filter = "ZOR (*.QLD)|*.QLD|FFT Data File (*.FRD)|*.FRD|FFT Data File (*.TXT)|*.TXT";
    request.DefaultExt = "QLD";
    request.AskOverwrite = true;
    const auto chosen = ui.SaveDialog(request);
    if (!chosen || chosen->empty()) return;
    std::string path = *chosen;
    // A name without an extension is saved as a measurement file, so "sum" becomes "sum.QLD". This
    // must happen before the extension decides the format; whatever is neither .FRD nor .TXT takes
    // the measurement format.
    if (platform::ExtractFileExt(path).empty()) path += ".QLD";
    const bool text = platform::HasFileExt(path, ".FRD") || platform::HasFileExt(path, ".TXT");
    if (text) {
        // An export is no measurement file: it does not enter the recent-file lists.
        main_->ExportText(path);
    } else if (main_->SaveToFile(path) && ui.AddRecentFile) {
        // Reached only after a successful save and with a callback installed. The file enters both
        // lists, since it can serve as an overlay and as an FFT file.
        ui.AddRecentFile(RecentFileList::OverlayFiles, path);
        ui.AddRecentFile(RecentFileList::FFTFiles, path);
    }
    GetTraceSettings().TraceDir = platform::ExtractFileDir(path);
}

// Hides all curves and the main trace but keeps the files loaded, so the show buttons bring them
// back. bbResetClick is the one that empties the slots.
void TTraceMan::bbClearClick() {
    for (Ttrace* t : Slots())
        t->Buttons.showDown = false;
    main_->Buttons.showDown = false;
    SyncRows();
}

void TTraceMan::bbResetClick() {
    for (Ttrace* t : Slots())
        t->Clear();
    // Setting the index from code does not emit activated, which answers only to the user, so
    // cbProjektChange does not run and reload the slots.
    if (cbProjekt->isVisible()) cbProjekt->setCurrentIndex(0);
    SyncRows();
}

void TTraceMan::cbProjektChange(int index) {
    TPro* pro = ProgramProject();
    // Entry 0 is the heading and names no loudspeaker.
    if (index < 1 || !pro) return;
    // The loudspeaker's number is kept as the entry's data, because FormActivate leaves out
    // nameless ones. With the names A, empty and C, the entry at position 2 stands for loudspeaker
    // 2, not 1.
    const int speaker = cbProjekt->itemData(index).toInt();
    for (int n = 1; n <= kTraceSlotCount; ++n) {
        const std::string file = pro->GetFileName(speaker, n);
        // A slot without a file of this loudspeaker is emptied, so that no curve of another
        // loudspeaker stays among this one's.
        if (!file.empty() && platform::FileExists(file))
            Slot(n)->Load(file);
        else
            Slot(n)->Clear();
        UpdateSlot(n);
    }
    // The new curves start hidden, and the user turns on those wanted. The call also brings the
    // rows' captions up to date through SyncRows.
    bbClearClick();
}

void TTraceMan::FormActivate() {
    TPro* pro = ProgramProject();
    // The list is built anew each time the window is shown, so changes in the project appear. The
    // selection returns to the heading, while the curves in the slots stay.
    cbProjekt->clear();
    if (pro && pro->UseInTraceManager()) {
        cbProjekt->addItem(q(LanguageText(664)), -1);
        for (int i = 0; i < pro->GetLSCount(); ++i)
            if (!pro->GetLSName(i).empty()) cbProjekt->addItem(q(pro->GetLSName(i)), i);
        cbProjekt->setCurrentIndex(0);
        cbProjekt->setMaxVisibleItems(cbProjekt->count());
        cbProjekt->show();
    } else {
        cbProjekt->hide();
    }
    for (int n = 1; n <= kTraceSlotCount; ++n)
        UpdateSlot(n);
}

void TTraceMan::showEvent(QShowEvent* event) {
    // The list and the weight controls are brought up to date before the window handles its own
    // showing.
    FormActivate();
    QWidget::showEvent(event);
}

void TTraceMan::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape ||
        (event->key() == Qt::Key_T && event->modifiers() & Qt::ControlModifier)) {
        // close leads to closeEvent, which hides the window, so the keys and the window's close
        // button behave alike.
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TTraceMan::closeEvent(QCloseEvent* event) {
    // The window lives as long as the program: closing hides it.
    event->ignore();
    hide();
    // The event is already refused and the window hidden when the owner is told, so the callback
    // sees its final state.
    if (OnHidden) OnHidden();
}

// ---- drawing -----------------------------------------------------------------------------------

void DrawTraceSlot(Ttrace& slot, TCanvas& canvas, const CurveArgs& args,
                   const CoherenceThresholds& thresholds, int coherenceHeight,
                   CursorReadout& readout) {
    // Held until the drawing is finished, and taken before the checks, so that the state tested is
    // the state drawn.
    platform::CriticalSectionGuard guard(slot.Lock());
    if (!slot.IsShown() || slot.Status() < 1) return;
    // A copy, so the display's smoothing and offset can be entered for drawing without changing
    // the slot's own header.
    TMessInfo header = slot.GetInfo();
    header.Smoothing = slot.GetSmoothing();
    header.LevelOffset = slot.GetOffset();
    const TraceWeights weights = CurrentTraceWeights();
    CurveArgs a = args;
    a.colour = a.secondColour = slot.GetColor();
    a.inverted = false;
    a.style = 1;
    // The widths are indexed by weight from 1 to 3, and a weight outside that range is limited: 0
    // draws like 1 and 5 like 3.
    a.penWidth = static_cast<std::uint16_t>(
        weights.lineWidth[static_cast<std::size_t>(std::clamp(slot.GetWeight(), 1, 3))]);
    a.trackPeak = false;
    a.pinkWeightedPeak = false;
    // Smoothing starts at the highest of the graph's start, the measurement's lower limit and 10
    // Hz. A graph from 5 Hz with a limit of 20 Hz starts at 20; a graph from 2 Hz with a limit of
    // 3 Hz starts at 10.
    double start = std::max(args.fStart, header.LowerFrequencyLimit);
    if (start < 10.0) start = 10.0;
    if (header.DataType == kDataSmoothed) {
        // Smoothing writes into a separate curve, so the slot's data stay unsmoothed and another
        // smoothing can be chosen later. Data that are neither smoothed grids nor band lists are
        // not drawn at all.
        GridCurve smoothed{};
        SmoothGridCurve(slot.GetGridData(), smoothed, header.SampleRate, header.Smoothing, start,
                        HeaderBandTop(header));
        DrawTraceCurve(canvas, smoothed, a, header, readout);
    } else if (header.DataType == kDataBandList) {
        const auto bands = slot.GetBands();
        std::vector<TTransferPoint> smoothed(bands.size());
        int peakIndex = -1;
        double peakValue = 0.0;
        double average = 0.0;
        SmoothTransfer(peakIndex, peakValue, average, thresholds, start,
                       SmoothingIdToFraction(header.Smoothing), header.SampleRate, smoothed, bands);
        // With equal ends of the axis the logarithm below would be 0 and the division would fail.
        if (slot.GetShowCoh() && args.fEnd > args.fStart && args.width > 0) {
            // Pixels per decade: from 20 Hz to 20000 Hz over 900 pixels this is 300, so 200 Hz
            // lies at x = 300.
            const double scale = args.width / std::log10(args.fEnd / args.fStart);
            const double from = std::max(args.fStart, header.LowerFrequencyLimit);
            std::vector<QPointF> line;
            // The last band is left out. Writing i + 1 on the left also keeps an empty list from
            // wrapping, as size() - 1 would in unsigned arithmetic.
            for (std::size_t i = 0; i + 1 < smoothed.size(); ++i) {
                // The second test is written as a negation so that it drops NaN as well as 0 and
                // negative frequencies, none of which has a place on a logarithmic axis.
                if (smoothed[i].freq < from || !(smoothed[i].freq > 0)) continue;
                // Full coherence lies at the top and none at coherenceHeight: with a height of 80,
                // a coherence of 0.25 gives y = 60.
                line.emplace_back(std::round(std::log10(smoothed[i].freq / args.fStart) * scale),
                                  std::round((1.0 - smoothed[i].coherence) * coherenceHeight));
            }
            // A line needs at least two points.
            if (line.size() >= 2) {
                QPainter& p = canvas.Painter();
                p.setPen(QPen(fromBgr(static_cast<std::uint32_t>(slot.GetColor())), 1));
                p.drawPolyline(line.data(), static_cast<int>(line.size()));
            }
        }
        BandTraceArgs b;
        // Copies the common part of the arguments into the larger structure; the fields that only
        // band lists have are set after it.
        static_cast<CurveArgs&>(b) = a;
        b.thresholds = thresholds;
        b.keepPhaseJumps = GlobalSettings().Auswertung.ShowPhaseWrap;
        DrawBandTrace(canvas, smoothed, b, header, readout);
    }
}

void MergeAndPaintTrace(TMAINTRACE& main, TCanvas& canvas, std::span<Ttrace* const> slotList,
                        const CurveArgs& args, const CoherenceThresholds& thresholds,
                        CursorReadout& readout) {
    try {
        // Stored before the merge, so that later changes handled by TTMessage use the thresholds
        // of this painting even if the merge fails.
        lastThresholds = thresholds;
        const int merged =
            main.Merge(slotList, thresholds, CurrentTraceWeights(), main.Buttons.showDown);
        // The merge runs even if the main trace is hidden; only the drawing depends on it being
        // shown and on at least one slot having been merged.
        if (merged < 1 || !main.IsShown()) return;
        CurveArgs a = args;
        a.colour = a.secondColour = main.GetColor();
        // Only the main trace can be flipped; the slots are drawn with inverted off. The pen width
        // comes from the caller's arguments here, not from a slot weight.
        a.inverted = main.FlipDown;
        a.style = 1;
        // Covers the reading of the merged curve while it is drawn; the merge above has finished
        // before the lock is taken.
        platform::CriticalSectionGuard guard(main.Lock());
        DrawTraceCurve(canvas, main.GetGridData(), a, main.MergedInfo(), readout);
    } catch (...) {
        ReportError("Merge and Paint Trace");
    }
}

void DrawTraceManagerCurves(TCanvas& canvas, const CurveArgs& args,
                            const CoherenceThresholds& thresholds, int coherenceHeight) {
    TTraceMan* man = TraceMan();
    // Before the window is made and after it is gone there are no curves to draw.
    if (!man) return;
    CursorReadout readout;
    // The slots are drawn first, so the main trace lies on top of them. One readout is passed on
    // from curve to curve.
    for (Ttrace* slot : man->Slots())
        DrawTraceSlot(*slot, canvas, args, thresholds, coherenceHeight, readout);
    const auto slotList = man->Slots();
    MergeAndPaintTrace(*man->MainTrace(), canvas, slotList, args, thresholds, readout);
}

} // namespace quorvel
