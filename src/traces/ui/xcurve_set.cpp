/*
 * Shows the target curve's settings in a tool window and writes the user's changes back to the
 * curve. Control handlers call a setter on `TargetTrace()` and pass its result to `changed`, which
 * emits `targetChanged`. In the other direction `showEvent` runs `fillControls`, which copies the
 * curve's state into the controls while `filling_` keeps the handlers from taking this for user
 * input. The free functions reach the window through one file-level pointer and do nothing until
 * `SetXCurveSet` has registered a window.
 */
#include "traces/ui/xcurve_set.h"

#include "core/colour_scheme.h"
#include "core/error_log.h"
#include "core/language_texts.h"
#include "core/ui/small_dialogs.h"
#include "traces/file_open_kinds.h"
#include "traces/load_refusal.h"
#include "traces/program_traces.h"
#include "traces/trace_environment.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>
#include <climits>

namespace quorvel {

namespace {
// Not owned here. The window's destructor clears it, so the free functions meet null rather than a
// dangling pointer.
TXCurveSet* g_window = nullptr;

QString text(int id) {
    return QString::fromStdString(LanguageText(id));
}

constexpr std::array<int, 4> kWidths = {1, 2, 3, 5};
} // namespace

TXCurveSet* XCurveSet() {
    return g_window;
}
void SetXCurveSet(TXCurveSet* window) {
    g_window = window;
}
// The transfer window is set first because showing the window fills the offset box, and that
// depends on it. Calling without an argument clears an earlier transfer window, which switches the
// box back unless `isRtaTransferMode` says otherwise.
void ShowXCurveSet(QWidget* transferWindow) {
    if (g_window == nullptr) return;
    g_window->SetTransferWindow(transferWindow);
    if (g_window->isVisible()) {
        // A window that is already visible gets no show event here, so the offset is refreshed by
        // hand. The other branch gets it through `showEvent`.
        g_window->showOffsetVal();
        g_window->raise();
        g_window->activateWindow();
    } else {
        g_window->show();
    }
}
void HideXCurveSet() {
    if (g_window) g_window->hide();
}
void UpdateXCurveOffset() {
    if (g_window) g_window->showOffsetVal();
}

// Builds the controls without values; those come from the target curve at the first show. Texts
// that depend on the language are set at the end by `setLables`, which needs all the controls to
// exist.
TXCurveSet::TXCurveSet(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("XCurveSet"));
    auto* outer = new QVBoxLayout(this);
    auto* modeRow = new QHBoxLayout;
    // These two buttons have the window as parent and so exclude each other. The size and width
    // buttons sit in their own group boxes and do not take part in that choice.
    rgXCurve = new QRadioButton(this);
    rgXCurve->setObjectName(QStringLiteral("rgXCurve"));
    rgUser = new QRadioButton(this);
    rgUser->setObjectName(QStringLiteral("rgUser"));
    modeRow->addWidget(rgXCurve);
    modeRow->addWidget(rgUser);
    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("..."));
    modeRow->addWidget(SpeedButton1);
    outer->addLayout(modeRow);

    rgSeats = new QGroupBox(this);
    rgSeats->setObjectName(QStringLiteral("rgSeats"));
    seats = new QButtonGroup(this);
    auto* seatGrid = new QGridLayout(rgSeats);
    const std::array<const char*, 6> seatTexts = {"30", "150", "500", "1000", "1500", "2000"};
    for (int i = 0; i < 6; ++i) {
        auto* b =
            new QRadioButton(QString::fromLatin1(seatTexts[static_cast<std::size_t>(i)]), rgSeats);
        // The id is the curve's seats value less one: "30" has id 0 and value 1, "2000" has id 5
        // and value 6. The grid shows two rows of three, so id 4 lands in row 1, column 1.
        seats->addButton(b, i);
        seatGrid->addWidget(b, i / 3, i % 3);
    }
    outer->addWidget(rgSeats);
    cbShowOnlyTrace = new QCheckBox(this);
    cbShowOnlyTrace->setObjectName(QStringLiteral("cbShowOnlyTrace"));
    outer->addWidget(cbShowOnlyTrace);

    RadioGroup1 = new QGroupBox(this);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    widths = new QButtonGroup(this);
    auto* widthRow = new QHBoxLayout(RadioGroup1);
    for (int i = 0; i < 4; ++i) {
        auto* b = new QRadioButton(RadioGroup1);
        widths->addButton(b, i);
        widthRow->addWidget(b);
    }
    outer->addWidget(RadioGroup1);

    auto* offsetRow = new QHBoxLayout;
    Label1 = new QLabel(this);
    seOffset = new QSpinBox(this);
    seOffset->setObjectName(QStringLiteral("seOffset"));
    // A spin box starts with the range 0 to 99 and clamps what it is given, so negative or large
    // offsets would be altered on display without this.
    seOffset->setRange(INT_MIN / 2, INT_MAX / 2);
    offsetRow->addWidget(Label1);
    offsetRow->addWidget(seOffset, 1);
    outer->addLayout(offsetRow);
    cbVisible = new QCheckBox(this);
    cbVisible->setObjectName(QStringLiteral("cbVisible"));
    outer->addWidget(cbVisible);
    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    outer->addWidget(BitBtn1);
    StatusBar1 = new QLabel(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setAlignment(Qt::AlignCenter);
    StatusBar1->setFrameShape(QFrame::StyledPanel);
    outer->addWidget(StatusBar1);

    // Ids 0, 1 and 2 stand for widths 1, 2 and 3, and the last button, id 3, for width 5.
    // `fillControls` holds the reverse mapping; change both together.
    connect(widths, &QButtonGroup::idClicked, this, [this](int id) {
        if (filling_ || !TargetTrace()) return;
        changed(TargetTrace()->SetWidth(id >= 0 && id <= 2 ? id + 1 : 5));
    });
    // The box edits one of two offsets. `transferOffsetApplies` is asked at each change, so the
    // value goes to the same offset that `showOffsetVal` reads by that test.
    connect(seOffset, &QSpinBox::valueChanged, this, [this](int value) {
        if (filling_ || !TargetTrace()) return;
        changed(TargetTrace()->SetOffset(value, transferOffsetApplies()));
    });
    connect(seats, &QButtonGroup::idClicked, this, [this](int id) {
        if (filling_ || !TargetTrace()) return;
        changed(TargetTrace()->SetSeats(id > 4 ? 6 : id + 1));
    });
    connect(cbShowOnlyTrace, &QCheckBox::toggled, this, [this](bool on) {
        if (filling_ || !TargetTrace()) return;
        changed(TargetTrace()->SetTraceOnly(on));
    });
    connect(cbVisible, &QCheckBox::toggled, this, [this](bool on) {
        if (filling_ || !TargetTrace()) return;
        changed(TargetTrace()->SetVisible(on));
    });
    // Switching unchecks one button and checks the other, so `modeClick` runs for both. It works
    // the mode out from the state of the two buttons and not from the signal's argument.
    connect(rgXCurve, &QRadioButton::toggled, this, [this] { modeClick(); });
    connect(rgUser, &QRadioButton::toggled, this, [this] { modeClick(); });
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { close(); });
    setLables();
}

// Destroying a window that is not the registered one leaves the registration alone.
TXCurveSet::~TXCurveSet() {
    if (g_window == this) g_window = nullptr;
}

void TXCurveSet::setLables() {
    Label1->setText(text(158));
    RadioGroup1->setTitle(text(104));
    // The order follows the button ids 0 to 3, thus widths 1, 2, 3 and 5.
    const std::array<int, 4> items = {275, 276, 277, 278};
    for (int i = 0; i < 4; ++i)
        widths->button(i)->setText(text(items[static_cast<std::size_t>(i)]));
    rgXCurve->setText(text(1257));
    cbVisible->setText(text(343));
    rgUser->setText(text(1284));
    setWindowTitle(text(1254));
    rgSeats->setTitle(text(1259));
    cbShowOnlyTrace->setText(text(1260));
    SpeedButton1->setToolTip(text(1282));
}

void TXCurveSet::SetTransferWindow(QWidget* window) {
    transferWindow_ = window;
}

// `transferWindow_` is a QPointer and turns null when that window is destroyed, after which the
// callback decides. An empty callback counts as no; calling it would throw.
bool TXCurveSet::transferOffsetApplies() const {
    if (transferWindow_) return true;
    return isRtaTransferMode && isRtaTransferMode();
}

void TXCurveSet::showOffsetVal() {
    const TTargetTrace* t = TargetTrace();
    if (t == nullptr) return;
    // The earlier flag is put back instead of cleared, so a call made during a fill does not end
    // the protection too soon. Without the flag `setValue` would send the shown offset back as an
    // edit.
    const bool was = filling_;
    filling_ = true;
    seOffset->setValue(t->GetOffset(transferOffsetApplies()));
    cbVisible->setChecked(t->GetVisible());
    filling_ = was;
}

void TXCurveSet::changed(bool reallyChanged) {
    if (reallyChanged) emit targetChanged();
}

// With neither button checked the mode becomes `kTargetNone`. Room size and the trace-only option
// can be used only with the X-curve.
void TXCurveSet::modeClick() {
    if (filling_ || !TargetTrace()) return;
    rgSeats->setEnabled(rgXCurve->isChecked());
    cbShowOnlyTrace->setEnabled(rgXCurve->isChecked());
    const std::int32_t mode =
        rgXCurve->isChecked() ? kTargetXCurve : (rgUser->isChecked() ? kTargetUser : kTargetNone);
    changed(TargetTrace()->SetMode(mode));
}

// Without a target curve the name is empty and the user curve cannot be chosen. Call it after each
// load, since `IsLoaded` decides whether `rgUser` is enabled.
void TXCurveSet::refreshFileControls() {
    const TTargetTrace* t = TargetTrace();
    const QString name =
        t ? QFileInfo(QString::fromStdString(t->GetFileName())).fileName() : QString();
    StatusBar1->setText(name);
    BitBtn1->setToolTip(name);
    rgUser->setEnabled(t && t->IsLoaded());
}

void TXCurveSet::fillControls() {
    // The target curve has to exist before the window is shown; otherwise the error is logged and
    // the controls keep what they had.
    TTargetTrace* t = TargetTrace();
    if (t == nullptr) {
        ReportError("Targettrace not initialized");
        return;
    }
    filling_ = true;
    if (ZORGUI && ZORGUI->UseSkin()) {
        // The window and its buttons in the form's colours. Disabled controls (the seats while
        // a user curve is chosen, the user curve without a file) are drawn in a faded text
        // colour, so that they read as disabled.
        const QColor back = fromBgr(ZORGUI->Color(23));
        ApplyFaceColours(*this, back, fromBgr(ZORGUI->Color(24)));
        QPalette sp = seOffset->palette();
        sp.setColor(QPalette::Base, fromBgr(ZORGUI->Color(25)));
        SetTextColor(sp, QPalette::Text, fromBgr(ZORGUI->Color(26)), fromBgr(ZORGUI->Color(25)));
        seOffset->setPalette(sp);
    }
    // Widths 1, 3 and 5 select items 0, 2 and 3. Any other value selects item 1 and is stored as
    // 2, so a width of 4 becomes 2 and the curve agrees with the checked button.
    int width = t->GetWidth();
    int item = 1;
    if (width == 1)
        item = 0;
    else if (width == 3)
        item = 2;
    else if (width == 5)
        item = 3;
    else
        t->SetWidth(2);
    widths->button(item)->setChecked(true);
    rgXCurve->setChecked(t->GetMode() == kTargetXCurve);
    rgUser->setChecked(t->GetMode() == kTargetUser);
    // A value outside 1 to 6 has no button, and `button()` would return null for it; the earlier
    // choice then stays checked.
    if (t->GetSeats() >= 1 && t->GetSeats() <= 6)
        seats->button(t->GetSeats() - 1)->setChecked(true);
    cbShowOnlyTrace->setChecked(t->GetTraceOnly());
    cbVisible->setChecked(t->GetVisible());
    // Repeated from `modeClick`, which returns at once while `filling_` is set.
    rgSeats->setEnabled(rgXCurve->isChecked());
    cbShowOnlyTrace->setEnabled(rgXCurve->isChecked());
    refreshFileControls();
    filling_ = false;
    showOffsetVal();
}

void TXCurveSet::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    fillControls();
}

// Lets the user pick a target file and loads it. An installed `OpenDialog` step takes precedence;
// Qt's own dialog is the fallback.
void TXCurveSet::SpeedButton1Click() {
    TTargetTrace* t = TargetTrace();
    if (t == nullptr) return;
    FileDialogRequest request;
    request.Caption = LanguageText(1282);
    request.Filter = LanguageText(1283) + "|*.QTT";
    request.Folder =
        QFileInfo(QString::fromStdString(t->GetFileName())).absolutePath().toStdString();
    // The dialog opens on the current target file.
    request.FileName = t->GetFileName();
    std::optional<std::string> chosen;
    if (GetTraceUi().OpenDialog) {
        chosen = GetTraceUi().OpenDialog(request);
    } else {
        const QString file = QFileDialog::getOpenFileName(
            this, QString::fromStdString(request.Caption),
            QString::fromStdString(request.FileName.empty() ? request.Folder : request.FileName),
            QString::fromStdString(DialogFilterName(LanguageText(1283), {"*.QTT", "*.qtt"})));
        // An empty name means the dialog was cancelled; `chosen` then stays empty and the curve is
        // left as it is.
        if (!file.isEmpty()) chosen = file.toStdString();
    }
    if (chosen) {
        // The chosen file replaces the curve either way; one that holds no curve is said.
        ClearLoadRefusal();
        const bool loaded = t->LoadTargetFile(*chosen);
        // Emitted directly and before the refusal is shown, so the graphs are told of the replaced
        // curve even when the load failed.
        emit targetChanged();
        if (!loaded) ShowFileRefused(*chosen);
    }
    refreshFileControls();
}

} // namespace quorvel
