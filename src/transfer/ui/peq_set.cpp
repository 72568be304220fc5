/*
 * Runs the EQ editor window: it shows one band of the trace at a time, turns each change of a
 * control into a write to that trace, and tells the other views to redraw. Values come in through
 * LoadBand and go out through ApplyToTrace, with currentBand_ naming the band meant in both
 * directions. The flag updating_ separates the two: while it is false, signals from controls being
 * filled write nothing. SetRopeMode swaps limits, sections and visible controls between the fixed
 * four-band mode and the free one. One editor exists at a time behind instance(), and closing it
 * only hides it.
 */
#include "transfer/ui/peq_set.h"

#include "core/colour_scheme.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/message_box.h"
#include "core/ui/small_dialogs.h"
#include "platform/number_format.h"
#include "platform/text.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_dock.h"
#include "toolbars/ui/tb_popup.h"
#include "toolbars/ui/tb_toolbar.h"
#include "traces/eq_trace.h"
#include "traces/program_traces.h"
#include "transfer/filter_list_files.h"
#include "transfer/ui/filter_liste.h"
#include "transfer/ui/transfer_dialogs.h"
#include "transfer/ui/transfer_menu_items.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>

namespace quorvel {

namespace {

// How long the editor waits for the window manager to frame it before it places the frame.
constexpr int kPlaceTries = 50;
// Fifty tries 20 ms apart give the window manager about one second.
constexpr int kPlaceRetryMs = 20;

// A QPointer turns null by itself when the editor is deleted, for instance with its owner, so
// ShowPEQSet then builds a new one and uses no dangling pointer.
QPointer<TPEQSet>& instance() {
    static QPointer<TPEQSet> editor;
    return editor;
}

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

constexpr double kGainStep = 0.5;
constexpr double kBandwidthStep = 0.1;
constexpr std::array<double, 11> kGainPresets{20, 15, 10, 6, 3, 0, -3, -6, -10, -15, -20};
// In hundredths of the shown unit: 750 stands for 7.5 and 30 for 0.3.
constexpr std::array<std::int32_t, 12> kBandwidthPresets{1000, 750, 500, 400, 300, 200,
                                                         100,  90,  75,  50,  30,  10};
constexpr std::array<std::int32_t, 10> kFrequencyPresets{50,   100,  200,  400,   800,
                                                         1600, 3200, 6300, 12000, 16000};
// Pairs with kQCalcTexts by index: the tag goes to the settings and the trace, the text number
// gives the menu caption. Both arrays must keep the same order and length.
constexpr std::array<std::int32_t, 4> kQCalcTags{1, 3, 4, 5};
constexpr std::array<int, 4> kQCalcTexts{1156, 1157, 1251, 1252};

// The tabs of the page control, each caption centred on its tab filled in the window's colour
// (the scheme's 23 or the system's face) in the window's text colour, as the window's other
// texts: a style draws tabs in shades of its own, on which the scheme's texts hardly read.
class FaceTabBar final : public QTabBar {
public:
    using QTabBar::QTabBar;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QPalette& colours = palette();
        for (int i = 0; i < count(); ++i) {
            // One pixel is left free at the right, so that a tab's right edge does not fall on its
            // neighbour's left edge.
            QRect r = tabRect(i).adjusted(0, 0, -1, 0);
            // The open tab stands higher than the others and runs into its page.
            const bool open = i == currentIndex();
            if (!open) r.adjust(0, 2, 0, -1);
            p.fillRect(r, colours.color(QPalette::Window));
            p.setPen(colours.color(QPalette::Dark));
            p.drawLine(r.topLeft(), r.topRight());
            p.drawLine(r.topLeft(), r.bottomLeft());
            p.drawLine(r.topRight(), r.bottomRight());
            // The open tab gets no bottom line, which lets it run into the page below.
            if (!open) p.drawLine(r.bottomLeft(), r.bottomRight());
            p.setPen(colours.color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                   QPalette::WindowText));
            p.drawText(r, Qt::AlignCenter, tabText(i));
        }
    }
};

// The page control: its pages lie on the window's colour inside a frame of its edge colour.
class PageControl final : public QTabWidget {
public:
    // QTabWidget wants its tab bar replaced before the first page is added, so this is done in the
    // constructor.
    explicit PageControl(QWidget* parent) : QTabWidget(parent) { setTabBar(new FaceTabBar(this)); }

protected:
    void paintEvent(QPaintEvent*) override {
        QStyleOptionTabWidgetFrame option;
        initStyleOption(&option);
        const QRect pane = style()->subElementRect(QStyle::SE_TabWidgetTabPane, &option, this);
        QPainter p(this);
        p.fillRect(pane, palette().color(QPalette::Window));
        p.setPen(palette().color(QPalette::Dark));
        p.drawRect(pane.adjusted(0, 0, -1, -1));
    }
};

// Wrapping stays off because digitChanged does the carrying: a digit has to reach 10 or -1 visibly
// for a carry or borrow to be noticed.
QSpinBox* digitSpin(QWidget* parent, int low, int high, const char* name) {
    auto* s = new QSpinBox(parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(low, high);
    s->setWrapping(false);
    s->setMinimumWidth(44);
    return s;
}

} // namespace

// Zero means that no window is registered; NotifyViews then posts nothing to it.
platform::WindowHandle& TransferWindowHandle() {
    static platform::WindowHandle h = 0;
    return h;
}

platform::WindowHandle& AnalyserWindowHandle() {
    static platform::WindowHandle h = 0;
    return h;
}

// Outlives the editor: the destructor stores the current band here and the next constructor
// selects it again.
std::int32_t& PEQLastBand() {
    static std::int32_t band = 0;
    return band;
}

PeqViewActions& PeqActions() {
    static PeqViewActions actions;
    return actions;
}

TPEQSet* PEQSet() {
    return instance();
}

void ReleasePEQSet() {
    TPEQSet* editor = instance();
    if (!editor) return;
    // Cleared before the close, so that PEQSet() already returns null while the old editor waits
    // for its deletion.
    instance() = nullptr;
    // Its filter list goes with it; the deletion waits for the events in hand, as the editor may
    // be what they are delivered to.
    editor->close();
    editor->deleteLater();
}

TPEQSet& ShowPEQSet(QWidget* owner) {
    // The owner counts only when the editor is created; for an existing editor the argument has no
    // effect.
    if (!instance()) instance() = new TPEQSet(owner);
    TPEQSet& e = *instance();
    e.show();
    e.raise();
    e.activateWindow();
    return e;
}

// Builds the pages before the menus and fills the controls last. The order matters: buildXOverPage
// sets the digit pointers that the colour loop uses, and SetRopeMode needs the menu items from
// buildMenus.
TPEQSet::TPEQSet(QWidget* owner) : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("PEQSet"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(qs(LanguageText(1102)));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    auto* dock = new TTBDock(this, dpTop);
    dock->setObjectName(QStringLiteral("MenuDock"));
    layout->addWidget(dock);
    menuBar = new TTBToolbar(this);
    menuBar->SetChevronPriorityForNewItems(tbcpLowest); // rightmost hide first
    menuBar->setObjectName(QStringLiteral("MenuBar"));
    menuBar->setWindowTitle(qs(LanguageText(2300)));
    menuBar->SetMenuBar(true);
    pc = new PageControl(this);
    pc->setObjectName(QStringLiteral("pc"));
    layout->addWidget(pc, 1);
    lInfo = new QLabel(this);
    lInfo->setObjectName(QStringLiteral("lInfo"));
    layout->addWidget(lInfo);
    statusPanel = new QLabel(this);
    statusPanel->setObjectName(QStringLiteral("StatusBar1"));
    statusPanel->setAlignment(Qt::AlignCenter);
    statusPanel->setFrameShape(QFrame::StyledPanel);
    statusPanel->setMinimumHeight(18);
    layout->addWidget(statusPanel);
    buildPeqPage();
    buildXOverPage();
    buildMenus();
    menuBar->SetCurrentDock(dock);
    // With the colour scheme on, the window (its menu dock, pages and tabs with it), its band
    // list and the frequency digits take the scheme's colours.
    ApplySchemeColors(*this, false);
    for (QWidget* list :
         std::initializer_list<QWidget*>{cbEQ, seFQ1k, seFQ100, seFQ10, seFQ1, seHP4, seHP3, seHP2,
                                         sehp1, seTP4, seTP3, seTP2, seTP1})
        ApplySchemeListColors(*list);
    // Going back to the first page reloads the band, which also restores the window title that the
    // crossover page replaced.
    connect(pc, &QTabWidget::currentChanged, this, [this](int page) {
        if (page == 0)
            LoadBand(currentBand_);
        else
            setWindowTitle(qs(LanguageText(1324)));
    });

    // Creation as the window's form does it, in order.
    TEQTrace* t = trace();
    rgShelvItems[0]->setChecked(true);
    tbRope->SetChecked(GlobalSettings().PEQ.useRope);
    if (t) {
        const bool rope = GlobalSettings().PEQ.useRope;
        // A curve that fits the mode is kept. In rope mode anything but exactly four sections is
        // replaced, otherwise only an empty curve is: three sections are reset in rope mode and
        // kept in the free one.
        const bool reset = rope ? t->SectionCount() != 4 : t->SectionCount() == 0;
        SetRopeMode(rope, reset);
    } else {
        ReportError("PEQ Trace not assigned");
    }
    // The combos show the crossovers the curve runs with, so that what is drawn is what is shown.
    for (QComboBox* combo : {cbHP, cbLP}) {
        // Adding the first item selects it and would signal a change; with signals blocked,
        // filling the combo does not write a crossover to the trace.
        combo->blockSignals(true);
        for (const CrossoverType& type : kCrossoverTypes)
            combo->addItem(qs(LanguageText(type.text)), type.code);
        const tXover* x = t ? (combo == cbHP ? &t->HighPass() : &t->LowPass()) : nullptr;
        combo->setCurrentIndex(x ? CrossoverTypeIndex(x->Alignment(), x->Order()) : 0);
        combo->blockSignals(false);
    }
    if (t && t->HighPass().Alignment() != 0)
        setDigits(hp_, SplitFrequency(t->HighPass().Frequency()));
    if (t && t->LowPass().Alignment() != 0)
        setDigits(lp_, SplitFrequency(t->LowPass().Frequency()));
    bandwidthValue_ = 1.0;
    gainValue_ = 0.0;
    updating_ = false;
    SetBandwidthUnit(GlobalSettings().PEQ.BW);
    RebuildBandList();
    // SetRopeMode has left band 0 selected. If the remembered band is not in the list, SelectBand
    // finds no entry and band 0 stays.
    SelectBand(PEQLastBand());
    updateGainLabel();
    // The position is kept in wantedFrame_ as well as moved to, because the frame's size is known
    // only after the window is shown; placeFrame settles it then.
    wantedFrame_ = QPoint(GlobalSettings().PEQ.PosX, GlobalSettings().PEQ.PosY);
    move(*wantedFrame_);
    resize(sizeHint().width(), statusPanel->minimumHeight() + limits_.heightBelowStatusBar);
}

TPEQSet::~TPEQSet() {
    // Where the frame stands (or, never placed on the screen, where it was to go).
    const QPoint frame = wantedFrame_ ? *wantedFrame_ : frameGeometry().topLeft();
    GlobalSettings().PEQ.PosX = frame.x();
    GlobalSettings().PEQ.PosY = frame.y();
    PEQLastBand() = currentBand_;
    // The list holds a pointer back to this editor, so it is deleted while the editor is still
    // whole, before the base class removes its children. Deleting a null pointer does nothing.
    delete filterList_.data();
}

TFilterListe* TPEQSet::FilterList() const {
    return filterList_;
}

TEQTrace* TPEQSet::trace() const {
    return PEQTrace();
}

// ---- building ----------------------------------------------------------------------------------

QGroupBox* TPEQSet::digitBox(const std::string& caption, DigitSet& set, bool crossover) {
    // Builds one row of four digits for the band or for a crossover. The lambdas keep a reference
    // to the set, so it has to live as long as the spin boxes; the callers pass members of the
    // editor.
    auto* box = new QGroupBox(qs(caption));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(4, 2, 4, 2);
    const char* names[2][4] = {{"seFQ1k", "seFQ100", "seFQ10", "seFQ1"},
                               {"seHP4", "seHP3", "seHP2", "sehp1"}};
    const char* const* n = names[crossover ? 1 : 0];
    set.thousands = digitSpin(box, 0, kThousandsMax, n[0]);
    // The range reaches one step beyond a digit at both ends; -1 and 10 show only until
    // digitChanged has corrected them.
    set.hundreds = digitSpin(box, -1, 10, n[1]);
    set.tens = digitSpin(box, -1, 10, n[2]);
    set.units = digitSpin(box, -1, 10, n[3]);
    set.crossover = crossover;
    // Set before the signals are connected, so the starting value of 1000 Hz is not applied to the
    // trace.
    set.thousands->setValue(1);
    // Matches the zero that the three lower spin boxes start with; digitChanged compares against
    // it to recognise a real change.
    set.last = {0, 0, 0};
    for (QSpinBox* s : {set.thousands, set.hundreds, set.tens, set.units})
        row->addWidget(s);
    row->addWidget(new QLabel(QStringLiteral("Hz"), box));
    connect(set.thousands, &QSpinBox::valueChanged, this, [this, &set] { digitChanged(set, 3); });
    connect(set.hundreds, &QSpinBox::valueChanged, this, [this, &set] { digitChanged(set, 2); });
    connect(set.tens, &QSpinBox::valueChanged, this, [this, &set] { digitChanged(set, 1); });
    connect(set.units, &QSpinBox::valueChanged, this, [this, &set] { digitChanged(set, 0); });
    box->setContextMenuPolicy(Qt::CustomContextMenu);
    // popFQ is still unset here, as buildMenus makes it later; the lambda reads the member only
    // when the menu is asked for.
    connect(box, &QWidget::customContextMenuRequested, this,
            [this, box](const QPoint& p) { popupAt(*popFQ, box, p); });
    return box;
}

void TPEQSet::buildPeqPage() {
    tsPEQ = new QWidget;
    tsPEQ->setObjectName(QStringLiteral("tsPEQ"));
    auto* v = new QVBoxLayout(tsPEQ);
    cbEQ = new QComboBox(tsPEQ);
    cbEQ->setObjectName(QStringLiteral("cbEQ"));
    v->addWidget(cbEQ);
    gbFQ = digitBox(LanguageText(261), band_, false);
    gbFQ->setObjectName(QStringLiteral("gbFQ"));
    v->addWidget(gbFQ);

    // Takes the pointers by reference, so the two buttons it makes land directly in the editor's
    // members.
    const auto stepButtons = [](QWidget* parent, QToolButton*& down, QToolButton*& up,
                                const char* name) {
        down = new QToolButton(parent);
        down->setArrowType(Qt::LeftArrow);
        down->setObjectName(QString::fromLatin1(name) + QStringLiteral("Down"));
        up = new QToolButton(parent);
        up->setArrowType(Qt::RightArrow);
        up->setObjectName(QString::fromLatin1(name) + QStringLiteral("Up"));
    };
    gbGain = new QGroupBox(qs(LanguageText(1106)), tsPEQ);
    gbGain->setObjectName(QStringLiteral("gbGain"));
    auto* g = new QHBoxLayout(gbGain);
    Label2 = new QLabel(gbGain);
    Label2->setObjectName(QStringLiteral("Label2"));
    stepButtons(gbGain, gainDown, gainUp, "UpDown2");
    sbZero = new QToolButton(gbGain);
    sbZero->setObjectName(QStringLiteral("sbZero"));
    sbZero->setText(QStringLiteral("0"));
    g->addWidget(Label2, 1);
    g->addWidget(gainDown);
    g->addWidget(gainUp);
    g->addWidget(sbZero);
    v->addWidget(gbGain);

    gbBW = new QGroupBox(qs(LanguageText(897)), tsPEQ);
    gbBW->setObjectName(QStringLiteral("gbBW"));
    auto* b = new QHBoxLayout(gbBW);
    Label1 = new QLabel(gbBW);
    Label1->setObjectName(QStringLiteral("Label1"));
    stepButtons(gbBW, bwDown, bwUp, "UpDown1");
    b->addWidget(Label1, 1);
    b->addWidget(bwDown);
    b->addWidget(bwUp);
    v->addWidget(gbBW);

    rgShelv = new QGroupBox(qs(LanguageText(1333)), tsPEQ);
    rgShelv->setObjectName(QStringLiteral("rgShelv"));
    auto* r = new QVBoxLayout(rgShelv);
    for (int i = 0; i < 2; ++i) {
        rgShelvItems[static_cast<std::size_t>(i)] =
            new QRadioButton(qs(LanguageText(1328 + i)), rgShelv);
        r->addWidget(rgShelvItems[static_cast<std::size_t>(i)]);
        connect(rgShelvItems[static_cast<std::size_t>(i)], &QRadioButton::toggled, this,
                [this](bool on) {
                    // Switching between the two radio buttons fires toggled for both; only the one
                    // that turns on applies, so a change is written once.
                    if (on) ApplyToTrace(false);
                });
    }
    // Shares the page with gbBW and cbOn: LoadBand shows this group for a shelf and the other two
    // for a section.
    rgShelv->hide();
    v->addWidget(rgShelv);

    auto* bottom = new QHBoxLayout;
    cbOn = new QCheckBox(qs(LanguageText(134)), tsPEQ);
    cbOn->setObjectName(QStringLiteral("cbOn"));
    cbOn->setChecked(true);
    BitBtn1 = new QToolButton(tsPEQ);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setText(qs(LanguageText(117)));
    BitBtn2 = new QToolButton(tsPEQ);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setText(qs(LanguageText(447)));
    bottom->addWidget(cbOn);
    bottom->addStretch(1);
    bottom->addWidget(BitBtn1);
    bottom->addWidget(BitBtn2);
    v->addLayout(bottom);
    v->addStretch(1);
    pc->addTab(tsPEQ, qs(LanguageText(1325)));

    // The activated signal comes from the user's choice and not from setCurrentIndex, so the code
    // can move the selection without loading the band a second time.
    connect(cbEQ, &QComboBox::activated, this, [this](int index) {
        if (index < 0) return;
        LoadBand(cbEQ->itemData(index).toInt());
        if (filterList_) filterList_->SelectSection(currentBand_);
    });
    connect(gainUp, &QToolButton::clicked, this, [this] { StepGain(true); });
    connect(gainDown, &QToolButton::clicked, this, [this] { StepGain(false); });
    connect(bwUp, &QToolButton::clicked, this, [this] { StepBandwidth(true); });
    connect(bwDown, &QToolButton::clicked, this, [this] { StepBandwidth(false); });
    // LoadBand sets this box too, but with updating_ off, so loading a band does not switch
    // anything in the trace.
    connect(cbOn, &QCheckBox::toggled, this, [this] { ApplyToTrace(true); });
    connect(BitBtn1, &QToolButton::clicked, this, [this] { AddSection(); });
    connect(BitBtn2, &QToolButton::clicked, this, [this] { DeleteSection(); });
    connect(sbZero, &QToolButton::clicked, this, [this] {
        // Changes the trace directly and then reloads the controls through Refresh, the reverse of
        // the usual way through ApplyToTrace.
        if (TEQTrace* t = trace(); t && t->ZeroSectionGain(currentBand_)) {
            t->Recalculate();
            Refresh(true);
        }
    });
    for (QGroupBox* box : {gbGain, gbBW}) {
        box->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(box, &QWidget::customContextMenuRequested, this, [this, box](const QPoint& p) {
            popupAt(box == gbGain ? *pomGain : *pomBW, box, p);
        });
    }
}

void TPEQSet::buildXOverPage() {
    tsXOver = new QWidget;
    tsXOver->setObjectName(QStringLiteral("tsXOver"));
    auto* v = new QVBoxLayout(tsXOver);
    // Needs buildPeqPage to have run, since the aliases set below also cover the band's digits.
    gbHP = digitBox(LanguageText(1322), hp_, true);
    gbHP->setObjectName(QStringLiteral("gbHP"));
    cbHP = new QComboBox(gbHP);
    cbHP->setObjectName(QStringLiteral("cbHP"));
    // The cast holds because digitBox gives its group a QHBoxLayout; index 0 puts the combo ahead
    // of the digits.
    static_cast<QHBoxLayout*>(gbHP->layout())->insertWidget(0, cbHP, 1);
    v->addWidget(gbHP);
    gbLP = digitBox(LanguageText(1323), lp_, true);
    gbLP->setObjectName(QStringLiteral("gbLP"));
    // digitBox gives both crossover rows the same object names, so the low-pass digits are renamed
    // to keep the names distinct.
    lp_.thousands->setObjectName(QStringLiteral("seTP4"));
    lp_.hundreds->setObjectName(QStringLiteral("seTP3"));
    lp_.tens->setObjectName(QStringLiteral("seTP2"));
    lp_.units->setObjectName(QStringLiteral("seTP1"));
    cbLP = new QComboBox(gbLP);
    cbLP->setObjectName(QStringLiteral("cbLP"));
    static_cast<QHBoxLayout*>(gbLP->layout())->insertWidget(0, cbLP, 1);
    v->addWidget(gbLP);
    v->addStretch(1);
    pc->addTab(tsXOver, qs(LanguageText(1324)));
    seFQ1k = band_.thousands;
    seFQ100 = band_.hundreds;
    seFQ10 = band_.tens;
    seFQ1 = band_.units;
    seHP4 = hp_.thousands;
    seHP3 = hp_.hundreds;
    seHP2 = hp_.tens;
    sehp1 = hp_.units;
    seTP4 = lp_.thousands;
    seTP3 = lp_.hundreds;
    seTP2 = lp_.tens;
    seTP1 = lp_.units;
    for (QComboBox* combo : {cbHP, cbLP})
        connect(combo, &QComboBox::currentIndexChanged, this, [this] { ApplyToTrace(false); });
}

void TPEQSet::buildMenus() {
    TTBCustomItem& root = menuBar->Items();
    auto* curve = root.AddNew<TTBSubmenuItem>();
    curve->SetCaption(LanguageText(1115));
    tbShowFilterList = AddClickItem(*curve, LanguageText(1133), [this] { ShowFilterList(); });
    tbSaveFilterList =
        AddClickItem(*curve, LanguageText(1134), [this] { tbSaveFilterListClick(); });
    tbLoadFilterList =
        AddClickItem(*curve, LanguageText(1141), [this] { tbLoadFilterListClick(); });
    curve->AddNew<TTBSeparatorItem>();
    AddClickItem(*curve, LanguageText(1267), [this] {
        if (TEQTrace* t = trace()) {
            t->SetAllFlat();
            Refresh(true);
        }
    });
    // The actions are looked up at the click, so they may be set after the menu is built; an empty
    // one is skipped.
    AddClickItem(*curve, LanguageText(2000), [] {
        if (PeqActions().flip) PeqActions().flip();
    });
    AddClickItem(*curve, LanguageText(2001), [] {
        if (PeqActions().showHide) PeqActions().showHide();
    });
    curve->AddNew<TTBSeparatorItem>();
    Dazu1 = AddClickItem(*curve, LanguageText(1105), [this] { AddSection(); });
    FilterWeg1 = AddClickItem(*curve, LanguageText(1104), [this] { DeleteSection(); });
    curve->AddNew<TTBSeparatorItem>();
    tbRope = AddClickItem(*curve, LanguageText(1150), [this] {
        MessageBoxRequest q;
        q.caption = LanguageText(1115);
        q.text = LanguageText(1151) + "\r\r" + LanguageText(1152);
        q.icon = MessageIcon::Question;
        q.buttons = MessageButtons::YesNo;
        q.secondButtonDefault = true;
        // SwitchRope is called for either answer: with No it changes no mode but sets the check
        // mark from the setting again.
        SwitchRope(ShowMessageBox(q) == MessageAnswer::Yes);
    });
    curve->AddNew<TTBSeparatorItem>();
    AddClickItem(*curve, LanguageText(513), [this] { close(); });

    Bandbreite1 = root.AddNew<TTBSubmenuItem>();
    Bandbreite1->SetCaption(LanguageText(897));
    GteQ1 = AddClickItem(*Bandbreite1, LanguageText(896), [this] { SetBandwidthUnit(kUnitQ); });
    Bandbreite2 =
        AddClickItem(*Bandbreite1, LanguageText(897), [this] { SetBandwidthUnit(kUnitRelative); });
    BandbreiteOktaven1 =
        AddClickItem(*Bandbreite1, LanguageText(898), [this] { SetBandwidthUnit(kUnitOctaves); });
    for (TTBCustomItem* item : {GteQ1, Bandbreite2, BandbreiteOktaven1})
        item->SetRadioItem(true);
    Bandbreite1->AddNew<TTBSeparatorItem>();
    smQCalc = Bandbreite1->AddNew<TTBSubmenuItem>();
    smQCalc->SetCaption(LanguageText(1158));
    for (std::size_t i = 0; i < kQCalcTags.size(); ++i) {
        const std::int32_t tag = kQCalcTags[i];
        qCalcItems_[i] = AddClickItem(*smQCalc, LanguageText(kQCalcTexts[i]), [this, tag] {
            // The mode is handed to the trace at each click, but the band is written again only if
            // the setting changed. The shown number then counts as a bandwidth under the new mode.
            const bool changed = GlobalSettings().PEQ.QMode != tag;
            GlobalSettings().PEQ.QMode = tag;
            if (TEQTrace* t = trace()) t->SetBandwidthMode(tag);
            if (changed) ApplyToTrace(false);
        });
        qCalcItems_[i]->SetRadioItem(true);
    }
    smQCalc->OnPopup = [this](TTBCustomItem&, bool) {
        std::int32_t& mode = GlobalSettings().PEQ.QMode;
        // A stored mode without a menu item, such as 2, is replaced by 1 here, so that exactly one
        // item is checked when the menu opens.
        if (std::find(kQCalcTags.begin(), kQCalcTags.end(), mode) == kQCalcTags.end()) mode = 1;
        for (std::size_t i = 0; i < kQCalcTags.size(); ++i)
            qCalcItems_[i]->SetChecked(kQCalcTags[i] == mode);
    };

    pomGain = new TTBPopupMenu(this);
    std::size_t hidden = 0;
    for (double gain : kGainPresets) {
        TTBCustomItem* item = AddClickItem(
            pomGain->Items(),
            platform::Concat(gain > 0 ? "+" : "", platform::FormatFixed(gain, 3, 0), " dB"),
            [this, gain] { ShowGain(true, gain); });
        // Collects the items for 20, 15, 10 and -20 dB, which SetRopeMode hides in rope mode. The
        // bound guards the four places of ropeHiddenGains_ should the presets change.
        if ((gain == 20 || gain == -20 || gain == 15 || gain == 10) && hidden < 4)
            ropeHiddenGains_[hidden++] = item;
    }
    pomBW = new TTBPopupMenu(this);
    for (std::int32_t tag : kBandwidthPresets)
        AddClickItem(pomBW->Items(), platform::FormatFixed(tag / 100.0, 3, tag % 100 == 0 ? 0 : 2),
                     [this, tag] { ChooseBandwidthPreset(tag); });
    popFQ = new TTBPopupMenu(this);
    for (std::int32_t f : kFrequencyPresets)
        AddClickItem(popFQ->Items(), std::to_string(f) + " Hz",
                     [this, f] { ChooseFrequencyPreset(f); });
}

void TPEQSet::popupAt(TTBPopupMenu& menu, QWidget* w, const QPoint& p) {
    const QPoint g = w->mapToGlobal(p);
    menu.Popup(g.x(), g.y());
}

// ---- values ------------------------------------------------------------------------------------

std::int32_t TPEQSet::CurrentFrequency() const {
    // Works on what the spin boxes show at this moment, so in the middle of setDigits it gives a
    // mix of new and old digits.
    return DigitsToFrequency({band_.thousands->value(), band_.hundreds->value(),
                              band_.tens->value(), band_.units->value()});
}
std::int32_t TPEQSet::HighPassFrequency() const {
    return DigitsToFrequency(
        {hp_.thousands->value(), hp_.hundreds->value(), hp_.tens->value(), hp_.units->value()});
}
std::int32_t TPEQSet::LowPassFrequency() const {
    return DigitsToFrequency(
        {lp_.thousands->value(), lp_.hundreds->value(), lp_.tens->value(), lp_.units->value()});
}

void TPEQSet::setDigits(DigitSet& set, const FrequencyDigits& d) {
    // The remembered digits are set first, so that digitChanged finds the three lower boxes
    // unchanged and returns. The thousands box has no such check and calls ApplyToTrace at once;
    // callers that must not write turn updating_ off beforehand.
    set.last = {d.units, d.tens, d.hundreds};
    set.thousands->setValue(d.thousands);
    set.hundreds->setValue(d.hundreds);
    set.tens->setValue(d.tens);
    set.units->setValue(d.units);
}

// Handles one spin box, counted from 0 for units to 3 for thousands. A carry goes upwards through
// the next box's own signal: if StepDigit turns 10 into 0 with a delta of 1, one step up from 1999
// clears units, tens and hundreds in turn, raises the thousands to 2, and only that last call
// writes the 2000 Hz.
void TPEQSet::digitChanged(DigitSet& set, int which) {
    if (which == 3) {
        ApplyToTrace(!set.crossover);
        return;
    }
    QSpinBox* spins[3] = {set.units, set.tens, set.hundreds};
    QSpinBox* higher = which == 2 ? set.thousands : spins[which + 1];
    QSpinBox* self = spins[which];
    const std::int32_t value = self->value();
    std::int32_t& last = set.last[static_cast<std::size_t>(which)];
    // Stops the signals that setDigits causes, whose values were already entered in last.
    if (value == last) return;
    bool mayBorrow = true;
    bool mayCarry = true;
    // A band's tens may borrow only from hundreds above zero, whatever the thousands hold.
    if (!set.crossover && which == 1) mayBorrow = set.hundreds->value() > 0;
    if (set.crossover && which == 2) {
        // For a crossover the hundreds borrow and carry only while the thousands box has room,
        // since that box stops at the ends of its range.
        mayBorrow = set.thousands->value() > 0;
        mayCarry = set.thousands->value() < set.thousands->maximum();
    }
    const DigitStep step = StepDigit(value, mayCarry, mayBorrow);
    last = step.digit;
    if (step.digit != value) {
        // Putting the corrected digit back must not start this method a second time.
        const QSignalBlocker block(self);
        self->setValue(step.digit);
    }
    if (step.higherDelta != 0)
        higher->setValue(higher->value() + step.higherDelta); // applies through its own event
    else
        ApplyToTrace(!set.crossover);
}

void TPEQSet::ShowFrequency(double f, bool keepApplying) {
    const bool was = updating_;
    // Without keepApplying the digits are only shown: updating_ is off while they are set and then
    // gets its earlier value back, which lets LoadBand nest this call in its own quiet phase.
    if (!keepApplying) updating_ = false;
    setDigits(band_, SplitFrequency(f));
    if (!keepApplying)
        updating_ = was;
    else
        ApplyToTrace(true);
}

void TPEQSet::updateGainLabel() {
    Label2->setText(
        qs(LanguageText(1106) + ": " + platform::FormatFixed(gainValue_, 15, 1) + "dB"));
}

void TPEQSet::updateBandwidthLabel() {
    Label1->setText(qs(LanguageText(BandwidthUnitText(unit_)) + ": " +
                       platform::FormatFixed(bandwidthValue_, 15, 1)));
}

void TPEQSet::ShowGain(bool apply, double gain) {
    gainValue_ = gain;
    updateGainLabel();
    // The label changes in any case; the trace is written only if the caller asks for it and no
    // band is being loaded.
    if (apply && updating_) ApplyToTrace(true);
}

void TPEQSet::ShowBandwidth(double q) {
    // The conversion depends on the frequency in the digits, so ShowFrequency has to come first,
    // as it does in LoadBand.
    bandwidthValue_ = RoundOneDecimal(ShownBandwidthFromQ(unit_, q, CurrentFrequency()));
    updateBandwidthLabel();
    if (updating_) ApplyToTrace(false);
}

void TPEQSet::SetBandwidthUnit(std::int32_t unit) {
    const std::int32_t before = unit_;
    // A stored unit outside 0 to 2 is pulled to the nearest end, so that one of the three menu
    // items is checked.
    unit_ = std::clamp(unit, 0, 2);
    GteQ1->SetChecked(unit_ == kUnitQ);
    Bandbreite2->SetChecked(unit_ == kUnitRelative);
    BandbreiteOktaven1->SetChecked(unit_ == kUnitOctaves);
    gbBW->setTitle(qs(LanguageText(BandwidthUnitText(unit_))));
    // The unit changes how the bandwidth reads, not the band: the shown number is the band's Q
    // in the new unit (from the stored Q, so that switching back and forth rounds nothing away),
    // and nothing is written back.
    if (unit_ != before) {
        const double f = CurrentFrequency();
        const TEQTrace* t = trace();
        // For a shelf, or without a trace, there is no stored Q to read, so it is worked out from
        // the shown number in the unit that held before.
        const double q = t && currentBand_ >= 0 && currentBand_ < t->SectionCount()
                             ? t->SectionBandwidth(currentBand_)
                             : QFromShownBandwidth(before, bandwidthValue_, f);
        bandwidthValue_ = RoundOneDecimal(ShownBandwidthFromQ(unit_, q, f));
    }
    updateBandwidthLabel();
    // The filter list reads this setting when it paints, so it is stored before the list is asked
    // to redraw.
    GlobalSettings().PEQ.BW = unit_;
    if (filterList_) filterList_->update();
}

void TPEQSet::StepGain(bool up) {
    const double before = gainValue_;
    // The limit is checked before the step, and at the limit nothing changes, so the next check
    // returns without writing to the trace.
    if (up && gainValue_ < limits_.gainMax) gainValue_ += kGainStep;
    if (!up && gainValue_ > limits_.gainMin) gainValue_ -= kGainStep;
    if (gainValue_ == before) return;
    updateGainLabel();
    ApplyToTrace(true);
}

void TPEQSet::StepBandwidth(bool up) {
    const double before = bandwidthValue_;
    double v = bandwidthValue_;
    if (up && v < limits_.bandwidthMax) v += kBandwidthStep;
    if (!up && v > limits_.bandwidthMin) v -= kBandwidthStep;
    // 0.1 has no exact binary form, so repeated steps would drift; rounding after each one keeps
    // the value on tenths and the comparison below exact.
    bandwidthValue_ = RoundOneDecimal(v);
    if (bandwidthValue_ == before) return;
    updateBandwidthLabel();
    ApplyToTrace(false);
}

void TPEQSet::ChooseBandwidthPreset(std::int32_t tagTimes100) {
    // The preset is taken in the unit now shown, so the same menu entry means a different width
    // for each unit.
    bandwidthValue_ = RoundOneDecimal(tagTimes100 / 100.0);
    updateBandwidthLabel();
    const bool was = updating_;
    // A choice from the menu is always written, whatever state the flag was in; the earlier state
    // is put back afterwards.
    updating_ = true;
    ApplyToTrace(false);
    updating_ = was;
}

void TPEQSet::ChooseFrequencyPreset(std::int32_t hz) {
    ShowFrequency(hz, true);
}

// ---- the curve ---------------------------------------------------------------------------------

void TPEQSet::LoadBand(std::int32_t band) {
    TEQTrace* t = trace();
    updating_ = false;
    if (t && band >= 0 && band < t->SectionCount()) {
        // Set first, so that whatever reads the current band during loading already sees the new
        // one.
        currentBand_ = band;
        ShowFrequency(t->SectionFrequency(band), false);
        ShowGain(false, t->SectionGain(band));
        ShowBandwidth(t->SectionBandwidth(band));
        cbOn->setChecked(t->SectionActive(band));
        // Bands count from 0 in the trace and from 1 in the title: band 0 is shown as 1.
        setWindowTitle(qs(LanguageText(1102) + ": " + std::to_string(band + 1)));
        gbBW->show();
        cbOn->show();
        rgShelv->hide();
    } else if (t && (band == kBandHighShelf || band == kBandLowShelf) &&
               !GlobalSettings().PEQ.useRope) {
        currentBand_ = band;
        const TShelfParams p = band == kBandHighShelf ? t->GetHighShelf() : t->GetLowShelf();
        ShowFrequency(p.Frequency, false);
        ShowGain(false, p.Gain);
        // The box is hidden for a shelf, and ApplyToTrace does not pass it on to one.
        cbOn->setChecked(true);
        rgShelvItems[p.Slope == kShelfFirstOrder ? 0 : 1]->setChecked(true);
        gbBW->hide();
        cbOn->hide();
        rgShelv->show();
        setWindowTitle(qs(LanguageText(band == kBandHighShelf ? 1326 : 1327)));
    }
    updating_ = true;
}

// Writes crossovers and current band from the controls to the trace, then tells the views. It does
// nothing while updating_ is off, which is what makes filling the controls harmless to the curve.
// Callers pass true where the band list is to be built anew, as for a frequency or gain change.
void TPEQSet::ApplyToTrace(bool rebuildList) {
    TEQTrace* t = trace();
    if (!t || !updating_) return;
    const double f = CurrentFrequency();
    const double q = QFromShownBandwidth(unit_, bandwidthValue_, f);
    // During construction the first call comes before the combos are filled; their index is then
    // -1, and skipping this block keeps the trace's crossovers for the combos to be set from.
    if (cbHP->currentIndex() >= 0 && cbLP->currentIndex() >= 0) {
        const std::int32_t hp = cbHP->currentData().toInt();
        const std::int32_t lp = cbLP->currentData().toInt();
        // Low-pass type comes first, then both frequencies, low-pass before high-pass, and the
        // high-pass type last; swapped arguments would still compile.
        t->SetCrossovers(CrossoverAlignment(lp), CrossoverOrder(lp), LowPassFrequency(),
                         HighPassFrequency(), CrossoverAlignment(hp), CrossoverOrder(hp));
        t->Recalculate();
    }
    const std::int32_t slope = rgShelvItems[1]->isChecked() ? kShelfSecondOrder : kShelfFirstOrder;
    if (currentBand_ == kBandHighShelf) {
        t->SetHighShelf(slope, f, gainValue_);
        t->Recalculate();
    } else if (currentBand_ == kBandLowShelf) {
        t->SetLowShelf(slope, f, gainValue_);
        t->Recalculate();
    } else {
        // Every band number that is not a shelf ends up here as a section index, so currentBand_
        // must be valid by now.
        t->SetSection(cbOn->isChecked(), currentBand_, f, gainValue_, q);
    }
    updateEnabling();
    NotifyViews();
    if (rebuildList) RebuildBandList();
}

void TPEQSet::updateEnabling() {
    const TEQTrace* t = trace();
    const bool several = t && t->SectionCount() > 1;
    const bool rope = GlobalSettings().PEQ.useRope;
    // The last section cannot be removed through the menu or the button, and in rope mode none
    // can.
    FilterWeg1->SetEnabled(several && !rope);
    BitBtn2->setEnabled(several && !rope);
}

void TPEQSet::RebuildBandList() {
    TEQTrace* t = trace();
    // With no section the combo keeps its old entries.
    if (!t || t->SectionCount() < 1) return;
    const std::vector<BandListEntry> entries = BuildBandList(*t, GlobalSettings().PEQ.useRope);
    // Clearing and refilling passes through other selections, which must not be reported as
    // changes.
    const QSignalBlocker block(cbEQ);
    cbEQ->clear();
    for (const BandListEntry& e : entries)
        cbEQ->addItem(qs(e.text), e.id);
    cbEQ->setCurrentIndex(BandListSelection(entries, currentBand_));
    updateEnabling();
}

// Selects a band by its id in the combo, so the band list has to be up to date before the call. A
// band that is not listed leaves the selection alone, but the final ApplyToTrace still runs for
// the current one and thereby tells the views.
void TPEQSet::SelectBand(std::int32_t band) {
    updating_ = false;
    const int index = cbEQ->findData(band);
    if (index >= 0) {
        const QSignalBlocker block(cbEQ);
        cbEQ->setCurrentIndex(index);
        LoadBand(band);
        currentBand_ = band;
    }
    updating_ = true;
    ApplyToTrace(false);
}

// Brings the editor up to date after the trace was changed directly. The list is built before the
// band is loaded, and nothing is written to the trace; notify also passes the change on to the
// other views.
void TPEQSet::Refresh(bool notify) {
    RebuildBandList();
    LoadBand(currentBand_);
    if (filterList_) filterList_->SelectSection(currentBand_);
    if (notify) NotifyViews();
}

void TPEQSet::NotifyViews() {
    // Posting returns at once, so the two windows redraw later from their own message handling,
    // while the filter list is rebuilt before this method returns.
    if (AnalyserWindowHandle() != 0)
        platform::PostMessage(AnalyserWindowHandle(), platform::WM_VIEWCMD, 33, 0);
    if (TransferWindowHandle() != 0)
        platform::PostMessage(TransferWindowHandle(), platform::WM_FFTREDRAW, 33, 0);
    if (filterList_) filterList_->Rebuild();
}

void TPEQSet::ShowFlipState(bool flipped) {
    statusPanel->setText(flipped ? qs(LanguageText(1108)) : QString());
}

void TPEQSet::AddSection() {
    TEQTrace* t = trace();
    if (!t || GlobalSettings().PEQ.useRope) return;
    t->AddSection(1000.0, 0.0, 1.0);
    // The new section must be in the combo before SelectBand looks for it. It is taken to be the
    // last one: with three sections before, it is number 3.
    RebuildBandList();
    SelectBand(t->SectionCount() - 1);
}

void TPEQSet::DeleteSection() {
    TEQTrace* t = trace();
    if (!t || cbEQ->currentIndex() < 0) return;
    const std::int32_t id = cbEQ->currentData().toInt();
    // Shelf entries are in the same combo but are not sections, so for them the trace is left
    // alone.
    if (id < kBandHighShelf) t->DeleteSection(id);
    RebuildBandList();
    // The current band may have been the deleted one. Loading the newly selected entry first makes
    // currentBand_ valid again before ApplyToTrace writes to it.
    if (cbEQ->currentIndex() >= 0) LoadBand(cbEQ->currentData().toInt());
    ApplyToTrace(false);
}

void TPEQSet::applyLimitsToValues() {
    if (gainValue_ > limits_.gainMax || gainValue_ < limits_.gainMin) {
        // Each value is clamped and written on its own: if the upper limit were 6, a gain of 10
        // would become 6 and go to the trace at once.
        gainValue_ = std::clamp(gainValue_, limits_.gainMin, limits_.gainMax);
        updateGainLabel();
        ApplyToTrace(true);
    }
    if (bandwidthValue_ > limits_.bandwidthMax || bandwidthValue_ < limits_.bandwidthMin) {
        bandwidthValue_ = std::clamp(bandwidthValue_, limits_.bandwidthMin, limits_.bandwidthMax);
        updateBandwidthLabel();
        ApplyToTrace(false);
    }
}

// Sets up the editor for one mode: sections first, if they are to be reset, then limits, controls
// and selection. A reset drops the whole curve for four flat sections in rope mode or a single
// flat one at 1000 Hz.
void TPEQSet::SetRopeMode(bool rope, bool reset) {
    TEQTrace* t = trace();
    if (reset && t) {
        t->Clear(false);
        if (rope)
            for (double f : {250.0, 800.0, 1600.0, 5000.0})
                t->AddSection(f, 0.0, 1.0);
        else
            t->AddSection(1000.0, 0.0, std::sqrt(2.0));
    }
    // Has to come before everything below that uses the limits: the window height, the trace's
    // limits and the final clamping.
    limits_ = EditorLimits(rope);
    if (rope) {
        lInfo->setText(qs(LanguageText(1140)));
        if (t) t->SetBandwidthMode(1);
        // Rope mode shows the bandwidth as Q only, and this also replaces the stored unit; the
        // unit menu is hidden below.
        SetBandwidthUnit(kUnitQ);
    } else {
        lInfo->clear();
    }
    resize(width(), statusPanel->minimumHeight() + limits_.heightBelowStatusBar);
    if (t) {
        // The maximum precedes the minimum in each pair, for gain, bandwidth and frequency alike.
        t->SetLimits(limits_.gainMax, limits_.gainMin, limits_.bandwidthMax, limits_.bandwidthMin,
                     kEditorHighestFrequency, kEditorLowestFrequency);
        RebuildBandList();
    }
    smQCalc->SetEnabled(!rope);
    smQCalc->SetVisible(!rope);
    for (TTBCustomItem* item : ropeHiddenGains_)
        if (item) item->SetVisible(!rope);
    BitBtn1->setVisible(!rope);
    BitBtn2->setVisible(!rope);
    Bandbreite1->SetVisible(!rope);
    Dazu1->SetVisible(!rope);
    FilterWeg1->SetVisible(!rope);
    SelectBand(0);
    // Comes after SelectBand, so that the values clamped are those of band 0 and not of the band
    // shown before.
    applyLimitsToValues();
}

void TPEQSet::SwitchRope(bool yes) {
    if (yes) {
        GlobalSettings().PEQ.useRope = !GlobalSettings().PEQ.useRope;
        // A switch always resets the curve, unlike the constructor, which keeps one that fits the
        // mode.
        SetRopeMode(GlobalSettings().PEQ.useRope, true);
    }
    tbRope->SetChecked(GlobalSettings().PEQ.useRope);
}

// ---- filter lists ------------------------------------------------------------------------------

bool TPEQSet::SaveFilterListTo(const std::string& path, int filterIndex) {
    TEQTrace* t = trace();
    if (!t) return false;
    static constexpr std::array<const char*, 3> extensions{"txt", "csv", "rcp"};
    // The dialog counts its filters from 1, and other values are pulled into 1 to 3.
    const int index = std::clamp(filterIndex, 1, 3);
    std::string file = path;
    // An extension is added only to a name without one: "eq" with filter 2 becomes "eq.csv". A
    // typed extension stays, and the form written follows the filter, not the name.
    if (QFileInfo(QString::fromStdString(file)).suffix().isEmpty())
        file += std::string(".") + extensions[static_cast<std::size_t>(index - 1)];
    const FilterListForm form = index == 2   ? FilterListForm::Csv
                                : index == 3 ? FilterListForm::Rcp
                                             : FilterListForm::Txt;
    std::string error;
    if (!WriteFilterList(file, form, *t, unit_, error)) {
        MessageBoxRequest box;
        box.caption = LanguageText(1134);
        box.text = error;
        box.icon = MessageIcon::Stop;
        ShowMessageBox(box);
        return false;
    }
    return true;
}

void TPEQSet::tbSaveFilterListClick() {
    if (!trace()) return;
    const bool rope = GlobalSettings().PEQ.useRope;
    FileDialogRequest r;
    r.Caption = LanguageText(1134);
    r.Filter = LanguageText(1136) + "|*.txt|" + LanguageText(1137) + "|*.csv";
    // The third filter exists only in rope mode, where it is also the one preselected below.
    if (rope) r.Filter += "|" + LanguageText(1140) + "|*.rcp";
    r.AskOverwrite = GetTraceSettings().OPromt;
    if (!lastListFile_.empty() && QFileInfo::exists(QString::fromStdString(lastListFile_)))
        r.Folder = lastListFile_;
    int filterIndex = 1;
    const std::optional<std::string> file = RunSaveDialog(this, r, rope ? 3 : 1, filterIndex);
    if (file) SaveFilterListTo(*file, filterIndex);
}

// Reads a list into the trace and returns the reader's result, or kListUnreadable without a trace
// or file. In rope mode only the rcp form is read, otherwise the text form, which can also bring
// its own bandwidth unit.
int TPEQSet::LoadFilterListFrom(const std::string& path) {
    TEQTrace* t = trace();
    if (!t) return kListUnreadable;
    int result = kListUnreadable;
    if (QFileInfo::exists(QString::fromStdString(path))) {
        // Remembered as soon as the file exists, even if reading it then fails; the save dialog
        // starts from it.
        lastListFile_ = path;
        if (GlobalSettings().PEQ.useRope) {
            result = ReadFilterListRcpFile(path, *t);
        } else {
            std::int32_t unit = unit_;
            result = ReadFilterListTxtFile(path, *t, unit);
            if (result == kListBadHeader) {
                MessageBoxRequest box;
                box.caption = LanguageText(1141);
                box.text = LanguageText(1142);
                box.icon = MessageIcon::Warning;
                ShowMessageBox(box);
            } else if (result == kListLoaded || result == kListNoEntries) {
                // The controls still show the band from before the load, so nothing may be written
                // from them while the unit changes.
                updating_ = false;
                SetBandwidthUnit(unit);
                updating_ = true;
            }
        }
    }
    RebuildBandList();
    // The old band number may mean another section now, or none, so the editor starts again at
    // band 0. This also runs after a failed read.
    SelectBand(0);
    t->Recalculate();
    Refresh(true);
    return result;
}

void TPEQSet::tbLoadFilterListClick() {
    const bool rope = GlobalSettings().PEQ.useRope;
    FileDialogRequest r;
    r.Caption = LanguageText(1141);
    r.Filter = rope ? LanguageText(1140) + "|*.rcp" : LanguageText(1136) + "|*.txt";
    r.DefaultExt = "txt";
    const std::optional<std::string> file = RunOpenDialog(this, r);
    if (file) LoadFilterListFrom(*file);
}

void TPEQSet::ShowFilterList() {
    // Created at the first call and kept; later calls only place, fill and show it again.
    if (!filterList_) filterList_ = new TFilterListe(this);
    TFilterListe& list = *filterList_;
    list.resize(list.width(), height());
    const QRect screen = this->screen() ? this->screen()->availableGeometry() : QRect();
    const QRect frame = frameGeometry();
    // The list goes to the right of the editor if it fits, otherwise to the left. On a screen
    // ending at 1919, an editor ending at 1700 and a list 260 wide give 1960, so the list goes
    // left.
    if (screen.isNull() || frame.right() + list.width() <= screen.right())
        list.move(frame.right() + 1, frame.top());
    else
        list.move(frame.left() - list.width(), frame.top());
    // Needed besides SelectSection, which returns without rebuilding when the section has not
    // changed.
    list.Rebuild();
    list.SelectSection(currentBand_);
    list.show();
    list.raise();
}

// ---- window ------------------------------------------------------------------------------------

void TPEQSet::placeFrame() {
    // Once the frame is placed wantedFrame_ is empty, so late timers and move events end here and
    // the user's own moves are left alone.
    if (!wantedFrame_ || !isVisible()) return;
    const QWindow* w = windowHandle();
    const bool framed = w && !w->frameMargins().isNull();
    // A window manager frames the window a moment after it is mapped; without one (or on a
    // platform that knows no frames) there is none to wait for.
    const bool waitForFrame = !framed && QGuiApplication::platformName() == QLatin1String("xcb") &&
                              !windowFlags().testFlag(Qt::FramelessWindowHint) &&
                              placeTries_ < kPlaceTries;
    if (waitForFrame) {
        ++placeTries_;
        // With the editor as context the timer is dropped if the editor is deleted in the
        // meantime.
        QTimer::singleShot(kPlaceRetryMs, this, [this] { placeFrame(); });
        return;
    }
    const QPoint wanted = *wantedFrame_;
    // Emptied before the move, because the move event it causes would otherwise lead back into
    // this method.
    wantedFrame_.reset();
    // Moving a window that is on the screen places its frame.
    if (frameGeometry().topLeft() != wanted) move(wanted);
}

void TPEQSet::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // A move while waiting can come from the window being framed, so it is checked at once. Before
    // the first wait the count is 0, and the constructor's move does not get in here.
    if (wantedFrame_ && placeTries_ > 0) placeFrame();
}

void TPEQSet::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The curve may have changed while the editor was hidden. The other views are not told, as
    // nothing in the trace changes here.
    Refresh(false);
    if (QScreen* s = screen()) {
        const QRect r = s->availableGeometry();
        QRect g = frameGeometry();
        // Until the frame is placed, the position to check is the one wanted, not the present one.
        if (wantedFrame_) g.moveTopLeft(*wantedFrame_);
        // Only a window wholly off the usable area is brought back; one that is partly visible
        // stays where it is.
        if (g.left() > r.right() || g.top() > r.bottom() || g.right() < 0 || g.bottom() < 0) {
            // On an area of 1920 by 1040 the centre is 959, 519, so a window of 300 by 400 goes to
            // 809, 319.
            const QPoint centred = r.center() - QPoint(width() / 2, height() / 2);
            if (wantedFrame_)
                wantedFrame_ = centred;
            else
                move(centred);
        }
    }
    if (wantedFrame_ && placeTries_ == 0) placeFrame();
}

void TPEQSet::closeEvent(QCloseEvent* event) {
    if (filterList_) filterList_->hide();
    hide();
    // The editor keeps its state and is shown again by ShowPEQSet; the deletion is left to
    // ReleasePEQSet or the owner.
    event->ignore();
}

void TPEQSet::keyPressEvent(QKeyEvent* event) {
    // The modifiers are compared as a whole, so Q together with Ctrl or Alt goes on to the base
    // class.
    if (event->key() == Qt::Key_Q && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    if (event->key() == Qt::Key_Q && event->modifiers() == Qt::ShiftModifier) {
        if (PeqActions().analyserFlip) PeqActions().analyserFlip();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace quorvel
