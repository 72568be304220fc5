/*
 * Displays the range, averaging and amplitude values of the analyser's impulse view and reports
 * clicks back to it. Values come in through the Show methods. Clicks go out through popupMenu,
 * setHold and a message posted to the analyser window, and each of these is skipped while it is
 * not set. ShowAverageCount leaves the total in total_ for ShowAverageProgress, so it has to be
 * called first when the number of averages changes.
 */
#include "rta/ui/delay_frame.h"

#include "core/colour_scheme.h"
#include "core/language_texts.h"
#include "core/ui/small_dialogs.h"
#include "graphics/ui/canvas.h"
#include "live/live_analyser_data.h"
#include "platform/number_format.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>

namespace quorvel {
namespace {

// The fallback stands in when the language table gives an empty text, so a button does not end up
// blank.
QString Text(int id, const char* fallback) {
    const std::string t = LanguageText(id);
    return QString::fromStdString(t.empty() ? std::string(fallback) : t);
}

} // namespace

TDFrame::TDFrame(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("DFrame"));
    auto* grid = new QGridLayout(this);
    const auto label = [&](const char* name, const char* text, int row) {
        auto* l = new QLabel(QString::fromLatin1(text), this);
        l->setObjectName(QString::fromLatin1(name));
        grid->addWidget(l, row, 0);
        return l;
    };
    const auto panel = [&](const char* name, const char* text, int row) {
        auto* p = new QLabel(QString::fromLatin1(text), this);
        p->setObjectName(QString::fromLatin1(name));
        p->setFrameShape(QFrame::Panel);
        p->setFrameShadow(QFrame::Sunken);
        p->setAutoFillBackground(true);
        // A QLabel has no click signal, so presses on the three panels are caught in eventFilter.
        p->installEventFilter(this);
        grid->addWidget(p, row, 1);
        return p;
    };
    Label2 = label("Label2", "DSize", 0);
    Panel1 = panel("Panel1", "", 0);
    Label1 = label("Label1", "DMit", 1);
    Panel2 = panel("Panel2", "0%", 1);
    Label3 = label("Label3", "DVer", 2);
    Panel3 = panel("Panel3", "", 2);
    auto* pUnten = new QWidget(this);
    pUnten->setObjectName(QStringLiteral("pUnten"));
    auto* row = new QHBoxLayout(pUnten);
    row->setContentsMargins(0, 0, 0, 0);
    sbGo = new QToolButton(pUnten);
    sbGo->setObjectName(QStringLiteral("sbGo"));
    sbGo->setCheckable(true);
    sbGo->setText(QStringLiteral("GO"));
    sbNew = new QToolButton(pUnten);
    sbNew->setObjectName(QStringLiteral("sbNew"));
    sbNew->setText(QStringLiteral("New"));
    row->addWidget(sbGo);
    row->addWidget(sbNew);
    grid->addWidget(pUnten, 3, 0, 1, 2);
    // The empty row below takes the spare height and keeps the values and buttons together at the
    // top.
    grid->setRowStretch(4, 1);
    // clicked comes from the user only; the setChecked call in ShowGoState does not trigger it, so
    // showing a state does not set it again.
    connect(sbGo, &QToolButton::clicked, this, [this] { sbGoClick(); });
    connect(sbNew, &QToolButton::clicked, this, [this] { sbNewClick(); });
    hide();
}

void TDFrame::ApplyColours() {
    // The scheme's form and list colours, or the system's; the buttons are panels on the frame.
    const TFormColours c = CurrentFormColours();
    ApplyFaceColours(*this, c.face, c.text);
    setAutoFillBackground(true);
    for (QLabel* l : {Panel1, Panel2, Panel3}) {
        QPalette lp = l->palette();
        lp.setColor(QPalette::Window, c.listBack);
        SetTextColor(lp, QPalette::WindowText, c.listText, c.listBack);
        l->setPalette(lp);
    }
}

void TDFrame::ShowRange(double ms) {
    Panel1->setText(QString::fromStdString("+/-" + platform::FormatNumber(ms, 4, 1) + "ms"));
}

// With n = 16 the panel reads "0/16" and later progress "5/16". With n below 1 it reads "0", and
// progress then appears without a total.
void TDFrame::ShowAverageCount(std::int32_t n) {
    Panel2->setText(n < 1 ? QStringLiteral("0") : QStringLiteral("0/%1").arg(n));
    total_ = n;
}

void TDFrame::ShowDVer(double x) {
    Panel3->setText(QString::fromStdString(platform::FormatNumber(x, 3, 1)));
}

// The button is pressed in while the analyser runs, so its state is the opposite of hold.
void TDFrame::ShowGoState(bool hold) {
    sbGo->setChecked(!hold);
    sbGo->setText(Text(745, "GO"));
}

void TDFrame::ShowAverageProgress(std::int32_t n) {
    Panel2->setText(total_ <= 0 ? QString::number(n) : QStringLiteral("%1/%2").arg(n).arg(total_));
}

// Any mouse button on a panel opens its menu at the pointer, and the press is used up. Without a
// popupMenu, or for another object, the event goes its normal way.
bool TDFrame::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && popupMenu) {
        const auto* m = static_cast<QMouseEvent*>(event);
        const int which = watched == Panel1   ? 0
                          : watched == Panel2 ? 1
                          : watched == Panel3 ? 2
                                              : -1;
        if (which >= 0) {
            popupMenu(which, m->globalPosition().toPoint());
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void TDFrame::sbGoClick() {
    // Qt has already toggled the button when clicked arrives, so isChecked() is the new state:
    // releasing the button gives hold = true.
    if (setHold) setHold(!sbGo->isChecked());
}

void TDFrame::sbNewClick() {
    if (analyser != platform::kNoWindow)
        platform::PostMessage(analyser, platform::WM_VIEWCMD, kViewClearData, 0);
}

} // namespace quorvel
