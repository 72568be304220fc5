/*
 * Puts the finder's work on screen with two widgets and the mode that holds them. Timers in
 * TFBFDISP call the finder's Pass() and redraw the result, lamps and status; Tfbfset edits the
 * settings. Both share the record GlobalSettings().Reg.FBF: the frame writes into it and calls
 * applied, which TFBFMode ties to the display's ApplySettings(). The texts must be set before the
 * settings are loaded, and CloseDisplay() gives back the FFT size saved on opening.
 */
#include "live/ui/fbf_display.h"

#include "core/colour_scheme.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/program_constants.h"
#include "core/ui/small_dialogs.h"
#include "platform/registry.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_dock.h"
#include "toolbars/ui/tb_layout.h"
#include "toolbars/ui/tb_toolbar.h"
#include "toolbars/ui/tb_view_control.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvel {

namespace {

constexpr int kPassMs = 10;
constexpr int kStartDelayMs = 500;
constexpr int kLampSize = 16;
const char* const kNoData = "NO DATA";

QString Text(int n) {
    return QString::fromStdString(LanguageText(n));
}

// Scheme colours 23 and 24 (frame and font) while the scheme is in use, else the system's; the
// font colour readable on the frame by the program's contrast rule.
std::pair<QColor, QColor> FrameColours() {
    const TFormColours c = CurrentFormColours();
    return {c.face, c.text};
}

// Sets both colour pairs, so that it serves plain widgets (Window, WindowText) and entry boxes
// (Base, Text) alike. Without the auto-fill a child widget would show its parent's background.
void Colour(QWidget* w, const QColor& background, const QColor& font) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, background);
    p.setColor(QPalette::WindowText, font);
    p.setColor(QPalette::Base, background);
    p.setColor(QPalette::Text, font);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

// The enum value is the index into the table, so it must stay within 0..3. A radius of half the
// size, 8 of 16 pixels, turns the square frame into a circle.
QString LampStyle(LampColour c) {
    static constexpr std::array<const char*, 4> colours = {"#ffffff", "#c0c0c0", "#00c000",
                                                           "#ffff00"};
    return QStringLiteral("background:%1; border:1px solid #606060; border-radius:%2px;")
        .arg(QLatin1String(colours[static_cast<std::size_t>(c)]))
        .arg(kLampSize / 2);
}

// Catches what a click throws, so that no exception travels up into the toolbar code. The caption
// is read at the click, so the report names the button as it is labelled then.
TTBCustomItem* AddButton(TTBToolbar& bar, std::function<void()> click) {
    TTBCustomItem* item = bar.Items().AddNew<TTBItem>();
    item->OnClick = [click = std::move(click)](TTBCustomItem& sender) {
        try {
            click();
        } catch (...) {
            ReportError("FBF " + sender.Caption());
        }
    };
    return item;
}

} // namespace

// ---- result box ------------------------------------------------------------------------------

TFBFResultBox::TFBFResultBox(QWidget* parent)
    : QWidget(parent), text(QString::fromLatin1(kNoData)) {
    setObjectName(QStringLiteral("pbResult"));
    setMinimumHeight(80);
}

void TFBFResultBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    QFont f = font();
    f.setPixelSize(std::max(fontSize, 6));
    p.setFont(f);
    p.setPen(colour.isValid() ? colour : palette().color(QPalette::WindowText));
    const QFontMetrics m(f);
    const int x = (width() - m.horizontalAdvance(text)) / 2;
    // drawText takes the baseline, not the top, hence the ascent: a box 80 high and a font 40 high
    // with an ascent of 32 give 20 + 32 = 52.
    const int y = (height() - m.height()) / 2 + m.ascent();
    p.drawText(x, y, text);
}

// ---- display ---------------------------------------------------------------------------------

TFBFDISP::TFBFDISP(QWidget* parent, FBFCapture capture, double sampleRate)
    : QWidget(parent), finder_(std::move(capture)), sampleRate_(sampleRate) {
    // Only builds and connects the widgets. Captions come with ApplyTextsAndColours(), and no pass
    // runs before OpenDisplay() has started the first timer.
    setObjectName(QStringLiteral("FBFDISP"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    FBFDockTop = new TTBDock(this, dpTop);
    FBFDockTop->setObjectName(QStringLiteral("FBFDockTop"));
    layout->addWidget(FBFDockTop);

    FBFTB1 = new TTBToolbar(this);
    FBFTB1->SetChevronPriorityForNewItems(tbcpLowest); // rightmost hide first
    FBFTB1->setObjectName(QStringLiteral("FBFTB1"));
    // The tag is the value stored as Resolution. The buttons stand in the order 2, 1, 0, 3, so go
    // by the tag and not by the position.
    const auto resolution = [this](std::int32_t tag) {
        TTBCustomItem* item = AddButton(*FBFTB1, [this, tag] { ResolutionClick(tag); });
        item->SetGroupIndex(1);
        item->SetTag(tag);
        return item;
    };
    RES_EQ_10 = resolution(2);
    RES_EQ_15 = resolution(1);
    Res_eq_32 = resolution(0);
    res_fq_direct = resolution(3);
    FBFTB1->SetCurrentDock(FBFDockTop);

    tbCenter = new TTBToolbar(this);
    tbCenter->SetChevronPriorityForNewItems(tbcpLowest); // rightmost hide first
    tbCenter->setObjectName(QStringLiteral("tbCenter"));
    Panel2 = new QWidget(tbCenter->ClientWidget());
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto* lamps = new QHBoxLayout(Panel2);
    lamps->setContentsMargins(6, 4, 6, 4);
    lamps->setSpacing(4);
    for (std::size_t i = 0; i < Shape.size(); ++i) {
        Shape[i] = new QFrame(Panel2);
        Shape[i]->setObjectName(QStringLiteral("Shape%1").arg(i + 1));
        Shape[i]->setFixedSize(kLampSize, kLampSize);
        lamps->addWidget(Shape[i]);
    }
    Panel2->adjustSize();
    AddControl(tbCenter->Items(), Panel2);
    tbCenter->SetCurrentDock(FBFDockTop);

    tbSetup = new TTBToolbar(this);
    tbSetup->SetChevronPriorityForNewItems(tbcpLowest); // rightmost hide first
    tbSetup->setObjectName(QStringLiteral("tbSetup"));
    setup_auto = AddButton(*tbSetup, [this] { setup_autoClick(); });
    setup_sample = AddButton(*tbSetup, [this] { setup_sampleClick(); });
    setup_resample = AddButton(*tbSetup, [this] { setup_resampleClick(); });
    tbSetup->SetCurrentDock(FBFDockTop);

    pbResult = new TFBFResultBox(this);
    layout->addWidget(pbResult, 1);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* bottom = new QHBoxLayout(Panel1);
    bottom->setContentsMargins(4, 2, 4, 2);
    Panel3 = new QLabel(Panel1);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel4 = new QLabel(Panel1);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    Panel5 = new QLabel(Panel1);
    Panel5->setObjectName(QStringLiteral("Panel5"));
    for (QLabel* l : {Panel3, Panel4, Panel5}) {
        l->setFrameShape(QFrame::Panel);
        l->setFrameShadow(QFrame::Sunken);
        bottom->addWidget(l, l == Panel5 ? 1 : 0);
    }
    layout->addWidget(Panel1);

    // Two timers work in turn: this one fires once, 500 ms after opening, and starts the repeating
    // one. The open_ check keeps a closed display from starting passes.
    StartSearch = new QTimer(this);
    StartSearch->setSingleShot(true);
    StartSearch->setInterval(kStartDelayMs);
    connect(StartSearch, &QTimer::timeout, this, [this] {
        if (open_) searchTimer_->start();
    });
    searchTimer_ = new QTimer(this);
    searchTimer_->setInterval(kPassMs);
    connect(searchTimer_, &QTimer::timeout, this, &TFBFDISP::searchPass);
    showLamps();
}

// Closing here too gives the program its FFT size back when the display is destroyed while open.
TFBFDISP::~TFBFDISP() {
    if (open_) CloseDisplay();
}

// Sets values and adds nothing, so it can run again after a change of language or colours. The
// numbers select texts, the caption first and the hint second.
void TFBFDISP::ApplyTextsAndColours() {
    const auto text = [](TTBCustomItem* item, int caption, int hint) {
        item->SetCaption(LanguageText(caption));
        item->SetHint(LanguageText(hint));
    };
    text(RES_EQ_10, 266, 266);
    text(RES_EQ_15, 265, 265);
    text(Res_eq_32, 262, 262);
    text(res_fq_direct, 261, 261);
    text(setup_auto, 1015, 263);
    text(setup_sample, 1016, 867);
    text(setup_resample, 1017, 868);
    FBFTB1->setWindowTitle(QString::fromStdString(LanguageText(2321)));
    tbCenter->setWindowTitle(QString::fromStdString(LanguageText(2322)));
    tbSetup->setWindowTitle(QString::fromStdString(LanguageText(2323)));
    const auto [frame, font] = FrameColours();
    Colour(this, frame, font);
    Colour(pbResult, frame, font);
    for (QLabel* l : {Panel3, Panel4, Panel5})
        Colour(l, frame, font);
    // The dock and its three toolbars in the frame colour (set on the bars too, so that a bar
    // floated out of the dock keeps it).
    for (QWidget* w : {static_cast<QWidget*>(FBFDockTop), static_cast<QWidget*>(FBFTB1),
                       static_cast<QWidget*>(tbCenter), static_cast<QWidget*>(tbSetup)})
        ApplyFaceColours(*w, frame, font);
}

void TFBFDISP::OpenDisplay() {
    try {
        LoadDockPositionsFromRegistry(this, platform::RegistryRoot::CurrentUser, kFbfToolbarKey);
        // The finder changes the program-wide FFT size; it is given back on closing.
        savedFFTSize_ = GetFFTSize();
        pbResult->text = QString::fromLatin1(kNoData);
        // Counts the present results as shown, so that NO DATA stays until the finder's count
        // differs.
        shownResult_ = finder_.ResultCount();
        GlobalSettings().Reg.FBF = CheckedFBFSettings(GlobalSettings().Reg.FBF);
        setWindowTitle(Text(254));
        // Set only after the FFT size is saved, since CloseDisplay() acts on open_ and restores
        // that size. If a later step throws, closing still restores it.
        open_ = true;
        finder_.Reopen();
        ApplySettings();
        checkResolution();
        setup_auto->SetChecked(GlobalSettings().Reg.FBF.AutoRearm != 0);
        ShowStatus();
        StartSearch->start();
    } catch (...) {
        ReportError("Open FBF");
    }
}

// RequestStop(), Close() and the destructor may all lead here; the open_ check lets only the first
// call through. Clearing open_ before the rest also makes a late timer pass return at once.
void TFBFDISP::CloseDisplay() {
    if (!open_) return;
    open_ = false;
    finder_.SetClosing();
    StartSearch->stop();
    searchTimer_->stop();
    try {
        SaveDockPositionsToRegistry(this, platform::RegistryRoot::CurrentUser, kFbfToolbarKey);
        // Docked again only after the positions are saved; the other way round a floating bar
        // would be stored as docked.
        for (TTBToolbar* bar : {FBFTB1, tbCenter, tbSetup})
            bar->SetCurrentDock(FBFDockTop);
    } catch (...) {
        ReportError("Close FBF");
    }
    // Outside the try, so that a failed save of the positions cannot keep the FFT size from being
    // restored.
    if (savedFFTSize_ > 0) SetFFTSize(savedFFTSize_);
}

// Returns 0 for a key it has used and the key itself for others; TFBFMode::KeyDown() goes by that
// 0.
int TFBFDISP::HandleKey(int key) {
    if (key == 'R' || key == 'r') {
        setup_resampleClick();
        return 0;
    }
    if (key == ' ') {
        setup_sampleClick();
        return 0;
    }
    return key;
}

void TFBFDISP::ApplySettings() {
    TFBFSettings& s = GlobalSettings().Reg.FBF;
    s = CheckedFBFSettings(s);
    // The display's own rate comes first, then the program's, then 48000: with 0 and 44100 the
    // finder gets 44100, with 0 and 0 it gets 48000.
    const double fs = sampleRate_ > 0.0 ? sampleRate_ : GlobalSettings().Allgemein.SampleRate;
    finder_.ApplySettings(s, fs > 0.0 ? fs : 48000.0);
    // Read after the finder has taken the settings, so that the labels show the levels now in
    // force.
    const FBFLevels& l = finder_.Levels();
    Panel4->setText(Text(838) + QStringLiteral(": %1dB").arg(l.triggerDb));
    Panel5->setText(Text(839) + QStringLiteral(": %1dB").arg(l.releaseDb));
    ShowStatus();
}

void TFBFDISP::ShowStatus() {
    try {
        // A find goes before sampling: when both are true, text 291 is shown.
        const int text = finder_.Found() ? 291 : finder_.Sampling() ? 292 : 290;
        Panel3->setText(Text(text));
    } catch (...) {
        ReportError("Showstatus in FBF");
    }
}

void TFBFDISP::searchPass() {
    if (!open_) return;
    const bool changed = finder_.Pass();
    // Watching needs a pass per watch block only; sampling a pass every kPassMs.
    searchTimer_->setInterval(finder_.PassIntervalMs(kPassMs));
    // Compares counts, not texts, so a new result that reads like the last one is drawn as well.
    if (finder_.ResultCount() != shownResult_) showResult();
    if (changed) ShowStatus();
}

void TFBFDISP::showResult() {
    shownResult_ = finder_.ResultCount();
    pbResult->text = QString::fromStdString(finder_.ResultText()).trimmed();
    pbResult->update();
    showLamps();
}

void TFBFDISP::showLamps() {
    const TuningLamps& lamps = finder_.Lamps();
    for (std::size_t i = 0; i < Shape.size(); ++i)
        Shape[i]->setStyleSheet(LampStyle(lamps[i]));
}

void TFBFDISP::checkResolution() {
    const std::int32_t r = GlobalSettings().Reg.FBF.Resolution;
    for (TTBCustomItem* item : {RES_EQ_10, RES_EQ_15, Res_eq_32, res_fq_direct})
        item->SetChecked(item->Tag() == r);
}

void TFBFDISP::ResolutionClick(std::int32_t tag) {
    GlobalSettings().Reg.FBF.Resolution = tag;
    checkResolution();
    finder_.SetResolution(tag);
    // Draws at once, because searchPass() redraws only when the count differs, and a new
    // resolution alone need not change it. A bin of 3 or less leaves the box as it is.
    if (finder_.Result().bin > 3) showResult();
}

void TFBFDISP::setup_autoClick() {
    TFBFSettings& s = GlobalSettings().Reg.FBF;
    // Any value but 0 counts as on and turns to 0. The record, the button and the finder are all
    // set here, so that they stay in step.
    s.AutoRearm = s.AutoRearm ? 0 : 1;
    setup_auto->SetChecked(s.AutoRearm != 0);
    finder_.SetAutoRearm(s.AutoRearm != 0);
}

// Leaves the status label alone: searchPass() refreshes it once Pass() reports a change.
void TFBFDISP::setup_sampleClick() {
    finder_.RequestSample();
}

void TFBFDISP::setup_resampleClick() {
    finder_.Resample();
    ShowStatus();
}

void TFBFDISP::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // "NO DATA" spans the result box less 20 pixels.
    QFont f = pbResult->font();
    // Measures at 100 pixels and scales, as text width grows about in line with font size: if the
    // text is 400 wide, a box of 220 gives 100 * 200 / 400 = 50. A box of 20 pixels or less keeps
    // its last size.
    f.setPixelSize(100);
    const int w = QFontMetrics(f).horizontalAdvance(QString::fromLatin1(kNoData));
    if (w > 0 && pbResult->width() > 20)
        pbResult->fontSize = static_cast<int>(std::lround(100.0 * (pbResult->width() - 20) / w));
    pbResult->colour = palette().color(QPalette::ButtonText);
    // Leaves 330 pixels for the rest of the row: a panel 1000 wide gives Panel5 at least 670.
    Panel5->setMinimumWidth(std::max(0, Panel1->width() - 330));
}

// ---- settings frame --------------------------------------------------------------------------

Tfbfset::Tfbfset(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("fbfset"));
    auto* grid = new QGridLayout(this);
    Label1 = new QLabel(this);
    Label2 = new QLabel(this);
    Label3 = new QLabel(this);
    ComboBox1 = new QComboBox(this);
    ComboBox2 = new QComboBox(this);
    ComboBox3 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    ComboBox3->setObjectName(QStringLiteral("ComboBox3"));
    // The order must match the trigger tables in LoadFromSettings() and changed(), which translate
    // between index and dB. ComboBox1 stays empty here, for its entries are translated texts.
    ComboBox2->addItems({QStringLiteral("- 3  dB"), QStringLiteral("- 6  dB"),
                         QStringLiteral("- 10 dB"), QStringLiteral("- 15 dB"),
                         QStringLiteral("- 20 dB")});
    ComboBox3->addItems({QStringLiteral("- 10 dB"), QStringLiteral("- 20 dB")});
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(ComboBox1, 1, 0);
    grid->addWidget(Label2, 2, 0);
    grid->addWidget(ComboBox2, 3, 0);
    grid->addWidget(Label3, 4, 0);
    grid->addWidget(ComboBox3, 5, 0);
    grid->setRowStretch(6, 1);
    // Connected after the filling, because the first entry added to an empty box becomes current,
    // and the signal would write that choice into the settings through changed().
    for (QComboBox* box : {ComboBox1, ComboBox2, ComboBox3})
        connect(box, &QComboBox::currentIndexChanged, this, [this] { changed(); });
}

void Tfbfset::ApplyTextsAndColours() {
    // Clearing and refilling the box moves its index and raises signals; loading_ keeps changed()
    // from taking them for the user's choice.
    loading_ = true;
    Label1->setText(Text(255));
    // On the first call the box is empty and the index -1, so nothing is selected until
    // LoadFromSettings() runs.
    const int index = ComboBox1->currentIndex();
    ComboBox1->clear();
    ComboBox1->addItems({Text(256), Text(257), Text(258)});
    ComboBox1->setCurrentIndex(index);
    Label2->setText(Text(259));
    Label3->setText(Text(264));
    const auto [frame, font] = FrameColours();
    Colour(this, frame, font);
    for (QComboBox* box : {ComboBox1, ComboBox2, ComboBox3}) {
        Colour(box, ComboBox1->palette().color(QPalette::Base),
               ComboBox1->palette().color(QPalette::Text));
        // With the scheme on, the list colours on the faces and the opened rows.
        ApplySchemeListColors(*box);
    }
    loading_ = false;
}

void Tfbfset::LoadFromSettings() {
    loading_ = true;
    const TFBFSettings s = CheckedFBFSettings(GlobalSettings().Reg.FBF);
    ComboBox1->setCurrentIndex(s.TransformSize);
    constexpr std::array<std::int32_t, 4> triggers = {-3, -6, -10, -15};
    // Index 4 stands for -20 dB and also for any value not in the table: -10 gives 2, -20 stays at
    // 4.
    int t = 4;
    for (int i = 0; i < 4; ++i)
        if (s.Trigger == triggers[static_cast<std::size_t>(i)]) t = i;
    ComboBox2->setCurrentIndex(t);
    ComboBox3->setCurrentIndex(s.ReleaseStep);
    loading_ = false;
}

void Tfbfset::changed() {
    if (loading_) return;
    constexpr std::array<std::int32_t, 5> triggers = {-3, -6, -10, -15, -20};
    TFBFSettings& s = GlobalSettings().Reg.FBF;
    // An index of -1 means no choice, and the stored value stays; for the trigger it would also
    // fall outside the table.
    if (ComboBox1->currentIndex() >= 0) s.TransformSize = ComboBox1->currentIndex();
    if (ComboBox2->currentIndex() >= 0)
        s.Trigger = triggers[static_cast<std::size_t>(ComboBox2->currentIndex())];
    if (ComboBox3->currentIndex() >= 0) s.ReleaseStep = ComboBox3->currentIndex();
    if (applied) applied();
}

// ---- the mode --------------------------------------------------------------------------------

namespace {

// Both widgets can have Qt parents that delete them first. QPointer turns null then, so the
// destructor never deletes one twice. The area and side functions are asked only in Open(), so the
// parents need not exist when the mode is made.
class TFBFMode final : public ModeWindow {
public:
    TFBFMode(std::function<QWidget*()> area, std::function<QWidget*()> side)
        : area_(std::move(area)), side_(std::move(side)) {}
    ~TFBFMode() override {
        delete display_.data();
        delete settings_.data();
    }

    void Open() override {
        QWidget* area = area_ ? area_() : nullptr;
        QWidget* side = side_ ? side_() : nullptr;
        display_ = new TFBFDISP(area);
        settings_ = new Tfbfset(side);
        place(area, display_);
        place(side, settings_);
        display_->ApplyTextsAndColours();
        // Must come before LoadFromSettings(), because an index set on the still empty ComboBox1
        // would be lost.
        settings_->ApplyTextsAndColours();
        settings_->LoadFromSettings();
        // Captured as a QPointer, since the settings frame may outlive the display; a change made
        // then only enters the record.
        QPointer<TFBFDISP> display = display_;
        settings_->applied = [display] {
            if (display) display->ApplySettings();
        };
        display_->show();
        settings_->show();
        display_->OpenDisplay();
    }
    void RequestStop() override {
        if (display_) display_->CloseDisplay();
    }
    bool Busy() const override { return display_ && display_->Open(); }
    // Hides the widgets but keeps them until the mode is destroyed.
    void Close() override {
        if (display_) {
            display_->CloseDisplay();
            display_->hide();
        }
        if (settings_) settings_->hide();
    }
    // Any shift state makes this false, so the key is left to the caller.
    bool KeyDown(std::uint16_t key, int shift) override {
        return display_ && shift == 0 && display_->HandleKey(key) == 0;
    }

private:
    // Without an area the widget goes into no layout. A layout is made only for an area that has
    // none, so an existing one is kept and added to.
    static void place(QWidget* area, QWidget* w) {
        if (!area) return;
        if (!area->layout()) {
            auto* l = new QVBoxLayout(area);
            l->setContentsMargins(0, 0, 0, 0);
        }
        area->layout()->addWidget(w);
    }

    std::function<QWidget*()> area_;
    std::function<QWidget*()> side_;
    QPointer<TFBFDISP> display_;
    QPointer<Tfbfset> settings_;
};

} // namespace

std::unique_ptr<ModeWindow> MakeFeedbackFinderMode(std::function<QWidget*()> area,
                                                   std::function<QWidget*()> side) {
    return std::make_unique<TFBFMode>(std::move(area), std::move(side));
}

} // namespace quorvel
