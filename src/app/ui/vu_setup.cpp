/*
 * Builds the dialog from three fixed lists, one radio group for each, and reads the chosen values
 * back through the same lists. A button's id is its index in the list, which ties makeGroup,
 * VUChoiceIndex and Selected() together. The constructor only reads the settings it is given; the
 * caller fetches the new ones with Selected().
 */
#include "app/ui/vu_setup.h"

#include "core/language_texts.h"
#include "core/ui/small_dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {

QString text(int n) {
    return QString::fromStdString(LanguageText(n));
}

// Creates the button group as a child of the box, so Qt frees both together, and hands it out
// through `buttons`. The list must have at least one entry, because the first button is the
// fallback.
QGroupBox* makeGroup(QWidget* parent, int title, const std::vector<VUChoice>& list,
                     std::int32_t current, QButtonGroup*& buttons) {
    auto* box = new QGroupBox(text(title), parent);
    auto* layout = new QVBoxLayout(box);
    buttons = new QButtonGroup(box);
    for (int i = 0; i < static_cast<int>(list.size()); ++i) {
        const VUChoice& c = list[static_cast<std::size_t>(i)];
        auto* b = new QRadioButton(QString::fromUtf8(c.prefix) + text(c.text), box);
        buttons->addButton(b, i);
        layout->addWidget(b);
    }
    // A stored value that is not in the list checks the first button, so the group starts with a
    // choice in either case.
    buttons->button(VUChoiceIndex(list, current))->setChecked(true);
    return box;
}

} // namespace

// The values do not follow the button order: the second button stores 2 and the third stores 1, so
// the default FilterModeVU of 1 checks the third.
const std::vector<VUChoice>& VUWeightingChoices() {
    static const std::vector<VUChoice> list = {
        {"", 1177, 0}, {"", 1181, 2}, {"", 1180, 1}, {"", 1202, 3}};
    return list;
}

// The values share one unit although the captions use two: "500 " stores 500 and "1 " stores 1000.
const std::vector<VUChoice>& VURmsTimeChoices() {
    static const std::vector<VUChoice> list = {{"100 ", 792, 100},
                                               {"125 ", 792, 125},
                                               {"250 ", 792, 250},
                                               {"500 ", 792, 500},
                                               {"1 ", 1179, 1000}};
    return list;
}

// The scale differs from the RMS list: "500 " stores 5, "1 " stores 10 and "10 " stores 100.
const std::vector<VUChoice>& VUPeakFallChoices() {
    static const std::vector<VUChoice> list = {
        {"500 ", 792, 5}, {"1 ", 1179, 10}, {"2 ", 1179, 20}, {"5 ", 1179, 50}, {"10 ", 1179, 100}};
    return list;
}

// The first match wins. A result of 0 may mean the first entry or no match, so it cannot serve as
// a test for presence.
int VUChoiceIndex(const std::vector<VUChoice>& list, std::int32_t value) {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].value == value) return static_cast<int>(i);
    return 0;
}

TVUSetup::TVUSetup(const VUSettings& current, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TVUSetup"));
    setWindowTitle(text(1174));
    ApplySchemeColors(*this, false);
    auto* outer = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    rgFilter = makeGroup(this, 1175, VUWeightingChoices(), current.FilterModeVU, filterButtons);
    rgRms = makeGroup(this, 1176, VURmsTimeChoices(), current.RMSTimeMS, rmsButtons);
    rgPeak = makeGroup(this, 1178, VUPeakFallChoices(), current.PeakFallTime, peakButtons);
    rgFilter->setObjectName(QStringLiteral("rgFilter"));
    rgRms->setObjectName(QStringLiteral("rgRms"));
    rgPeak->setObjectName(QStringLiteral("rgPeak"));
    for (QGroupBox* g : {rgFilter, rgRms, rgPeak})
        row->addWidget(g);
    outer->addLayout(row);
    cbAbs = new QCheckBox(text(1245), this);
    cbAbs->setObjectName(QStringLiteral("cbAbs"));
    cbAbs->setChecked(current.ShowAbsVal);
    outer->addWidget(cbAbs);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(text(830), QDialogButtonBox::AcceptRole);
    buttons->addButton(text(408), QDialogButtonBox::RejectRole);
    outer->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // idClicked is not emitted by setChecked, so the state for the initial weighting needs the
    // direct call below, made once the check box and the groups exist.
    connect(filterButtons, &QButtonGroup::idClicked, this, [this](int) { updateAbsEnabled(); });
    updateAbsEnabled();
}

void TVUSetup::updateAbsEnabled() {
    // Value 3 is the fourth weighting. The box is only greyed; its tick stays and Selected() still
    // reports it.
    cbAbs->setEnabled(Selected().FilterModeVU != 3);
}

VUSettings TVUSetup::Selected() const {
    const auto pick = [](const std::vector<VUChoice>& list, const QButtonGroup* g) {
        // checkedId() is -1 when no button is checked; the first entry then counts.
        const int i = g->checkedId();
        return list[static_cast<std::size_t>(i < 0 ? 0 : i)].value;
    };
    VUSettings s;
    s.FilterModeVU = pick(VUWeightingChoices(), filterButtons);
    s.RMSTimeMS = pick(VURmsTimeChoices(), rmsButtons);
    s.PeakFallTime = pick(VUPeakFallChoices(), peakButtons);
    s.ShowAbsVal = cbAbs->isChecked();
    return s;
}

} // namespace quorvel
