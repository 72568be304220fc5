/*
 * Dialog that computes the speech transmission index of an impulse response and shows it as a
 * number, a rating and a diagram. SetImpulseResponse copies the samples and their header and has
 * to run before the window is shown; the activation then calls FormShow, which lets calc_ work
 * through the bands while the progress bar and the diagram follow. The menu handlers change
 * GlobalSettings().STI or the pair displayMode_ and shownMask_ and then ask for a repaint. Screen,
 * picture file and printout share PaintSTIDiagram, which reads the matrix straight from calc_ and
 * takes its area from the clip of the surface it is given.
 */
#include "room/ui/sti_window.h"

#include "core/colour_contrast.h"
#include "core/colour_scheme.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/helpers.h"
#include "core/language_texts.h"
#include "core/os_info.h"
#include "graphics/display_elements.h"
#include "graphics/ui/gdip_objects.h"
#include "platform/date_time.h"
#include "platform/number_format.h"
#include "platform/text.h"
#include "room/sti_display.h"
#include "room/ui/print_text_dialog.h"
#include "room/ui/room_output.h"
#include "room/ui/room_painters.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_dock.h"
#include "toolbars/ui/tb_toolbar.h"
#include "traces/file_info.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrinter>
#include <QProgressBar>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include <array>

namespace quorvel {

namespace {

// Lower colour borders in hundredths, so that 45 stands for 0.45. The order is that of
// lowBorderItems_; N051Click and LowBorderCheckedTag pair the two by index.
constexpr std::array<int, 7> kLowBorderTags = {50, 45, 40, 30, 20, 10, 0};
// Curve tensions in tenths: tbS0Click turns 4 into 0.4. The order must match the captions in
// buildMenus and the index that StiSmoothItem returns.
constexpr std::array<int, 4> kSmoothTags = {0, 2, 4, 6};
// Indexed by the dash number of a legend entry, which therefore has to stay within 0 to 4.
constexpr std::array<std::int32_t, 5> kDashOrder = {DashStyleSolid, DashStyleDash, DashStyleDot,
                                                    DashStyleDashDot, 4};

TGPRectF rectF(const StiRect& r) {
    return {static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.w),
            static_cast<float>(r.h)};
}

// The diagram's paint box: draws the diagram off-screen and copies it in one step.
class DiagramBox : public QWidget {
public:
    // Qt does not clear an opaque widget before painting it, which avoids flicker but obliges
    // paintEvent to cover the full area. It does so because the image is rendered at the widget's
    // current size.
    DiagramBox(QWidget* parent, TSTIWindow& window) : QWidget(parent), window_(window) {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const QImage image = window_.RenderDiagram(size());
        QPainter(this).drawImage(0, 0, image);
    }

private:
    TSTIWindow& window_;
};

// The program's mark on the printout.
QImage makeLogo() {
    QImage logo(160, 48, QImage::Format_ARGB32);
    // A new QImage holds uninitialised memory, so it has to be filled before anything is drawn on
    // it.
    logo.fill(Qt::white);
    QPainter p(&logo);
    p.setPen(QPen(Qt::black, 2));
    // The pen is 2 pixels wide and centred on the outline, so a frame from 1 to 158 across and 1
    // to 46 down just fits the 160 by 48 image.
    p.drawRect(1, 1, 157, 45);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(26);
    font.setBold(true);
    p.setFont(font);
    p.drawText(logo.rect(), Qt::AlignCenter, QStringLiteral("Quorvel"));
    return logo;
}

} // namespace

TSTIWindow::TSTIWindow(QWidget* parent) : QDialog(parent) {
    setWindowFlag(Qt::Tool);
    setObjectName(QStringLiteral("STICalc"));
    KeepInFront(*this);
    const std::string fontName = WindowFontName();
    setFont(QFont(QString::fromStdString(fontName)));
    setWindowTitle(QString::fromStdString(LanguageText(684) + " (STI)"));
    // Must come before buildMenus, which takes the captions of the modulation frequency items from
    // calc_.
    calc_.InitModulationFrequencies();
    windowColour_ = WindowColour();
    const std::int32_t fontColour = WindowFontColour();
    QVBoxLayout* layout = SetUpWindowFrame(*this, windowColour_, fontColour);
    dock = new TTBDock(this, dpTop);
    dock->setAutoFillBackground(true);
    toolbar = new TTBToolbar(this);
    toolbar->SetChevronPriorityForNewItems(tbcpLowest); // rightmost hide first
    toolbar->setObjectName(QStringLiteral("STIMenu"));
    toolbar->setWindowTitle(QString::fromStdString(LanguageText(2300)));
    toolbar->SetMenuBar(true);
    toolbar->SetDockMode(dmCannotFloatOrChangeDocks);
    buildMenus();
    toolbar->SetCurrentDock(dock);
    layout->addWidget(dock);

    auto* pTop = new QWidget(this);
    pTop->setFixedHeight(79);
    auto* topLayout = new QHBoxLayout(pTop);
    topLayout->setContentsMargins(8, 0, 0, 0);
    auto* labels = new QVBoxLayout();
    labels->setSpacing(0);
    pSTILabel = new QLabel(QStringLiteral("STI ="), pTop);
    pSTILabel->setObjectName(QStringLiteral("pSTILabel"));
    QFont big(QString::fromStdString(fontName));
    big.setPixelSize(48);
    pSTILabel->setFont(big);
    pInfoAdd = new QLabel(QStringLiteral("---"), pTop);
    pInfoAdd->setObjectName(QStringLiteral("pInfoAdd"));
    QFont small(QString::fromStdString(fontName));
    small.setPixelSize(13);
    pInfoAdd->setFont(small);
    labels->addWidget(pSTILabel, 1);
    labels->addWidget(pInfoAdd);
    topLayout->addLayout(labels, 1);
    auto* pGender = new QWidget(pTop);
    pGender->setMinimumWidth(138); // wider when the captions need it
    auto* genderLayout = new QVBoxLayout(pGender);
    rbMale = new QRadioButton(QString::fromStdString(LanguageText(691)), pGender);
    rbFemale = new QRadioButton(QString::fromStdString(LanguageText(692)), pGender);
    rbMale->setObjectName(QStringLiteral("rbMale"));
    rbFemale->setObjectName(QStringLiteral("rbFemale"));
    genderLayout->addWidget(rbMale);
    genderLayout->addWidget(rbFemale);
    topLayout->addWidget(pGender);
    layout->addWidget(pTop);
    // Qt emits clicked for a user's click but not for setChecked, so presetting the buttons here
    // and in FormShow does not run the gender handlers.
    connect(rbMale, &QRadioButton::clicked, this, &TSTIWindow::rbMaleClick);
    connect(rbFemale, &QRadioButton::clicked, this, &TSTIWindow::rbFemaleClick);
    (GlobalSettings().STI.Gender == 0 ? rbMale : rbFemale)->setChecked(true);

    pPaint = new QWidget(this);
    auto* paintLayout = new QVBoxLayout(pPaint);
    paintLayout->setContentsMargins(0, 0, 0, 0);
    pBPaint = new DiagramBox(pPaint, *this);
    paintLayout->addWidget(pBPaint);
    layout->addWidget(pPaint, 1);

    auto* pBottom = new QWidget(this);
    pBottom->setFixedHeight(41);
    auto* bottomLayout = new QHBoxLayout(pBottom);
    progress = new QProgressBar(pBottom);
    // One step per octave band: the progress callback in FormShow passes band numbers counted from
    // 1, and 0 means nothing is done yet.
    progress->setRange(0, 7);
    progress->setValue(0);
    bottomLayout->addWidget(progress, 1);
    Panel1 = new QLabel(QString::fromStdString(LanguageText(513)), pBottom);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->setMinimumWidth(90);
    // A QLabel has no click signal, so eventFilter watches this one and makes it act as the close
    // button.
    Panel1->installEventFilter(this);
    bottomLayout->addWidget(Panel1);
    layout->addWidget(pBottom);
    Panel2 = new QLabel(pBottom);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    layout->addWidget(Panel2);
    for (QLabel* l : {pSTILabel, pInfoAdd})
        l->setPalette(this->palette());

    font10_ = TGPFont::CreateFromName(fontName, 10);
    whiteBrush_ = TGPSolidBrush::Create(MakeColor(255, 255, 255, 255));
    blackBrush_ = TGPSolidBrush::Create(MakeColor(255, 0, 0, 0));
    // This pen lives as long as the window and is used for each screen and picture drawing.
    // PaintSTIDiagram changes its dash and width and has to put them back.
    greyPen_ = TGPPen::Create(MakeColor(255, 128, 128, 128), 1);
    greyPen_->SetLineJoin(LineJoinRound);
    logo_ = makeLogo();
    // The menus stay off until FormShow has a finished result, so view, picture and print commands
    // cannot be chosen from them before there is something to show.
    setMenusEnabled(false);
    // The calculation hangs on the activation rather than on the constructor, because the samples
    // are handed over after construction.
    RunOnActivation(*this, [this] { FormShow(); });
    resize(562, 542);
}

// PaintSTIDiagram holds the same lock while it draws, so the font, brushes and pen are not
// released under a drawing in progress.
TSTIWindow::~TSTIWindow() {
    std::lock_guard guard(lock_);
    font10_.reset();
    whiteBrush_.reset();
    blackBrush_.reset();
    greyPen_.reset();
}

// Builds the three top menus and keeps the items whose check marks change later. In mofItems_ and
// momItems_ the index equals the bit in modFreqMask_ and bandMask_, so items must be appended in
// ascending order without gaps.
void TSTIWindow::buildMenus() {
    TTBCustomItem& root = toolbar->Items();
    smDatei = root.AddNew<TTBSubmenuItem>();
    smDatei->SetCaption("STI");
    AddMenuItem(*smDatei, LanguageText(515), [this] { tbSaveAsPicClick(); });
    smDatei->AddNew<TTBSeparatorItem>();
    AddMenuItem(*smDatei, LanguageText(154), [this] { tbPrintClick(); });
    AddMenuItem(*smDatei, LanguageText(1076), [this] { tbSetPrinterClick(); });
    smDatei->AddNew<TTBSeparatorItem>();
    AddMenuItem(*smDatei, LanguageText(513), [this] { close(); });

    smAuswertung = root.AddNew<TTBSubmenuItem>();
    smAuswertung->SetCaption(LanguageText(173));
    AddMenuItem(*smAuswertung, LanguageText(1068), [this] { modeMatrixClick(); });
    auto* mof = smAuswertung->AddNew<TTBSubmenuItem>();
    // The entry works in two ways: a click on it switches to the view through awMOFClick, and its
    // dropdown selects the single curves.
    mof->SetDropdownCombo(true);
    smMoF = mof;
    smMoF->SetCaption(LanguageText(1069));
    smMoF->OnClick = [this](TTBCustomItem&) { awMOFClick(); };
    for (int i = 0; i < kStiModulationCount; ++i)
        mofItems_.push_back(AddMenuItem(*smMoF, StiModulationText(calc_.ModulationFrequencies()[i]),
                                        [this, i] { mof1Click(i); }));
    smMoF->AddNew<TTBSeparatorItem>();
    AddMenuItem(*smMoF, LanguageText(1071), [this] { mofSelectAllClick(); });
    AddMenuItem(*smMoF, LanguageText(1072), [this] { mofHideAllClick(); });
    // The marks are derived from the mask each time the menu opens, because the select-all and
    // hide-all handlers change only the mask and leave the items alone.
    smMoF->OnPopup = [this](TTBCustomItem&, bool) {
        for (int i = 0; i < kStiModulationCount; ++i)
            mofItems_[i]->SetChecked((modFreqMask_ >> i) & 1u);
    };
    auto* mom = smAuswertung->AddNew<TTBSubmenuItem>();
    mom->SetDropdownCombo(true);
    smMOM = mom;
    smMOM->SetCaption(LanguageText(1070));
    smMOM->OnClick = [this](TTBCustomItem&) { smFOMClick(); };
    // The band centres may still be zero here, as the calculation has not run. The caption then
    // falls back to octaves from 125 Hz: k = 0 gives 125, k = 3 gives 1000 and k = 6 gives 8000.
    for (int k = 0; k < kStiBandCount; ++k)
        momItems_.push_back(
            AddMenuItem(*smMOM,
                        FormatFrequencyShort(calc_.Bands()[k].Centre > 0 ? calc_.Bands()[k].Centre
                                                                         : 125.0 * (1 << k)),
                        [this, k] { mom1Click(k); }));
    smMOM->AddNew<TTBSeparatorItem>();
    AddMenuItem(*smMOM, LanguageText(1071), [this] { momSelectAllClick(); });
    AddMenuItem(*smMOM, LanguageText(1072), [this] { momHideAllClick(); });
    smMOM->OnPopup = [this](TTBCustomItem&, bool) {
        for (int k = 0; k < kStiBandCount; ++k)
            momItems_[k]->SetChecked((bandMask_ >> k) & 1u);
    };
    smGlaettung = smAuswertung->AddNew<TTBSubmenuItem>();
    smGlaettung->SetCaption(LanguageText(160));
    // Text numbers in the order of kSmoothTags; a tag added there needs its caption here, and the
    // loop over four items below needs the new count.
    constexpr std::array<int, 4> captions = {135, 1077, 1078, 1079};
    for (std::size_t i = 0; i < kSmoothTags.size(); ++i) {
        const int tag = kSmoothTags[i];
        smoothItems_.push_back(
            AddMenuItem(*smGlaettung, LanguageText(captions[i]), [this, tag] { tbS0Click(tag); }));
        if (i == 0) smGlaettung->AddNew<TTBSeparatorItem>();
    }
    // The setting is a floating-point tension, so StiSmoothItem maps it to an item index instead
    // of comparing it with the tags.
    smGlaettung->OnPopup = [this](TTBCustomItem&, bool) {
        const int item = StiSmoothItem(GlobalSettings().STI.Smooth);
        for (int i = 0; i < 4; ++i)
            smoothItems_[i]->SetChecked(i == item);
    };

    smSetup = root.AddNew<TTBSubmenuItem>();
    smSetup->SetCaption(LanguageText(67));
    colorIt = AddMenuItem(*smSetup, LanguageText(685), [this] { CheckBox1Click(); });
    colorIt->SetChecked(GlobalSettings().STI.ColorIT);
    grid = AddMenuItem(*smSetup, LanguageText(686), [this] { cbShowGridClick(); });
    grid->SetChecked(GlobalSettings().STI.ShowGrid);
    smSetup->AddNew<TTBSeparatorItem>();
    lowBorder1 = smSetup->AddNew<TTBSubmenuItem>();
    lowBorder1->SetCaption(LanguageText(687));
    // Settings are matched as whole hundredths, since comparing doubles such as 0.45 for equality
    // would be unreliable. If the returned tag is not in the list, no item gets marked.
    const int checkedTag = StiLowBorderTag(GlobalSettings().STI.LowColorBorder);
    for (int tag : kLowBorderTags) {
        TTBCustomItem* item = AddMenuItem(*lowBorder1, platform::FormatFixed(tag / 100.0, 3, 2),
                                          [this, tag] { N051Click(tag); });
        item->SetRadioItem(true);
        item->SetGroupIndex(1);
        item->SetAutoCheck(true);
        item->SetChecked(tag == checkedTag);
        lowBorderItems_.push_back(item);
    }
}

// Finds the position of the marked item and returns the tag at the same position, for example 30
// for a border of 0.30. The result is -1 when no item is marked, which cannot be confused with the
// valid tag 0.
int TSTIWindow::LowBorderCheckedTag() const {
    for (std::size_t i = 0; i < lowBorderItems_.size(); ++i)
        if (lowBorderItems_[i]->Checked()) return kLowBorderTags[i];
    return -1;
}

void TSTIWindow::setMenusEnabled(bool enabled) {
    for (TTBCustomItem* m : {smDatei, smAuswertung, smSetup})
        m->SetEnabled(enabled);
}

bool TSTIWindow::MenusEnabled() const {
    return smDatei->Enabled() && smAuswertung->Enabled() && smSetup->Enabled();
}

// The samples are copied, so the caller may free its buffer once this returns. Call it before the
// window is shown: after a successful calculation FormShow returns at once and would not evaluate
// a new response.
void TSTIWindow::SetImpulseResponse(std::span<const double> samples, const TMessInfo& header) {
    samples_.assign(samples.begin(), samples.end());
    header_ = header;
}

// Builds a header for a response that has none and passes it to the other overload. The date
// becomes the moment of the hand-over, and the fields not set here keep what EmptyMessInfo gives
// them; the printout later reads name, date and path from this header.
void TSTIWindow::SetImpulseResponse(std::span<const double> samples, int sampleRate,
                                    const std::string& name) {
    TMessInfo header = EmptyMessInfo();
    header.Count = static_cast<std::int32_t>(samples.size());
    header.SampleRate = sampleRate;
    header.Name.Set(name);
    header.DateTime = platform::Now();
    SetImpulseResponse(samples, header);
}

void TSTIWindow::ShowForResponse(QWidget* parent, std::span<const double> samples, int sampleRate,
                                 const std::string& name) {
    // The window lives on the stack: exec runs the modal loop, in which the activation starts the
    // calculation, and returns when the window is closed. The window is destroyed right after
    // that.
    TSTIWindow window(parent);
    window.SetImpulseResponse(samples, sampleRate, name);
    window.exec();
}

void TSTIWindow::FormShow() {
    // Activations while the computation lets messages run must not start a second one.
    if (calc_.Calculated() || computing_) return;
    // The comparison includes equality, so a response of exactly kStiShortestResponse samples is
    // still too short. CalculateSTI is called all the same, because the status it leaves behind is
    // what StiStatusReason turns into the message.
    if (samples_.size() <= kStiShortestResponse) {
        // Nothing to compute: the status line says why the window stays empty.
        calc_.CalculateSTI(samples_, header_);
        Panel2->setText(QString::fromStdString(
            StiStatusReason(calc_.Status(), samples_.size(), header_.SampleRate)));
        return;
    }
    // Has to be set before the calculation starts, as its callback processes events and an
    // activation among them would enter this method again.
    computing_ = true;
    Panel2->setText(QStringLiteral("Preparing Measurement"));
    // Folds other non-zero values to 1, so a stored 3 becomes 1. The two buttons and ShowSTIResult
    // then work with the same pair of values, 0 for male and 1 for female.
    if (GlobalSettings().STI.Gender != 0) GlobalSettings().STI.Gender = 1;
    (GlobalSettings().STI.Gender == 0 ? rbMale : rbFemale)->setChecked(true);
    pSTILabel->setText(QStringLiteral("STI ---"));
    progress->setValue(0);
    // The callback runs on the window's own thread while CalculateSTI is still working. Its band
    // number counts from 1, so band 1 reads Bands()[0] and moves the bar to 1. The repaint shows
    // the matrix as far as it is filled, since cells not yet computed are skipped.
    calc_.CalculateSTI(samples_, header_, [this](int band) {
        Panel2->setText(QString::fromStdString(
            LanguageText(1067) + ": " + FormatFrequencyShort(calc_.Bands()[band - 1].Centre)));
        progress->setValue(band);
        repaintDiagram();
        // The calculation blocks the event loop, so pending events are handled here; otherwise the
        // status text would not be redrawn until the end.
        QCoreApplication::processEvents();
    });
    computing_ = false;
    if (calc_.Calculated()) {
        setMenusEnabled(true);
        // Prepares the texts that showResult reads, so it has to come first. The gender is read
        // from the settings again because the user may have clicked the other button while events
        // were processed.
        calc_.ShowSTIResult(GlobalSettings().STI.Gender);
    } else if (const std::string reason =
                   StiStatusReason(calc_.Status(), samples_.size(), header_.SampleRate);
               !reason.empty()) {
        Panel2->setText(QString::fromStdString(reason));
    }
    // After a failed calculation this returns without touching the labels, so the reason written
    // to Panel2 stays visible.
    showResult();
    repaintDiagram();
}

// Copies the prepared texts from calc_ to the labels. A caller that changes the gender must run
// ShowSTIResult before it, or the old texts appear again.
void TSTIWindow::showResult() {
    if (!calc_.Calculated()) return;
    pSTILabel->setText(QString::fromStdString(calc_.StiLabel()));
    pInfoAdd->setText(QString::fromStdString(calc_.InfoAdd()));
    Panel2->setText(QString::fromStdString(calc_.RatingLine()));
}

// Releasing a mouse button over Panel1 closes the dialog; returning true ends the handling of that
// event. Other events go on to QDialog.
bool TSTIWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Panel1 && event->type() == QEvent::MouseButtonRelease) {
        close();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Uses repaint rather than update: it draws before returning, so a finished band is visible while
// the calculation still occupies the thread.
void TSTIWindow::repaintDiagram() {
    pBPaint->repaint();
}

// ----- handlers

void TSTIWindow::CheckBox1Click() {
    // The setting is flipped first and then copied to the menu item. RenderDiagram reads the
    // item's check mark and not the setting, so SetChecked has to come before the repaint.
    GlobalSettings().STI.ColorIT = !GlobalSettings().STI.ColorIT;
    colorIt->SetChecked(GlobalSettings().STI.ColorIT);
    repaintDiagram();
}

void TSTIWindow::cbShowGridClick() {
    // Same order as for the colours: the screen and the saved picture take the grid from the check
    // mark. The printout draws its grid regardless of it.
    GlobalSettings().STI.ShowGrid = !GlobalSettings().STI.ShowGrid;
    grid->SetChecked(GlobalSettings().STI.ShowGrid);
    repaintDiagram();
}

void TSTIWindow::N051Click(int tag) {
    // Tag 45 becomes 0.45 and is clamped before it is stored. The matrix view reads the setting
    // anew at each painting, so no copy has to be updated.
    GlobalSettings().STI.LowColorBorder = ClampLowColorBorder(tag / 100.0);
    // Sets the marks for the whole group here too, so they are right even when the handler is
    // called without a click on the item.
    for (std::size_t i = 0; i < lowBorderItems_.size(); ++i)
        lowBorderItems_[i]->SetChecked(kLowBorderTags[i] == tag);
    repaintDiagram();
}

// The choice is stored and the index is rated anew for it. No repaint follows, because the diagram
// code does not read the gender. Before a finished calculation the labels stay as they are, but
// the stored choice is used when the calculation ends.
void TSTIWindow::rbMaleClick() {
    GlobalSettings().STI.Gender = 0;
    calc_.ShowSTIResult(0);
    showResult();
}

void TSTIWindow::rbFemaleClick() {
    GlobalSettings().STI.Gender = 1;
    calc_.ShowSTIResult(1);
    showResult();
}

// The view and the mask belong together: in view 2 the bits of shownMask_ mean modulation
// frequencies, in view 3 they mean bands. Changing only one of them would let the painter read the
// bits of one kind as the other.
void TSTIWindow::setShownMask(int view, std::uint32_t mask) {
    displayMode_ = view;
    shownMask_ = mask;
    repaintDiagram();
}

// Leaves shownMask_ alone, since the matrix view does not use it. The curve views set their own
// mask again when they are entered.
void TSTIWindow::modeMatrixClick() {
    if (displayMode_ == 1) return;
    displayMode_ = 1;
    repaintDiagram();
}

// Returns to the curves with the selection last made there, because modFreqMask_ keeps its value
// while another view is shown.
void TSTIWindow::awMOFClick() {
    if (displayMode_ != 2) setShownMask(2, modFreqMask_);
}

void TSTIWindow::smFOMClick() {
    if (displayMode_ != 3) setShownMask(3, bandMask_);
}

void TSTIWindow::mof1Click(int tag) {
    // Exclusive-or flips one curve and keeps the others: from 0x3FFF, tag 3 gives 0x3FF7. The
    // handler also switches to view 2, so the change is seen even when another view was active.
    modFreqMask_ ^= 1u << tag;
    mofItems_[tag]->SetChecked((modFreqMask_ >> tag) & 1u);
    setShownMask(2, modFreqMask_);
}

void TSTIWindow::mom1Click(int tag) {
    // Works like mof1Click for the bands and view 3: from 127, tag 2 gives 123.
    bandMask_ ^= 1u << tag;
    momItems_[tag]->SetChecked((bandMask_ >> tag) & 1u);
    setShownMask(3, bandMask_);
}

void TSTIWindow::mofSelectAllClick() {
    // Sets bits 0 to 13, one per curve. The menu marks follow when the menu opens the next time.
    modFreqMask_ = 0x3FFF;
    setShownMask(2, modFreqMask_);
}
void TSTIWindow::mofHideAllClick() {
    // An empty mask is a valid selection: the axes and the grid do not depend on it and are still
    // drawn.
    modFreqMask_ = 0;
    setShownMask(2, modFreqMask_);
}
void TSTIWindow::momSelectAllClick() {
    bandMask_ = 127;
    setShownMask(3, bandMask_);
}
void TSTIWindow::momHideAllClick() {
    bandMask_ = 0;
    setShownMask(3, bandMask_);
}

void TSTIWindow::tbS0Click(int tag) {
    // The tag is in tenths, so 6 becomes a tension of 0.6; tag 0 gives DrawCurve a tension of
    // zero, which joins the points with straight lines.
    GlobalSettings().STI.Smooth = tag / 10.0;
    repaintDiagram();
}

// Created at the first request and then kept, so page setup and print dialog work on the same
// object.
QPrinter& TSTIWindow::printer() {
    if (!printer_) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *printer_;
}

void TSTIWindow::tbSetPrinterClick() {
    // The choices stay with the window for its next printout.
    QPageSetupDialog dialog(&printer(), this);
    dialog.exec();
}

// ----- drawing

QImage TSTIWindow::RenderDiagram(const QSize& size) {
    // A widget without extent still gets a bitmap of 1 by 1 pixel, so that there is an image to
    // draw on.
    auto bitmap = TGPBitmap::CreateSized(std::max(1, size.width()), std::max(1, size.height()));
    {
        // The block ends the surface before the picture is taken from the bitmap.
        auto surface = TGPGraphics::CreateFromImage(bitmap.get());
        StiDiagramStyle style;
        style.colourCells = colorIt->Checked();
        style.background = whiteBrush_.get();
        style.text = blackBrush_.get();
        style.pen = greyPen_.get();
        style.grid = grid->Checked();
        style.mask = shownMask_;
        style.tension = static_cast<float>(GlobalSettings().STI.Smooth);
        style.view = displayMode_;
        PaintSTIDiagram(*surface, style);
    }
    return bitmap->Image();
}

// Draws one of the three views for screen, picture file and printer. The target's visible clip
// decides position and size, and the style supplies brushes, pen, view and mask, so a caller that
// wants only part of its surface used must set the clip first. The pen in the style is altered
// while drawing and left solid with width 1 after the curve views.
void TSTIWindow::PaintSTIDiagram(TGPGraphics& g, const StiDiagramStyle& style) {
    std::lock_guard guard(lock_);
    if (!style.pen || !style.text) return;
    auto cellBrush = TGPSolidBrush::Create(MakeColor(255, 255, 255, 255));
    TGPRect clip;
    if (g.GetVisibleClipBoundsI(clip) != Ok || clip.Width <= 0 || clip.Height <= 0) return;
    if (style.fillBackground && style.background) g.FillRectangleRect(style.background, clip);
    const StiRect area =
        StiAspectArea({double(clip.X), double(clip.Y), double(clip.Width), double(clip.Height)});
    const std::string fontName = WindowFontName();
    auto font8 = TGPFont::CreateFromName(fontName, 8);
    auto centre = TGPStringFormat::Create();
    centre->SetAlignment(StringAlignmentCenter);
    centre->SetLineAlignment(StringAlignmentCenter);
    TGPPen& pen = *style.pen;
    // These are references to the live matrix, not copies, so a repaint from the progress callback
    // already shows the bands finished so far.
    const auto& ti = calc_.TIMatrix();
    const auto& mf = calc_.ModulationFrequencies();
    // Octave centres from the band index: k = 2 gives 500 and k = 6 gives 8000.
    const auto bandText = [](int k) { return FormatFrequencyShort(125.0 * (1 << k)); };

    if (style.view == 1) {
        // Columns are bands and rows are modulation frequencies. Column 0 and row 0 hold the
        // labels, which is why the loops start at 1 and read the matrix at j - 1 and i - 1.
        const StiMatrixLayout m = MakeStiMatrixLayout(area);
        const std::array<std::uint32_t, 3> colours = {0x0000FF, 0x00FFFF,
                                                      0x00FF00}; // red, yellow, green
        // Uncoloured cells wear the window's colour, which a dark preset makes nearly black: their
        // values take the text brush's colour lifted to read on it.
        const TGPBrush* cellText = style.text;
        // Declared outside the condition because cellText points to this brush until the last cell
        // is drawn.
        std::unique_ptr<TGPSolidBrush> plainCellText;
        if (style.fillBackground && !style.colourCells)
            if (const auto* solid = dynamic_cast<const TGPSolidBrush*>(style.text)) {
                const ARGB c = solid->GetColor();
                // Swaps red and blue to turn the ARGB value into the scheme's colour order with
                // red in the low byte: 0xFF102030 becomes 0x00302010. ColorRefToARGB reverses this
                // once the text colour has been adjusted.
                const auto text = static_cast<std::int32_t>(((c >> 16) & 0xFFu) | (c & 0xFF00u) |
                                                            ((c & 0xFFu) << 16));
                plainCellText = TGPSolidBrush::Create(ColorRefToARGB(static_cast<std::uint32_t>(
                    ReadableSchemeText(text, static_cast<std::int32_t>(windowColour_)))));
                cellText = plainCellText.get();
            }
        for (int j = 1; j <= kStiBandCount; ++j) {
            for (int i = 1; i <= kStiModulationCount; ++i) {
                const double v = ti[j - 1][i - 1];
                // Written as a negated comparison so that a NaN is skipped as well as a value not
                // yet computed. The cell stays empty, while the band's label is still drawn below.
                if (!(v > kStiNotComputed)) continue;
                const TGPRectF cell = rectF(m.Cell(j, i));
                if (style.fillBackground) {
                    const std::uint32_t colour =
                        style.colourCells
                            ? GradientColorAt(
                                  colours, StiCellFraction(v, GlobalSettings().STI.LowColorBorder))
                            : static_cast<std::uint32_t>(windowColour_);
                    // One brush serves the whole matrix and gets its new colour just before each
                    // cell is filled.
                    cellBrush->SetColor(ColorRefToARGB(colour));
                    g.FillRectangleRectF(cellBrush.get(), cell);
                }
                g.DrawStringInRect(StiValueText(v), -1, font10_.get(), cell, centre.get(),
                                   cellText);
            }
            g.DrawStringInRect(bandText(j - 1), -1, font10_.get(), rectF(m.Cell(j, 0)),
                               centre.get(), style.text);
        }
        for (int i = 1; i <= kStiModulationCount; ++i)
            g.DrawStringInRect(StiModulationText(mf[i - 1]), -1, font10_.get(), rectF(m.Cell(0, i)),
                               centre.get(), style.text);
        const StiRect a = m.area;
        if (style.grid) {
            // Line i is the upper edge of row i, so the first one separates the labels from the
            // values. The outer edges come from the frame, which is drawn even without the grid.
            for (int i = 1; i <= kStiModulationCount; ++i)
                g.DrawLine(&pen, float(a.x), float(a.y + i * m.ch), float(a.x + a.w),
                           float(a.y + i * m.ch));
            for (int j = 1; j <= kStiBandCount; ++j)
                g.DrawLine(&pen, float(a.x + j * m.cw), float(a.y), float(a.x + j * m.cw),
                           float(a.y + a.h));
        }
        g.DrawRectangleRectF(&pen, rectF(a));
        return;
    }

    // A view number other than 1 and 2 is drawn as view 3, so an unexpected value still gives a
    // diagram.
    const int view = style.view == 2 ? 2 : 3;
    const StiCurveLayout l = MakeStiCurveLayout(area, view);
    // The axes end in arrow heads (drawn here, as the drawing layer has no arrow cap).
    const float head = 3.0f + 3.0f * pen.GetWidth();
    const float ax = float(l.left), ay = float(l.AxisY());
    g.DrawLine(&pen, ax, ay, ax, float(l.top));
    // A head consists of two strokes that meet at the tip. With a pen width of 1 its length is 6,
    // so the strokes start 6 below the tip and 3 to either side; a wider pen gives a larger head.
    g.DrawLine(&pen, ax - head / 2, float(l.top) + head, ax, float(l.top));
    g.DrawLine(&pen, ax + head / 2, float(l.top) + head, ax, float(l.top));
    const float axisEnd = float(l.left + l.width);
    g.DrawLine(&pen, ax, ay, axisEnd, ay);
    g.DrawLine(&pen, axisEnd - head, ay - head / 2, axisEnd, ay);
    g.DrawLine(&pen, axisEnd - head, ay + head / 2, axisEnd, ay);
    pen.SetDashStyle(DashStyleDot);
    const auto xLabel = [&](int k) { return view == 2 ? bandText(k) : StiModulationText(mf[k]); };
    for (int k = 0; k < l.points; ++k) {
        // The label box is two column widths wide and centred on the grid line, which leaves a
        // long frequency text room on both sides.
        const TGPRectF box{float(l.X(k) - l.cw), float(l.AxisY()), float(2 * l.cw),
                           float(0.05 * l.height)};
        g.DrawStringInRect(xLabel(k), -1, font8.get(), box, centre.get(), style.text);
        g.DrawLine(&pen, float(l.X(k)), float(l.y0), float(l.X(k)), float(l.y0 + 4 * l.rh));
    }
    auto right = TGPStringFormat::Create();
    right->SetAlignment(StringAlignmentFar);
    right->SetLineAlignment(StringAlignmentCenter);
    // The four lines stand for 1.00, 0.75, 0.50 and 0.25. On this scale zero lies at y0 + 4 * rh,
    // which is where the vertical grid lines end.
    for (int j = 0; j <= 3; ++j) {
        const double y = l.y0 + j * l.rh;
        g.DrawLine(&pen, float(l.left), float(y), float(l.GridRight()), float(y));
        const TGPRectF box{float(area.x), float(y - l.rh / 2), float(l.left - area.x), float(l.rh)};
        g.DrawStringInRect(platform::FormatNumber(1.0 - 0.25 * j, 3, 2), -1, font8.get(), box,
                           right.get(), style.text);
    }
    pen.SetDashStyle(DashStyleSolid);
    pen.SetWidth(1);
    auto legendFormat = TGPStringFormat::Create();
    legendFormat->SetAlignment(StringAlignmentNear);
    legendFormat->SetLineAlignment(view == 2 ? StringAlignmentNear : StringAlignmentCenter);
    const double lw = StiLegendCellWidth(l);
    const double lh = StiLegendCellHeight(l, area);
    // Each entry supplies the place of its legend cell and the look of its curve. Its bit number
    // serves as the matrix index too, so the mask bits and the matrix must keep the same order.
    for (const StiLegendEntry& e : StiLegendPlaces(l, area, style.mask, view)) {
        pen.SetWidth(static_cast<float>(e.penWidth));
        pen.SetDashStyle(kDashOrder[static_cast<std::size_t>(e.dash)]);
        std::vector<TGPPointF> points;
        for (int k = 0; k < l.points; ++k) {
            // The matrix is indexed by band first. View 2 holds the modulation frequency and runs
            // over the bands; view 3 holds the band and runs over the modulation frequencies.
            const double v = view == 2 ? ti[k][e.bit] : ti[e.bit][k];
            points.push_back({float(l.X(k)), float(l.Y(v))});
        }
        g.DrawCurve(&pen, points, style.tension);
        // The left 40 percent of a legend cell show a sample of the line at half height, drawn
        // with the curve's own pen; the label takes the other 60 percent.
        g.DrawLine(&pen, float(e.x), float(e.y + lh / 2), float(e.x + 0.4 * lw),
                   float(e.y + lh / 2));
        const std::string label = view == 2 ? StiModulationText(mf[e.bit]) : bandText(e.bit);
        const TGPRectF cell{float(e.x + 0.4 * lw), float(e.y), float(0.6 * lw), float(lh)};
        g.DrawStringInRect(label, -1, font8.get(), cell, legendFormat.get(), style.text);
    }
    // The pen outlives this call. Without the reset the next painting would draw its axes, and
    // size their arrow heads, with the look of the last curve.
    pen.SetDashStyle(DashStyleSolid);
    pen.SetWidth(1);
}

// ----- picture and printout

bool TSTIWindow::SavePictureTo(const std::string& path, int filterIndex) {
    // The picture has the size of the diagram on the screen but is drawn afresh instead of being
    // copied from it.
    auto bitmap =
        TGPBitmap::CreateSized(std::max(1, pPaint->width()), std::max(1, pPaint->height()));
    {
        auto surface = TGPGraphics::CreateFromImage(bitmap.get());
        StiDiagramStyle style;
        // The saved matrix has coloured cells whatever the menu says; grid, view, curves and
        // smoothing follow the window.
        style.colourCells = true;
        style.background = whiteBrush_.get();
        style.text = blackBrush_.get();
        style.pen = greyPen_.get();
        style.grid = grid->Checked();
        style.mask = shownMask_;
        style.tension = static_cast<float>(GlobalSettings().STI.Smooth);
        style.view = displayMode_;
        PaintSTIDiagram(*surface, style);
    }
    return SavePicture(bitmap->Image(), {path, filterIndex}, "STI");
}

void TSTIWindow::tbSaveAsPicClick() {
    // A cancelled dialog returns no choice, and then nothing is written.
    if (const auto choice = RunPictureSaveDialog(this))
        SavePictureTo(choice->fileName, choice->filterIndex);
}

// Lays out one page from top to bottom in units of a fortieth of its height. The first lines have
// fixed places; from the name on, a block starts where the measured end of the one before it lies,
// so long texts push the rest down. Returns true when the printer reports no error after the
// document has ended.
bool TSTIWindow::PrintTo(QPrinter& printer, const std::string& userText) {
    // Set before the surface is created, because creating it begins the document and the name has
    // to be known by then.
    printer.setDocName(QString::fromStdString(LanguageText(684) + " (STI)"));
    auto title = TGPFont::CreateFromName(WindowFontName(), 25);
    auto value = TGPFont::CreateFromName(WindowFontName(), 35);
    auto surface = TGPGraphics::CreateFromHDC(&printer);
    if (!surface->IsValid()) {
        printer.abort();
        ShowInformation(LanguageText(1336));
        return false;
    }
    // Set after the early return above, so that exit needs no restore. From here on the override
    // must be undone exactly once, as Qt keeps these cursors on a stack.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    auto brush = TGPSolidBrush::Create(MakeColor(255, 0, 0, 0));
    auto body = TGPFont::CreateFromName(WindowFontName(),
                                        static_cast<float>(RoomColourScheme().LabelFontSize()));
    TGPRectF page;
    surface->GetVisibleClipBounds(page);
    const float X0 = page.X, Y0 = page.Y, W = page.Width, H = page.Height;
    // With a page height of 4000 a unit is 100: the STI value then starts 400 below the top and
    // the footer takes the last 200.
    const float u = H / 40;
    auto nearNear = TGPStringFormat::Create();
    auto nearCentre = TGPStringFormat::Create();
    nearCentre->SetLineAlignment(StringAlignmentCenter);
    auto nearFar = TGPStringFormat::Create();
    nearFar->SetLineAlignment(StringAlignmentFar);
    auto centre = TGPStringFormat::Create();
    centre->SetAlignment(StringAlignmentCenter);
    centre->SetLineAlignment(StringAlignmentCenter);

    // The logo stands above the title: one line unit high whatever the printer's resolution.
    const double scale = u / logo_.height();
    // The logo's right edge lies at 91 percent of the page width, since its scaled width is
    // subtracted from that position. It is 48 pixels high, so with a unit of 100 it is printed
    // about 333 wide and 100 high.
    surface->Painter()->drawImage(QRectF(X0 + 0.91 * W - logo_.width() * scale, Y0 + 0.01 * H,
                                         logo_.width() * scale, logo_.height() * scale),
                                  logo_);

    TGPRectF r{X0 + 0.05f * W, Y0 + 1.4f * u, 0.9f * W, H / 10};
    surface->DrawStringInRect(LanguageText(684) + " (STI)", -1, title.get(), r, nearNear.get(),
                              brush.get());
    r.Y = Y0 + 4 * u;
    r.Height = 1.9f * u;
    const std::string stiText = "STI= " + platform::FormatNumber(calc_.STIValue(), 4, 3);
    surface->DrawStringInRect(stiText, -1, value.get(), r, nearCentre.get(), brush.get());
    TGPRectF b;
    // The measured extent of the large value tells where the smaller rating text can begin on the
    // same line.
    surface->MeasureStringInRect(stiText, -1, value.get(), r, nearNear.get(), b);
    // The rating runs to the page's right edge (not a page width beyond it).
    r = {b.X + b.Width, b.Y, X0 + W - (b.X + b.Width), 0.9f * b.Height};
    const std::string rating = platform::Concat("(", LanguageText(rbMale->isChecked() ? 691 : 692),
                                                "), ", TSTICalc::RatingText(calc_.STIValue()));
    surface->DrawStringInRect(rating, -1, body.get(), r, nearFar.get(), brush.get());
    r.X = X0 + 0.05f * W;
    r.Width = 0.9f * W;
    r.Y = Y0 + 6 * u;
    surface->DrawStringInRect(LanguageText(733) + ": " + header_.FilePath.Get(), -1, body.get(), r,
                              nearNear.get(), brush.get());
    r.Y = Y0 + 8 * u;
    surface->DrawStringInRect(InfoDateModeLine(header_), -1, body.get(), r, nearNear.get(),
                              brush.get());
    r.Y = Y0 + 9 * u;
    const std::string nameLine = LanguageText(534) + ": " + header_.Name.Get();
    surface->DrawStringInRect(nameLine, -1, body.get(), r, nearNear.get(), brush.get());
    TGPRectF c;
    // The name can wrap onto more lines, so the user's text begins below its measured end and not
    // at a fixed unit.
    surface->MeasureStringInRect(nameLine, -1, body.get(), r, nearNear.get(), c);
    r.Y = c.Y + c.Height;
    r.Height = 9 * u;
    // Starts with zero height at the current position. Without a user text the view's title
    // therefore moves up directly below the name.
    TGPRectF d{r.X, r.Y, 0, 0};
    if (!userText.empty()) {
        surface->DrawStringInRect(userText, -1, body.get(), r, nearNear.get(), brush.get());
        surface->MeasureStringInRect(userText, -1, body.get(), r, nearNear.get(), d);
    }
    r.Y = d.Y + d.Height;
    r.Height = u;
    const std::string viewName = LanguageText(displayMode_ == 1   ? 1068
                                              : displayMode_ == 2 ? 1069
                                                                  : 1070);
    surface->DrawStringInRect(viewName, -1, body.get(), r, centre.get(), brush.get());
    TGPRectF e;
    surface->MeasureStringInRect(viewName, -1, body.get(), r, centre.get(), e);

    const TGPRectF diagram{X0 + 0.05f * W, e.Y + e.Height + 0.5f * u, 0.9f * W, H / 2};
    // The printout has its own pen, so the changes PaintSTIDiagram makes to it do not reach the
    // pen of the window.
    auto pen = TGPPen::CreateFromBrush(brush.get(), 1);
    // This clip is how PaintSTIDiagram learns its area; without it the diagram would be laid out
    // over the whole page.
    surface->SetClipRectF(diagram);
    StiDiagramStyle style;
    // No cell is filled, so the values keep the black text brush and stand on the bare paper; the
    // grid is switched on to separate them.
    style.fillBackground = false;
    style.colourCells = false;
    style.background = whiteBrush_.get();
    style.text = brush.get();
    style.pen = pen.get();
    style.grid = true;
    style.mask = shownMask_;
    style.tension = static_cast<float>(GlobalSettings().STI.Smooth);
    style.view = displayMode_;
    PaintSTIDiagram(*surface, style);
    // The clip goes back to the full page, because the footer lies outside the diagram's rectangle
    // and would be cut off.
    surface->SetClipRectF(page);

    const TGPRectF footer{X0, Y0 + 38 * u, W, 2 * u};
    surface->DrawStringInRect(LanguageText(732) + ": " + platform::DateTimeToStr(platform::Now()) +
                                  ", Quorvel " + LanguageText(855) + ": " + ProgramVersion(),
                              -1, body.get(), footer, centre.get(), brush.get());
    // Ending the surface ends the document; the printer tells whether that worked.
    surface.reset();
    const bool ok = printer.printerState() != QPrinter::Error;
    // Restored before the message below, so the user does not meet it with a wait cursor.
    QApplication::restoreOverrideCursor();
    if (!ok) {
        printer.abort();
        ShowInformation(LanguageText(1336));
    }
    return ok;
}

// Cancelling the print dialog ends here, before a text is asked for. The printer is the one that
// page setup works on, so its settings apply to this printout too.
void TSTIWindow::tbPrintClick() {
    if (!RunPrintDialog(printer(), this)) return;
    std::string userText;
    {
        // The inner block destroys the text dialog before printing starts; its lines are joined
        // into one string while it still exists.
        TPrintText dialog(this);
        dialog.setWindowTitle(QString::fromStdString(LanguageText(1073)));
        dialog.exec();
        // On cancel the memo shows the text saved last, and that is printed.
        userText = JoinStiPrintText(dialog.Lines());
    }
    PrintTo(printer(), userText);
}

} // namespace quorvel
