/*
 * Builds a narrow column of controls and links it in both directions to the display that owns the
 * data. User actions run through small click handlers into the callbacks of hooks_, and each
 * handler does nothing while its callback is empty. The setters carry state the other way and
 * change the controls without calling a callback. For the gain box this rests on settingGain_, for
 * the compensation buttons on listening to clicked, which Qt does not emit for setChecked.
 */
#include "transfer/ui/fft_frame.h"

#include "core/colour_scheme.h"
#include "core/language_texts.h"
#include "core/ui/small_dialogs.h"
#include "graphics/ui/canvas.h"
#include "platform/text.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_popup.h"
#include "transfer/fft_readouts.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>

namespace quorvel {

namespace {

struct GainPreset {
    // Becomes the name of the menu item, not its caption.
    const char* name;
    // Level offset in dB. It is passed to the hook unchanged, and the value 0 also marks the item
    // that gets the separators.
    std::int32_t tag;
};
// The preset menu from top to bottom; separators stand around the 0 dB item.
constexpr std::array<GainPreset, 7> kGainPresets{{{"TBItem3", 80},
                                                  {"TBItem2", 60},
                                                  {"TBItem1", 40},
                                                  {"TBItem8", 20},
                                                  {"N0dB1", 0},
                                                  {"TBItem6", -20},
                                                  {"TBItem4", -40}}};

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

bool schemeOn() {
    return ZORGUI && ZORGUI->UseSkin();
}

// Without a ZORGUI object the colour number falls back to 0, so the call is harmless even when no
// scheme exists.
QColor schemeColour(int n) {
    return PlatformColour(static_cast<std::int32_t>(ZORGUI ? ZORGUI->Color(n) : 0));
}

} // namespace

TFrameFFT::TFrameFFT(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FrameFFT"));
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);

    auto* gainRow = new QHBoxLayout;
    lGain = new QLabel(QStringLiteral("GAIN"), this);
    SFFTO = new QSpinBox(this);
    SFFTO->setObjectName(QStringLiteral("SFFTO"));
    // Bounds what SetGain can show as well: QSpinBox clamps, so an offset of 120 would appear as
    // 100. The presets, -40 to 80, all fit.
    SFFTO->setRange(-40, 100);
    SFFTO->setSingleStep(1);
    SFFTO->setValue(0);
    // Stepped with the arrows, not typed.
    if (auto* edit = SFFTO->findChild<QLineEdit*>()) edit->setReadOnly(true);
    SFFTO->setContextMenuPolicy(Qt::CustomContextMenu);
    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("A"));
    SpeedButton1->setContextMenuPolicy(Qt::CustomContextMenu);
    gainRow->addWidget(lGain);
    gainRow->addWidget(SFFTO, 1);
    gainRow->addWidget(SpeedButton1);
    layout->addLayout(gainRow);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* compRow = new QHBoxLayout(Panel1);
    compRow->setContentsMargins(0, 0, 0, 0);
    // Pointers to the member pointers, so the loop can fill the fields. The order is the hook's
    // numbering, 0 to 2, and must match the names, the captions and ShowCompensation.
    const std::array<QToolButton**, 3> buttons{&SpeedButton2, &SpeedButton3, &SpeedButton4};
    const std::array<const char*, 3> names{"SpeedButton2", "SpeedButton3", "SpeedButton4"};
    // Level to the peak, to 1 kHz, or as measured.
    const std::array<QString, 3> captions{QString::fromStdString(LanguageTextOr(618, "Peak")),
                                          QStringLiteral("1k"),
                                          QString::fromStdString(LanguageTextOr(135, "Off"))};
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        QToolButton* b = new QToolButton(Panel1);
        b->setObjectName(QString::fromLatin1(names[i]));
        b->setText(captions[i]);
        b->setCheckable(true);
        // Auto-exclusion works among buttons with the same parent, so having Panel1 as parent is
        // what makes these three a group.
        b->setAutoExclusive(true);
        compRow->addWidget(b);
        *buttons[i] = b;
    }
    // Runs before the signals are connected and leaves the group with one button pressed from the
    // start.
    SpeedButton4->setChecked(true);
    layout->addWidget(Panel1);

    StaticText1 = new QLabel(qs(LanguageTextOr(3853, "No valid")), this);
    StaticText1->setObjectName(QStringLiteral("StaticText1"));
    StaticText2 = new QLabel(qs(LanguageTextOr(3854, "Delayinfo")), this);
    StaticText2->setObjectName(QStringLiteral("StaticText2"));
    Label1 = new QLabel(qs(LanguageTextOr(3855, "No Range info")), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    // A QLabel has no clicked signal, so eventFilter picks the mouse release out of the label's
    // events.
    Label1->installEventFilter(this);
    layout->addWidget(StaticText1);
    layout->addWidget(StaticText2);
    layout->addWidget(Label1);
    layout->addStretch(1);

    gainPop2 = new TTBPopupMenu(this);
    for (const GainPreset& p : kGainPresets) {
        if (p.tag == 0) gainPop2->Items().AddNew<TTBSeparatorItem>();
        TTBCustomItem* item = gainPop2->Items().AddNew<TTBItem>();
        item->SetName(p.name);
        // Only the plus sign needs adding, since to_string supplies the minus: 80 gives "+80 dB",
        // -20 gives "-20 dB" and 0 gives "0 dB".
        item->SetCaption(platform::Concat(p.tag > 0 ? "+" : "", std::to_string(p.tag), " dB"));
        const std::int32_t tag = p.tag;
        item->OnClick = [this, tag](TTBCustomItem&) { N0dB1Click(tag); };
        if (p.tag == 0) gainPop2->Items().AddNew<TTBSeparatorItem>();
    }
    auto popup = [this](QWidget* w, const QPoint& at) {
        // The request reports its point in the coordinates of the clicked widget, while the menu
        // is placed in screen coordinates.
        const QPoint global = w->mapToGlobal(at);
        gainPop2->Popup(global.x(), global.y());
    };
    connect(SFFTO, &QWidget::customContextMenuRequested, this,
            [this, popup](const QPoint& p) { popup(SFFTO, p); });
    connect(SpeedButton1, &QWidget::customContextMenuRequested, this,
            [this, popup](const QPoint& p) { popup(SpeedButton1, p); });
    connect(SFFTO, &QSpinBox::valueChanged, this, [this] { SFFTOChange(); });
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });
    connect(SpeedButton3, &QToolButton::clicked, this, [this] { SpeedButton3Click(); });
    connect(SpeedButton4, &QToolButton::clicked, this, [this] { SpeedButton4Click(); });
    // An explicit hide keeps the frame out of sight when its parent is shown; it needs its own
    // show call.
    hide();
}

TFrameFFT::~TFrameFFT() = default;

// Resets the enabled state of all four buttons from the callbacks alone. A restriction set through
// EnableCompensations is lost here and has to be applied again afterwards.
void TFrameFFT::SetHooks(FrameFFTHooks hooks) {
    hooks_ = std::move(hooks);
    SpeedButton1->setEnabled(static_cast<bool>(hooks_.autoLevel));
    SpeedButton2->setEnabled(static_cast<bool>(hooks_.phaseCompensation));
    SpeedButton3->setEnabled(static_cast<bool>(hooks_.phaseCompensation));
    SpeedButton4->setEnabled(static_cast<bool>(hooks_.phaseCompensation));
}

void TFrameFFT::SetTexts() {
    SpeedButton2->setToolTip(qs(LanguageText(653)));
    SpeedButton3->setToolTip(qs(LanguageText(652)));
    SpeedButton4->setToolTip(qs(LanguageText(646)));
    SpeedButton1->setToolTip(qs(LanguageText(218)));
    lGain->setText(qs(LanguageText(158)));
    SFFTO->setToolTip(qs(LanguageText(158)));
    QPalette p = palette();
    // The window colour goes in first because the text colour call below reads it back from p as
    // its background.
    p.setColor(QPalette::Window, schemeOn() ? schemeColour(23) : p.color(QPalette::Button));
    SetTextColor(p, QPalette::WindowText,
                 schemeOn() ? schemeColour(24) : p.color(QPalette::ButtonText),
                 p.color(QPalette::Window));
    setPalette(p);
    UpdateGainColor();
}

// setValue emits valueChanged at once when the number differs, which lands in SFFTOChange. The
// flag stops that from sending the display its own value back. The colours are set again here
// because an unchanged number emits nothing.
void TFrameFFT::SetGain(std::int32_t dB) {
    settingGain_ = true;
    SFFTO->setValue(dB);
    settingGain_ = false;
    UpdateGainColor();
}

// Both colours are read afresh from the scheme or the default palette, not from the box's own
// palette. Otherwise each call with a nonzero value would swap the already swapped pair back.
void TFrameFFT::UpdateGainColor() {
    QPalette p = SFFTO->palette();
    const QPalette system;
    QColor base = schemeOn() ? schemeColour(25) : system.color(QPalette::Base);
    QColor text = schemeOn() ? schemeColour(26) : system.color(QPalette::Text);
    // An active offset shows inverted.
    if (SFFTO->value() != 0) std::swap(base, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::Text, text);
    SFFTO->setPalette(p);
}

void TFrameFFT::ShowDelayInfo(const TMessInfo& header) {
    const DelayInfoLines lines = DelayInfoText(header);
    StaticText1->setText(qs(lines.delay));
    StaticText2->setText(qs(lines.distance));
}

void TFrameFFT::SetRangeInfo(const std::string& text) {
    Label1->setText(qs(text));
}

// Numbers outside 0 to 2 leave the pressed button as it is.
void TFrameFFT::ShowCompensation(std::int32_t which) {
    const std::array<QToolButton*, 3> buttons{SpeedButton2, SpeedButton3, SpeedButton4};
    if (which >= 0 && which < 3) buttons[static_cast<std::size_t>(which)]->setChecked(true);
}

void TFrameFFT::EnableCompensations(bool peakAnd1k) {
    // Without the callback all three buttons stay disabled, whatever the argument says.
    const bool hooked = static_cast<bool>(hooks_.phaseCompensation);
    SpeedButton2->setEnabled(hooked && peakAnd1k);
    SpeedButton3->setEnabled(hooked && peakAnd1k);
    SpeedButton4->setEnabled(hooked);
}

// Shows or hides the row of compensation buttons; the two delay labels lie outside Panel1 and
// stay.
void TFrameFFT::ShowDelayPanel(bool visible) {
    Panel1->setVisible(visible);
}

void TFrameFFT::SFFTOChange() {
    // Passes false for updateFrame because the box already shows the new value.
    if (!settingGain_ && hooks_.setLevelOffset) hooks_.setLevelOffset(SFFTO->value(), false);
    UpdateGainColor();
}

// Leaves the spin box untouched and passes true instead, asking the display to bring the frame up
// to date, for which SetGain is the way in.
void TFrameFFT::N0dB1Click(std::int32_t tag) {
    if (hooks_.setLevelOffset) hooks_.setLevelOffset(tag, true);
}

void TFrameFFT::SpeedButton1Click() {
    if (hooks_.autoLevel) hooks_.autoLevel();
}

void TFrameFFT::SpeedButton2Click() {
    if (hooks_.phaseCompensation) hooks_.phaseCompensation(0);
}

void TFrameFFT::SpeedButton3Click() {
    if (hooks_.phaseCompensation) hooks_.phaseCompensation(1);
}

void TFrameFFT::SpeedButton4Click() {
    if (hooks_.phaseCompensation) hooks_.phaseCompensation(2);
}

void TFrameFFT::Label1Click() {
    if (hooks_.toggleRangeAnalyser) hooks_.toggleRangeAnalyser();
}

bool TFrameFFT::eventFilter(QObject* watched, QEvent* event) {
    // Any mouse button counts. The event still goes on to the base class, so the label handles it
    // as usual.
    if (watched == Label1 && event->type() == QEvent::MouseButtonRelease) Label1Click();
    return QWidget::eventFilter(watched, event);
}

} // namespace quorvel
