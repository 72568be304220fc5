/*
 * Builds a small dialog that stays on top and shows the outcome of a crossover check. The
 * constructor lays out five labels and a button; CheckCrossover then runs the calculation, keeps
 * its result for Result() and replaces the label texts, and can be called again for new curves.
 */
#include "rta/ui/crossover_window.h"

#include "core/language_texts.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {
QString Text(int n) {
    return QString::fromStdString(LanguageText(n));
}
} // namespace

TAutoCross::TAutoCross(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AutoCross"));
    setWindowTitle(Text(820));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    auto* column = new QVBoxLayout(this);
    Label1 = new QLabel(Text(1), this);
    Label2 = new QLabel(Text(2), this);
    GroupBox1 = new QGroupBox(Text(599), this);
    // Giving the layout its group box as parent installs it there; Qt's parent ownership deletes
    // the widgets with the dialog.
    auto* group = new QVBoxLayout(GroupBox1);
    Label3 = new QLabel(Text(3), GroupBox1);
    Label4 = new QLabel(Text(4), GroupBox1);
    Label5 = new QLabel(Text(5), GroupBox1);
    for (QLabel* l : {Label3, Label4, Label5})
        group->addWidget(l);
    Button1 = new QPushButton(Text(513), this);
    column->addWidget(Label1);
    column->addWidget(Label2);
    column->addWidget(GroupBox1);
    column->addWidget(Button1, 0, Qt::AlignRight);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
}

double TAutoCross::CheckCrossover(const CrossoverCurve& curve1, const CrossoverCurve& curve2,
                                  double startFrequency) {
    // The namespace qualifier is needed: inside the class the plain name would find this method
    // and not the free function.
    result_ = quorvel::CheckCrossover(curve1, curve2, startFrequency);
    Label1->setText(QString::fromStdString(result_.label1));
    Label2->setText(QString::fromStdString(result_.label2));
    Label3->setText(QString::fromStdString(result_.label3));
    Label4->setText(QString::fromStdString(result_.label4));
    Label5->setText(QString::fromStdString(result_.label5));
    return result_.frequency;
}

} // namespace quorvel
