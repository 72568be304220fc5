/*
 * Builds two settings pages, fills their controls from the settings object and writes them back on
 * request. The constructors create and connect the widgets. Init sets texts and values while
 * initialising_ is on, so that the change signals this sets off do not mark the page as edited;
 * Apply copies the controls to the settings. Group boxes are kept in the order they are added and
 * Init titles them by that index, so a constructor and its title list have to change together.
 */
#include "core/ui/set_data_pages.h"

#include "core/hot_keys.h"
#include "core/ui/small_dialogs.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace quorvel {

namespace {

// FFT modes in list order: text and stored value.
constexpr std::pair<int, int> kFFTModes[] = {{964, 2}, {963, 1}, {965, 0}};

// The limits act on loading too: QSpinBox cuts a value outside them to the nearer end, so a stored
// 25 shows as 20 in a box of 1 to 20, and Apply reads the 20.
QSpinBox* spin(QWidget* parent, int low, int high, int step = 1) {
    auto* box = new QSpinBox(parent);
    box->setRange(low, high);
    box->setSingleStep(step);
    return box;
}

// Red goes in the lowest byte, then green, then blue; alpha is dropped. (255, 128, 0) gives 255 +
// 128 * 256 = 33023. fromBgr has to read the same byte order.
std::int32_t toBgr(const QColor& c) {
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}

// `groups` refers to the page's own groups_, so add appends there. The position in that list, not
// the place in the grid, decides which title Init gives a box.
struct PageGroups {
    QWidget* page;
    QGridLayout* grid;
    std::vector<QGroupBox*>& groups;
    QVBoxLayout* add(int row, int column) {
        auto* g = new QGroupBox(page);
        auto* l = new QVBoxLayout(g);
        l->setSpacing(2);
        grid->addWidget(g, row, column);
        groups.push_back(g);
        return l;
    }
};

} // namespace

std::optional<double> ParseImpedanceReference(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || value <= 0.0) return std::nullopt;
    return value;
}

// ---- data page --------------------------------------------------------------------------------

TSetDaten::TSetDaten(TGlobalSettings& settings, QWidget* parent)
    : TSettingsPage(parent), s_(settings) {
    auto* page = new QVBoxLayout(this);
    page->addWidget(MakePageTitle(this, 624, "Data"));
    auto* grid = new QGridLayout;
    page->addLayout(grid);
    page->addStretch(1);
    PageGroups groups{this, grid, groups_};

    // The order of adding is live, impedance, FFT, weights, although the weights stand left of the
    // FFT box. Init counts on this order.
    QVBoxLayout* live = groups.add(0, 0); // 807 with the refresh group 429
    auto* rate = new QHBoxLayout;
    seMATRate = spin(this, 40, 1500, 10);
    rate->addWidget(seMATRate);
    rate->addWidget(new QLabel("ms", this));
    live->addLayout(rate);
    for (QCheckBox** box : {&cbMPer, &cbRMSFull, &CheckBox1, &cbPlupf, &cbLiveDirect}) {
        *box = new QCheckBox(this);
        live->addWidget(*box);
    }

    QVBoxLayout* impedance = groups.add(0, 1); // 890
    auto* imp = new QHBoxLayout;
    imp->addWidget(new QLabel(PageText(891, "Reference"), this));
    edImpR = new QLineEdit(this);
    shImp = new QFrame(this);
    shImp->setObjectName(QStringLiteral("shImp"));
    // At 14 by 14 pixels the 7 pixel radius set in edImpRChange makes the indicator a circle.
    shImp->setFixedSize(14, 14);
    imp->addWidget(edImpR);
    imp->addWidget(shImp);
    impedance->addLayout(imp);

    QVBoxLayout* fft = groups.add(1, 1); // 969
    cbFFTMode = new QComboBox(this);
    fft->addWidget(cbFFTMode);

    QVBoxLayout* weights = groups.add(1, 0); // 592
    for (int i = 0; i < 3; ++i) {
        auto* row = new QHBoxLayout;
        pBCol[i] = new QPushButton(this);
        seWeight[i] = spin(this, 1, 20);
        seLineWidth[i] = spin(this, 1, 8);
        row->addWidget(pBCol[i]);
        row->addWidget(new QLabel(PageText(593, "Weight"), this));
        row->addWidget(seWeight[i]);
        row->addWidget(new QLabel(PageText(104, "Width"), this));
        row->addWidget(seLineWidth[i]);
        weights->addLayout(row);
        connect(pBCol[i], &QPushButton::clicked, this, [this, i] { ChooseWeightColour(i); });
    }

    // Has to follow the creation of the last box, since findChildren sees just what exists now. It
    // searches all levels, so boxes that a layout has moved into a group box are found too.
    for (QCheckBox* box : findChildren<QCheckBox*>())
        connect(box, &QCheckBox::toggled, this, [this] { edited(); });
    for (QSpinBox* box : findChildren<QSpinBox*>())
        connect(box, &QSpinBox::valueChanged, this, [this] { edited(); });
    connect(cbFFTMode, &QComboBox::currentIndexChanged, this, [this] { edited(); });
    connect(cbMPer, &QCheckBox::toggled, this, [this](bool on) { seMATRate->setEnabled(!on); });
    connect(edImpR, &QLineEdit::textChanged, this, [this] { edImpRChange(); });
    chooseColour = [this](std::int32_t current) -> std::optional<std::int32_t> {
        const QColor c = QColorDialog::getColor(fromBgr(static_cast<std::uint32_t>(current)), this);
        if (!c.isValid()) return std::nullopt;
        return toBgr(c);
    };
}

void TSetDaten::edited() {
    if (!initialising_) MarkChanged();
}

// Can run again on a filled page: texts are fetched anew and the controls go back to the stored
// values, dropping unsaved edits.
void TSetDaten::Init() {
    initialising_ = true;
    // One entry per group in the order of adding, so index 2 is the FFT box and index 3 the
    // weights. A further group without an entry here would make the loop read past the end.
    const std::pair<int, const char*> titles[] = {
        {807, "Live"}, {890, "Impedance"}, {969, "FFT"}, {592, "Weight classes"}};
    for (std::size_t i = 0; i < groups_.size(); ++i)
        groups_[i]->setTitle(PageText(titles[i].first, titles[i].second));
    groups_[3]->setToolTip(PageText(592));
    cbMPer->setText(PageText(978));
    cbRMSFull->setText(PageText(1128));
    CheckBox1->setText(PageText(662));
    cbPlupf->setText(PageText(148));
    cbLiveDirect->setText(PageText(62));
    seMATRate->setToolTip(PageText(429));

    edImpR->setText(QString::number(s_.Messung.ImpedanzRef, 'g', 10));
    edImpRChange();
    for (int i = 0; i < 3; ++i) {
        const TGlobalSettings::TWeightClass& w = s_.Bewertung[static_cast<std::size_t>(i)];
        // No control holds the colour itself, so the page keeps a copy; the settings see a new
        // colour at Apply.
        colours_[i] = w.Farbe;
        seWeight[i]->setValue(w.Gewicht);
        seLineWidth[i]->setValue(w.Dicke);
        pBCol[i]->setText(PageText(71, "Colour") + " " + PageText(589 + i));
        showColour(i);
    }
    seMATRate->setValue(s_.Anzeige.UpdateSpeed);
    cbMPer->setChecked(s_.Anzeige.mPer);
    // Not left to the toggled signal: a fresh box is unticked, so loading false changes nothing
    // and sends none.
    seMATRate->setEnabled(!s_.Anzeige.mPer);
    cbRMSFull->setChecked(s_.RTA.rmsFullAuto);
    CheckBox1->setChecked(s_.RTA.Delaymodus == 1);
    cbPlupf->setChecked(s_.Anzeige.Plupf);
    cbLiveDirect->setChecked(s_.Messung.LiveDirect);
    SetupSaved = true;

    // Emptied first, or a second Init would list the modes twice. A stored mode that is not in the
    // table leaves `selected` at 0, so the first entry shows and Apply stores its value, 2.
    cbFFTMode->clear();
    int selected = 0;
    for (std::size_t i = 0; i < std::size(kFFTModes); ++i) {
        cbFFTMode->addItem(PageText(kFFTModes[i].first), kFFTModes[i].second);
        if (kFFTModes[i].second == s_.Messung.FFTSM) selected = static_cast<int>(i);
    }
    cbFFTMode->setCurrentIndex(selected);
    ApplySchemeColors(*this, true);
    initialising_ = false;
}

void TSetDaten::showColour(int i) {
    // A swatch on the button: a style sheet's border is not drawn by every style, and the scheme
    // colours the page's buttons.
    const QSize size(24, 14);
    QPixmap swatch(size);
    swatch.fill(fromBgr(static_cast<std::uint32_t>(colours_[i])));
    QPainter frame(&swatch);
    frame.setPen(Qt::black);
    // A one pixel pen paints one pixel past the given width and height, so 23 by 13 covers columns
    // 0 to 23 and rows 0 to 13 of the 24 by 14 swatch.
    frame.drawRect(0, 0, size.width() - 1, size.height() - 1);
    frame.end();
    pBCol[i]->setIconSize(size);
    pBCol[i]->setIcon(QIcon(swatch));
}

// Works on the page's copy of the colour. The first check is needed because calling an empty
// std::function throws. A confirmed choice marks the page even when the colour is the same.
void TSetDaten::ChooseWeightColour(int i) {
    if (!chooseColour) return;
    const std::optional<std::int32_t> chosen = chooseColour(colours_[i]);
    if (!chosen) return;
    colours_[i] = *chosen;
    showColour(i);
    MarkChanged();
}

// Uses the parser Apply uses, so the indicator is green exactly when Apply would store the number.
void TSetDaten::edImpRChange() {
    impedanceValid_ = ParseImpedanceReference(edImpR->text()).has_value();
    // Green while the text is a usable reference, red otherwise (the colour tells, the text
    // stays as typed).
    shImp->setStyleSheet(impedanceValid_ ? "background: #00FF00; border-radius: 7px;"
                                         : "background: #FF0000; border-radius: 7px;");
    edited();
}

void TSetDaten::Apply() {
    s_.RTA.Delaymodus = CheckBox1->isChecked() ? 1 : 0;
    s_.Messung.LiveDirect = cbLiveDirect->isChecked();
    s_.Anzeige.UpdateSpeed = seMATRate->value();
    for (int i = 0; i < 3; ++i) {
        TGlobalSettings::TWeightClass& w = s_.Bewertung[static_cast<std::size_t>(i)];
        w.Farbe = colours_[i];
        w.Gewicht = seWeight[i]->value();
        w.Dicke = seLineWidth[i]->value();
    }
    s_.Anzeige.Plupf = cbPlupf->isChecked();
    s_.Anzeige.mPer = cbMPer->isChecked();
    s_.RTA.rmsFullAuto = cbRMSFull->isChecked();
    // An unusable text is passed over without a message: the stored reference stays and the other
    // values are still written.
    if (const std::optional<double> ohms = ParseImpedanceReference(edImpR->text()))
        s_.Messung.ImpedanzRef = *ohms;
    s_.Messung.FFTSM = cbFFTMode->currentData().toInt();
}

// ---- evaluation page --------------------------------------------------------------------------

TSetAuswertung::TSetAuswertung(TGlobalSettings& settings, QWidget* parent)
    : TSettingsPage(parent), s_(settings) {
    auto* page = new QVBoxLayout(this);
    page->addWidget(MakePageTitle(this, 623, "Evaluation"));
    auto* grid = new QGridLayout;
    page->addLayout(grid);
    page->addStretch(1);
    PageGroups groups{this, grid, groups_};

    QVBoxLayout* xcheck = groups.add(0, 0); // 820
    auto* x = new QHBoxLayout;
    eAutoXLow = spin(this, 5, 5000);
    x->addWidget(new QLabel(PageText(622), this));
    x->addWidget(eAutoXLow);
    x->addWidget(new QLabel("Hz", this));
    xcheck->addLayout(x);
    QVBoxLayout* thd = groups.add(0, 1); // 713
    auto* t = new QHBoxLayout;
    seTHDOrder = spin(this, 2, 30);
    t->addWidget(new QLabel(PageText(714), this));
    t->addWidget(seTHDOrder);
    thd->addLayout(t);
    // Two ranges to a row: r = 3 goes to row 1 + 3 / 2 = 2, column 1, and r = 4 to row 3, column
    // 0, so the next groups start at row 4. The same index selects the stored FQLow and FQHigh.
    for (int r = 0; r < 5; ++r) {
        QVBoxLayout* range = groups.add(1 + r / 2, r % 2);
        auto* row = new QHBoxLayout;
        seRangeLow[r] = spin(this, 16, 40000);
        seRangeHigh[r] = spin(this, 16, 40000);
        row->addWidget(new QLabel(PageText(231, "from"), this));
        row->addWidget(seRangeLow[r]);
        row->addWidget(new QLabel(PageText(232, "to"), this));
        row->addWidget(seRangeHigh[r]);
        range->addLayout(row);
    }
    QVBoxLayout* aci = groups.add(4, 0); // 899
    for (QCheckBox** box : {&cbACIQ, &cbACIBW, &cbACIO}) {
        *box = new QCheckBox(this);
        aci->addWidget(*box);
    }
    // The live analyser's phase, the phase wrap and the overlay each have their group.
    QVBoxLayout* phase = groups.add(4, 1); // 807
    cbUWP = new QCheckBox(this);
    phase->addWidget(cbUWP);
    QVBoxLayout* wrap = groups.add(5, 1); // 1094
    cbShowPhaseWrap = new QCheckBox(this);
    wrap->addWidget(cbShowPhaseWrap);
    QVBoxLayout* overlay = groups.add(6, 1); // 178
    cbShowOverlay = new QCheckBox(this);
    overlay->addWidget(cbShowOverlay);
    QVBoxLayout* quick = groups.add(5, 0); // 1018
    for (QCheckBox** box : {&cbQTEdit, &cbShowQTDelay, &cbShowCohGlobal}) {
        *box = new QCheckBox(this);
        quick->addWidget(*box);
    }
    // Every box counts as an edit, the ones that only store an option included: a change the
    // user made is never dropped without the question.
    for (QCheckBox* box : findChildren<QCheckBox*>())
        connect(box, &QCheckBox::toggled, this, [this] { edited(); });
    for (QSpinBox* box : findChildren<QSpinBox*>())
        connect(box, &QSpinBox::valueChanged, this, [this] { edited(); });
}

void TSetAuswertung::edited() {
    if (!initialising_) MarkChanged();
}

void TSetAuswertung::Init() {
    initialising_ = true;
    const QString user = PageText(181, "User");
    // Matched to the groups by the order of the add calls, not by their place on the page: entries
    // 2 to 6 are the five ranges, and the last one belongs to the box at row 5, column 0.
    const QString titles[] = {PageText(820),
                              PageText(713),
                              PageText(595),
                              PageText(594),
                              PageText(511),
                              user + " " + PageText(809),
                              user + " " + PageText(807),
                              PageText(899),
                              PageText(807),
                              PageText(1094),
                              PageText(178),
                              PageText(1018)};
    for (std::size_t i = 0; i < groups_.size(); ++i)
        groups_[i]->setTitle(titles[i]);
    cbACIQ->setText(PageText(896));
    cbACIBW->setText(PageText(897));
    cbACIO->setText(PageText(898));
    cbUWP->setText(PageText(980));
    cbShowPhaseWrap->setText(PageText(1093));
    cbShowOverlay->setText(PageText(189));
    cbQTEdit->setText(PageText(1085));
    cbShowQTDelay->setText(PageText(1335));
    cbShowCohGlobal->setText(PageText(1086));

    // The first four ranges end at half the sample rate: a stored end above it shows at the
    // limit (and is saved so). The live analyser's own range keeps its fixed limits.
    const int half = s_.Allgemein.SampleRate > 0 ? s_.Allgemein.SampleRate / 2 : 24000;
    // At 44100 samples per second the first four ranges end at 22050, so a stored end of 30000
    // shows as 22050. Without a positive sample rate the limit is 24000.
    for (std::size_t r = 0; r < 5; ++r) {
        const int maxLow = r < 4 ? half : 24000;
        const int maxHigh = r < 4 ? half : 40000;
        // The maximum goes in before the value; the other way round the value would be cut to the
        // limit left by the constructor or an earlier Init.
        seRangeLow[r]->setMaximum(maxLow);
        seRangeHigh[r]->setMaximum(maxHigh);
        seRangeLow[r]->setValue(s_.Anzeige.FQLow[r]);
        seRangeHigh[r]->setValue(s_.Anzeige.FQHigh[r]);
    }
    eAutoXLow->setValue(static_cast<int>(std::lround(s_.Messung.AutoXLow)));
    seTHDOrder->setValue(s_.RTA.THDOrder);
    // Three options share one number as bits 1, 2 and 4: a stored 5 ticks the first and third box.
    // Apply rebuilds it with the same bits.
    cbACIQ->setChecked(s_.Anzeige.ACI & 1);
    cbACIBW->setChecked(s_.Anzeige.ACI & 2);
    cbACIO->setChecked(s_.Anzeige.ACI & 4);
    cbShowPhaseWrap->setChecked(s_.Auswertung.ShowPhaseWrap);
    cbUWP->setChecked(s_.Messung.UnwrappedPhase);
    cbQTEdit->setChecked(s_.Quicktrace.Editname);
    cbShowQTDelay->setChecked(s_.Quicktraces.ShowDelay);
    cbShowCohGlobal->setChecked(s_.Quicktrace.ShowCohGlobal);
    cbShowOverlay->setChecked(s_.Option.ShowOverlay);
    SetupSaved = true;
    ApplySchemeColors(*this, true);
    initialising_ = false;
}

void TSetAuswertung::Apply() {
    s_.Messung.AutoXLow = eAutoXLow->value();
    s_.RTA.THDOrder = seTHDOrder->value();
    // Pairs are judged one by one: a range set to 200 to 200 is skipped while the others are still
    // stored.
    for (std::size_t r = 0; r < 5; ++r) {
        // A range whose start is not below its end is not taken: the stored pair stays.
        if (seRangeLow[r]->value() >= seRangeHigh[r]->value()) continue;
        s_.Anzeige.FQLow[r] = seRangeLow[r]->value();
        s_.Anzeige.FQHigh[r] = seRangeHigh[r]->value();
    }
    s_.Anzeige.ACI = (cbACIQ->isChecked() ? 1 : 0) | (cbACIBW->isChecked() ? 2 : 0) |
                     (cbACIO->isChecked() ? 4 : 0);
    s_.Auswertung.ShowPhaseWrap = cbShowPhaseWrap->isChecked();
    s_.Messung.UnwrappedPhase = cbUWP->isChecked();
    s_.Option.ShowOverlay = cbShowOverlay->isChecked();
    s_.Quicktrace.Editname = cbQTEdit->isChecked();
    s_.Quicktraces.ShowDelay = cbShowQTDelay->isChecked();
    s_.Quicktrace.ShowCohGlobal = cbShowCohGlobal->isChecked();
}

// The factory and the pages it makes hold a reference to `settings`, so that object has to outlive
// them.
SettingsPageFactory DataPageFactory(TGlobalSettings& settings) {
    return [&settings](QWidget* parent) -> std::unique_ptr<TSettingsPage> {
        return std::make_unique<TSetDaten>(settings, parent);
    };
}

SettingsPageFactory EvaluationPageFactory(TGlobalSettings& settings) {
    return [&settings](QWidget* parent) -> std::unique_ptr<TSettingsPage> {
        return std::make_unique<TSetAuswertung>(settings, parent);
    };
}

} // namespace quorvel
