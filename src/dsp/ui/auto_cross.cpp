/*
 * Builds the crossover window and turns the outcome of one check into label texts. The calculation
 * itself is done by the free function CheckCrossover; the member of the same name supplies the
 * lower limit, chooses between result and message, and formats the numbers. The labels hold
 * captions until the first check overwrites them, and the crossing frequency also goes back to the
 * caller.
 */
#include "dsp/ui/auto_cross.h"

#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/helpers.h"
#include "core/language_texts.h"
#include "core/ui/small_dialogs.h"
#include "dsp/crossover_check.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace quorvel {

namespace {

QString qtext(int id, const char* fallback) {
    return QString::fromStdString(LanguageTextOr(id, fallback));
}

} // namespace

TAutoCross::TAutoCross(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AutoCross"));
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
    setWindowTitle(qtext(820, "Crossover check"));
    auto* layout = new QVBoxLayout(this);
    Label1 = new QLabel(qtext(1, "Crossover frequency"), this);
    Label2 = new QLabel(qtext(2, "Phase difference"), this);
    layout->addWidget(Label1);
    layout->addWidget(Label2);
    GroupBox1 = new QGroupBox(qtext(599, "Group delay"), this);
    auto* group = new QVBoxLayout(GroupBox1);
    Label3 = new QLabel(qtext(3, ""), GroupBox1);
    Label4 = new QLabel(qtext(4, ""), GroupBox1);
    Label5 = new QLabel(qtext(5, ""), GroupBox1);
    for (QLabel* l : {Label3, Label4, Label5})
        group->addWidget(l);
    layout->addWidget(GroupBox1);
    Button1 = new QPushButton(qtext(513, "Close"), this);
    layout->addWidget(Button1);
    connect(Button1, &QPushButton::clicked, this, &TAutoCross::Button1Click);
    ApplySchemeColors(*this, false);
}

// The curves come in the order 1, 2 but the names and headers in the order 2, 1. The types match
// within each pair, so swapped arguments compile and would label or scale the wrong branch.
std::optional<double> TAutoCross::CheckCrossover(std::span<const TTracePoint> curve1,
                                                 std::span<const TTracePoint> curve2,
                                                 const std::string& name2, const std::string& name1,
                                                 const TMessInfo& header2,
                                                 const TMessInfo& header1) {
    try {
        // A stored limit of 0 or less counts as unset and is replaced by 40.
        const double lowest = GlobalSettings().Messung.AutoXLow;
        CrossoverProblem problem = CrossoverProblem::None;
        // The qualified name is needed: inside the class the plain name would find this member
        // first.
        const std::optional<CrossoverResult> r = quorvel::CheckCrossover(
            curve1, header1, curve2, header2, lowest > 0 ? lowest : 40.0, &problem);
        if (!r) {
            Label1->setText(problem == CrossoverProblem::SampleRates
                                ? qtext(1704, "The curves have different sample rates.")
                                : qtext(600, "The curves do not cross."));
            // Cleared so that values of an earlier crossing do not stand beside the message.
            for (QLabel* l : {Label2, Label3, Label4, Label5})
                l->clear();
            return std::nullopt;
        }
        // A group delay that could not be formed shows as none, not as 0 us.
        const auto us = [](const std::optional<double>& v) {
            return v ? QString::fromStdString(FormatMicroseconds(std::llround(*v)))
                     : QStringLiteral("---");
        };
        // Needs both delays and is taken before rounding: 100.4 and 200.6 us show as 100 and 201,
        // their difference as 100. It is positive when curve 2 has the larger delay.
        std::optional<double> difference;
        if (r->groupDelay1Us && r->groupDelay2Us)
            difference = *r->groupDelay2Us - *r->groupDelay1Us;
        Label1->setText(qtext(822, "Crossover frequency") + QStringLiteral(": ") +
                        QString::fromStdString(FormatFrequencyShort(r->frequency)));
        Label2->setText(qtext(823, "Phase difference") + QStringLiteral(": ") +
                        QString::fromStdString(CrossoverPhaseText(*r, LanguageTextOr(792, "ms"))));
        Label5->setText(qtext(824, "Time difference") + QStringLiteral(":") + us(difference));
        // Name and value are joined without a separator, so any colon or space has to come with
        // the name.
        Label3->setText(QString::fromStdString(name1) + us(r->groupDelay1Us));
        Label4->setText(QString::fromStdString(name2) + us(r->groupDelay2Us));
        return r->frequency;
    } catch (...) {
        // Whatever is thrown during the check or the formatting is reported here and reaches the
        // caller as an empty result.
        ReportError("X-Check failed");
        return std::nullopt;
    }
}

} // namespace quorvel
