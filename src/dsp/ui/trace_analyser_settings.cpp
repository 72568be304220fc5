/*
 * Shows the analyser settings as controls and reads them back, and copies them between the
 * program's settings and a TATSettings. The caller loads the stored values, passes them to the
 * dialog, and after acceptance takes Settings() and stores it; the dialog itself writes nothing to
 * the program's settings. The button ids in each radio group equal the stored numbers, so the
 * order of the captions is part of the settings' meaning.
 */
#include "dsp/ui/trace_analyser_settings.h"

#include "core/global_settings.h"
#include "core/language_texts.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace quorvel {

namespace {
QString Text(int n) {
    return QString::fromStdString(LanguageText(n));
}
// Red sits in the lowest byte, the reverse of the usual RGB order: 0x0080FF is red 255, green 128,
// blue 0.
QColor FromBgr(std::uint32_t c) {
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}
// The inverse of FromBgr; alpha is dropped and the top byte stays 0.
std::uint32_t ToBgr(const QColor& c) {
    return static_cast<std::uint32_t>(c.red()) | static_cast<std::uint32_t>(c.green()) << 8 |
           static_cast<std::uint32_t>(c.blue()) << 16;
}
void ShowColour(QPushButton* b, std::uint32_t bgr) {
    b->setStyleSheet(QStringLiteral("background-color: %1").arg(FromBgr(bgr).name()));
}
// A group of radio buttons with the captions given; the first index is 0.
QButtonGroup* Radios(QGroupBox* box, const QStringList& captions, QBoxLayout* layout) {
    auto* group = new QButtonGroup(box);
    for (int i = 0; i < captions.size(); ++i) {
        auto* r = new QRadioButton(captions[i], box);
        // The id is the caption's index, which Settings() later reads back as the value of the
        // setting.
        group->addButton(r, i);
        layout->addWidget(r);
    }
    return group;
}
} // namespace

TATSettings StoredTraceAnalyserSettings() {
    const auto& stored = GlobalSettings().TAT;
    TATSettings s;
    s.Name = stored.Name;
    s.RangeID = stored.RangeID;
    s.Bereich = stored.Bereich;
    s.Start = stored.Start;
    s.Optionen = stored.Optionen;
    s.Zusatz = stored.Zusatz;
    s.Range = stored.Range;
    s.Benutzer = stored.Benutzer;
    s.Stift = stored.Stift;
    s.FARBE = static_cast<std::uint32_t>(stored.FARBE);
    return s;
}

// Name and Zusatz keep their stored values, since the dialog has no control that changes them.
void StoreTraceAnalyserSettings(const TATSettings& s) {
    auto& stored = GlobalSettings().TAT;
    stored.RangeID = s.RangeID;
    stored.Bereich = s.Bereich;
    stored.Start = s.Start;
    stored.Optionen = s.Optionen;
    // The store holds whole decibels, so a level of -4.6 would come back as -5. The levels the
    // dialog yields are whole already.
    stored.Range = static_cast<std::int32_t>(std::lround(s.Range));
    stored.Benutzer = s.Benutzer;
    stored.Stift = s.Stift;
    stored.FARBE = static_cast<std::int32_t>(s.FARBE);
}

TTATSet::TTATSet(const TATSettings& settings, QWidget* parent)
    : QDialog(parent), settings_(settings) {
    setObjectName(QStringLiteral("TATSet"));
    setWindowTitle(Text(819));
    auto* column = new QVBoxLayout(this);

    RadioGroup1 = new QGroupBox(Text(606), this);
    auto* l1 = new QVBoxLayout(RadioGroup1);
    levels = Radios(RadioGroup1, {"- 3 dB", "- 6 dB", "- 10 dB"}, l1);
    auto* userRow = new QHBoxLayout;
    auto* user = new QRadioButton(RadioGroup1);
    // The user level sits in its own row beside its spin box, but joining the same group with id 3
    // keeps it exclusive with the three fixed levels.
    levels->addButton(user, 3);
    SpinEdit1 = new QSpinBox(RadioGroup1);
    SpinEdit1->setRange(-60, -1);
    SpinEdit1->setSuffix(QStringLiteral(" dB"));
    userRow->addWidget(user);
    userRow->addWidget(SpinEdit1, 1);
    l1->addLayout(userRow);
    column->addWidget(RadioGroup1);

    RadioGroup2 = new QGroupBox(Text(607), this);
    ranges = Radios(RadioGroup2, {Text(608), Text(609)}, new QVBoxLayout(RadioGroup2));
    column->addWidget(RadioGroup2);
    // The items of the search direction read 612 (from the edges) and 611 (from the peak).
    RadioGroup3 = new QGroupBox(Text(610), this);
    starts = Radios(RadioGroup3, {Text(612), Text(611)}, new QVBoxLayout(RadioGroup3));
    column->addWidget(RadioGroup3);

    GroupBox1 = new QGroupBox(Text(613), this);
    auto* l4 = new QVBoxLayout(GroupBox1);
    CheckBox1 = new QCheckBox(Text(614), GroupBox1);
    l4->addWidget(CheckBox1);
    column->addWidget(GroupBox1);

    // The look of the marks: their colour and their line width.
    GroupBox2 = new QGroupBox(Text(605), this);
    auto* marks = new QHBoxLayout(GroupBox2);
    Button1 = new QPushButton(Text(71), GroupBox2);
    SpinEdit2 = new QSpinBox(GroupBox2);
    SpinEdit2->setRange(1, 10);
    marks->addWidget(Button1);
    marks->addWidget(new QLabel(Text(104), GroupBox2));
    marks->addWidget(SpinEdit2);
    column->addWidget(GroupBox2);

    auto* buttons = new QHBoxLayout;
    BitBtn1 = new QPushButton(Text(830), this);
    BitBtn2 = new QPushButton(Text(408), this);
    buttons->addStretch(1);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    column->addLayout(buttons);
    // Return confirms the dialog; the colour button opens its picker only when clicked.
    Button1->setAutoDefault(false);
    BitBtn1->setDefault(true);

    // The controls from the settings.
    if (QAbstractButton* b = levels->button(std::clamp(settings.RangeID, 0, 3)))
        b->setChecked(true);
    SpinEdit1->setValue(std::clamp(settings.Benutzer, -60, -1));
    if (QAbstractButton* b = ranges->button(std::clamp(settings.Bereich, 0, 1)))
        b->setChecked(true);
    if (QAbstractButton* b = starts->button(std::clamp(settings.Start, 0, 1))) b->setChecked(true);
    CheckBox1->setChecked((settings.Optionen & 1) != 0);
    SpinEdit2->setValue(std::clamp(settings.Stift, 1, 10));
    ShowColour(Button1, settings.FARBE);
    // Unchecking matters as much as hiding: Settings() reads the box even when it is invisible, so
    // the caller then gets Optionen 0.
    if (settings.Zusatz != 0) {
        GroupBox1->hide();
        CheckBox1->setChecked(false);
    }
    // No control holds the colour as a value, so the choice is kept in settings_ and Settings()
    // picks it up there. A cancelled picker returns an invalid colour and changes nothing.
    connect(Button1, &QPushButton::clicked, this, [this] {
        const QColor c = QColorDialog::getColor(FromBgr(settings_.FARBE), this);
        if (!c.isValid()) return;
        settings_.FARBE = ToBgr(c);
        ShowColour(Button1, settings_.FARBE);
    });
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

TATSettings TTATSet::Settings() const {
    // Starting from the copy carries over what no control returns: Name, Zusatz and the colour.
    TATSettings s = settings_;
    // checkedId() is -1 when no button is checked; the maximum turns that into the first choice
    // and keeps the index into kLevels valid.
    s.RangeID = std::max(levels->checkedId(), 0);
    s.Benutzer = SpinEdit1->value();
    s.Bereich = std::max(ranges->checkedId(), 0);
    s.Start = std::max(starts->checkedId(), 0);
    s.Stift = SpinEdit2->value();
    // Just bit 0 survives; other bits of the incoming Optionen are dropped.
    s.Optionen = CheckBox1->isChecked() ? 1 : 0;
    constexpr double kLevels[] = {-3.0, -6.0, -10.0};
    // Range is derived anew from the choice, so it cannot disagree with RangeID: id 1 gives -6, id
    // 3 with the spin box at -5 gives -5.
    s.Range = s.RangeID < 3 ? kLevels[s.RangeID] : s.Benutzer;
    return s;
}

} // namespace quorvel
