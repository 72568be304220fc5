// The information dialog of a measurement header.

#include "traces/ui/state_info_display.h"

#include "core/global_settings.h"
#include "core/hot_keys.h"
#include "core/language_texts.h"
#include "core/ui/small_dialogs.h"
#include "graphics/ui/display_widgets.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// Shows a measurement header's information lines in a dialog and lets the user edit its name and
// weight. RunStateInfoDisplay builds the dialog, binds it to the header through ShowFileInfo and
// runs it modally. The editor holds the state: a weight click goes to it and the lines are read
// back from it, while the name stays in its edit field until OK passes it to Accept. Hot keys are
// off for as long as the dialog object exists.
QString q(const std::string& s) {
    return QString::fromStdString(s);
}

constexpr int kMaxNameLength = 255;

} // namespace

TStateInfoDisplay::TStateInfoDisplay(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("StateInfoDisplay"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setWindowTitle(QStringLiteral("Information"));
    HotKeysEnabled = false;
    Memo1 = new QPlainTextEdit(this);
    Memo1->setReadOnly(true);
    Memo1->setFrameShape(QFrame::NoFrame);
    Edit1 = new QLineEdit(this);
    Edit1->setMaxLength(kMaxNameLength);
    faktor1 = new Tfaktor(this);
    faktor1->setFixedSize(90, 24);
    const TGlobalSettings& s = GlobalSettings();
    // The weight control's arrays are used from 1 to 3 while Bewertung starts at 0, so entry 1
    // takes Bewertung[0], text 589 and the first character of text 1012.
    for (std::size_t i = 1; i <= 3; ++i) {
        faktor1->Colours[i] = s.Bewertung[i - 1].Farbe;
        faktor1->Texts[i] = LanguageText(588 + static_cast<int>(i));
        faktor1->Chars[i] = LanguageText(1011 + static_cast<int>(i)).substr(0, 1);
    }
    faktor1->TextHint = LanguageText(593);
    faktor1->OnClick = [this] {
        editor_.SetWeightState(faktor1->State());
        showLines();
    };
    BitBtn1 = new QPushButton(q(LanguageText(830)), this);
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(q(LanguageText(408)), this);
    Panel1 = new QLabel(this);
    Panel1->setFrameShape(QFrame::StyledPanel);

    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(Edit1, 1);
    nameRow->addWidget(faktor1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    auto* all = new QVBoxLayout(this);
    all->addWidget(Memo1, 1);
    all->addLayout(nameRow);
    all->addLayout(buttons);
    all->addWidget(Panel1);
    resize(520, 320);
    ApplySchemeColors(*this, false);
    ApplySchemeColors(*Edit1, true);

    connect(BitBtn1, &QPushButton::clicked, this, &TStateInfoDisplay::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    // Mouse events over the text arrive at the memo's viewport and not at the memo itself, so the
    // filter sits there. Without mouse tracking, moves would be reported only while a button is
    // held.
    for (QWidget* w : {static_cast<QWidget*>(Memo1->viewport()), static_cast<QWidget*>(Edit1),
                       static_cast<QWidget*>(faktor1), static_cast<QWidget*>(this)}) {
        w->setMouseTracking(true);
        w->installEventFilter(this);
    }
}

TStateInfoDisplay::~TStateInfoDisplay() {
    HotKeysEnabled = true;
}

void TStateInfoDisplay::showLines() {
    Memo1->setPlainText(q([this] {
        std::string text;
        for (const std::string& line : editor_.Lines())
            text += line + "\n";
        return text;
    }()));
}

// The header must outlive the dialog's run, because OK writes into it.
void TStateInfoDisplay::ShowFileInfo(TMessInfo& header, const std::string& caption) {
    editor_.ShowFileInfo(header, caption);
    faktor1->setVisible(editor_.WeightVisible());
    if (editor_.WeightVisible()) faktor1->SetGewicht(editor_.WeightState());
    setWindowTitle(q(caption));
    showLines();
    Edit1->setText(q(editor_.Name()));
}

void TStateInfoDisplay::BitBtn1Click() {
    // The limit of 255 counts QString characters, so the UTF-8 string may be longer in bytes.
    editor_.Accept(Edit1->text().left(kMaxNameLength).toStdString());
    accept();
}

bool TStateInfoDisplay::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseMove || event->type() == QEvent::Enter) {
        int text = 0;
        if (watched == Memo1->viewport()) text = 531;
        if (watched == Edit1) text = 650;
        if (watched == faktor1) text = 651;
        Panel1->setText(text ? q(LanguageText(text)) : QString());
    }
    // Releasing a mouse button over the text counts as OK. Returning true ends the event here, so
    // the memo doesn't handle a release after the dialog was accepted.
    if (watched == Memo1->viewport() && event->type() == QEvent::MouseButtonRelease) {
        BitBtn1Click();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void RunStateInfoDisplay(TMessInfo& header, const std::string& caption) {
    TStateInfoDisplay dialog;
    dialog.ShowFileInfo(header, caption);
    dialog.exec();
}

} // namespace quorvel
