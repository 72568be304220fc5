/*
 * Guides the user through a level calibration in steps 0 to 6 and turns the entered level and a
 * measured signal into a reference in dB. Next and Back ask the step functions for the new step,
 * keep it in step_ and let RunStep arrange the widgets, the memo text and the generator's mute
 * state. The last step creates a measurement that a timer polls until it has finished. The result
 * stays in the page until StoreCalibration writes it to the global settings. LevelPageHost
 * connects this sequence to the main window's start, apply and finish calls.
 */
#include "audio/ui/set_level_page.h"

#include "audio/main_window_codes.h"
#include "audio/output_signal.h"
#include "audio/ui/audio_setup_dialogs.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/hot_keys.h"
#include "core/program_constants.h"
#include "core/ui/small_dialogs.h"
#include "platform/number_format.h"
#include "platform/sync/critical_section.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// Milliseconds between two looks at a running measurement, so the progress line is refreshed about
// 20 times a second.
constexpr int kFollowMs = 50;

QString dB(double value, int precision) {
    return QString::fromStdString(
               platform::FloatToStrF(value, platform::FloatFormat::Number, precision, 1)) +
           "dB";
}

} // namespace

// Builds the widgets once, without texts; ApplyTexts has to run before the page is shown. Every
// widget and the timer gets a Qt parent, so the raw pointers are never deleted by hand.
TSetLevel::TSetLevel(LevelPageContext context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)) {
    auto* layout = new QVBoxLayout(this);
    pTop = new QLabel(this);
    layout->addWidget(pTop);
    GroupBox1 = new QGroupBox(this);
    auto* g1 = new QGridLayout(GroupBox1);
    LTMaxlevel = new QLabel(GroupBox1);
    lMaxLevel = new QLabel(GroupBox1);
    cbUseRef = new QCheckBox(GroupBox1);
    cbUseKalibrator = new QCheckBox(GroupBox1);
    pStartCal = new QPushButton(GroupBox1);
    g1->addWidget(LTMaxlevel, 0, 0);
    g1->addWidget(lMaxLevel, 0, 1);
    g1->addWidget(cbUseRef, 1, 0, 1, 2);
    g1->addWidget(cbUseKalibrator, 2, 0, 1, 2);
    g1->addWidget(pStartCal, 3, 0, 1, 2);
    // The reference stands just right of its label.
    g1->setColumnStretch(2, 1);
    // The title and the upper box keep their natural height, which leaves the spare height to the
    // procedure box and its memo.
    pTop->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    GroupBox1->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    layout->addWidget(GroupBox1);
    GroupBox2 = new QGroupBox(this);
    auto* g2 = new QVBoxLayout(GroupBox2);
    Memo1 = new QPlainTextEdit(GroupBox2);
    Memo1->setReadOnly(true);
    lStep = new QLabel(GroupBox2);
    Edit1 = new QLineEdit("---", GroupBox2);
    lEntryHint = new QLabel(GroupBox2);
    lEntryHint->setObjectName(QStringLiteral("lEntryHint"));
    lEntryHint->setWordWrap(true);
    lEntryHint->hide();
    auto* buttons = new QHBoxLayout;
    pCancel = new QPushButton(GroupBox2);
    pOK = new QPushButton(GroupBox2);
    // Back keeps its place while Next is hidden.
    QSizePolicy okPolicy = pOK->sizePolicy();
    okPolicy.setRetainSizeWhenHidden(true);
    pOK->setSizePolicy(okPolicy);
    buttons->addWidget(lStep);
    buttons->addWidget(Edit1);
    buttons->addStretch(1);
    buttons->addWidget(pCancel);
    buttons->addWidget(pOK);
    g2->addWidget(Memo1, 1);
    g2->addWidget(lEntryHint);
    g2->addLayout(buttons);
    layout->addWidget(GroupBox2, 1);
    // Keeps the controls at the top while the procedure is hidden.
    layout->addStretch(0);
    GroupBox2->hide();
    follow_ = new QTimer(this);
    follow_->setInterval(kFollowMs);
    connect(follow_, &QTimer::timeout, this, [this] { followMeasurement(); });
    connect(pStartCal, &QPushButton::clicked, this, [this] { pStartCalClick(); });
    connect(pOK, &QPushButton::clicked, this, [this] { bOkClick(); });
    connect(pCancel, &QPushButton::clicked, this, [this] { bCancelClick(); });
    // Connected after Edit1 received its "---", so that first text does not run Edit1Change.
    connect(Edit1, &QLineEdit::textChanged, this, [this] { Edit1Change(); });
}

// The timer is a child object and still exists here, because QWidget deletes its children only
// after this body has run.
TSetLevel::~TSetLevel() {
    // Closing the page at any step ends a measurement under way.
    FreeBuffers();
}

// Fills the page from the global settings and marks it as unchanged. Running it again discards a
// calibrated reference that StoreCalibration has not yet written.
void TSetLevel::ApplyTexts() {
    entryValid_ = false;
    reference_ = GlobalSettings().Anzeige.RefDB;
    cbUseRef->setChecked(GlobalSettings().Anzeige.UseRefDB);
    setupSaved_ = true;
    // The qualified name is the program-wide flag; the line above sets the page's own. The two are
    // changed together here and in finishMeasurement.
    quorvel::SetupSaved = true;
    QFont top = pTop->font();
    top.setPointSize(14);
    pTop->setFont(top);
    pTop->setText(AudioText(67, "Setup") + " -> " + AudioText(716, "Level calibration"));
    cbUseRef->setText(AudioText(996, "Use the reference"));
    LTMaxlevel->setText(AudioText(997, "Full scale") + ": ");
    GroupBox1->setTitle(AudioText(186, "Reference"));
    pStartCal->setText(AudioText(998, "Start calibration"));
    GroupBox2->setTitle(AudioText(716, "Level calibration"));
    pCancel->setText(AudioText(1000, "Back"));
    cbUseKalibrator->setText(AudioText(1169, "Calibrator"));
    showReference(4);
    lStep->setText("1/7");
    QFont big = pOK->font();
    big.setPointSize(15);
    for (QWidget* w : {static_cast<QWidget*>(pOK), static_cast<QWidget*>(pCancel),
                       static_cast<QWidget*>(pStartCal), static_cast<QWidget*>(Edit1)})
        w->setFont(big);
    ApplySchemeColors(*this, true);
}

void TSetLevel::showReference(int precision) {
    lMaxLevel->setText(dB(reference_, precision));
}

// Until this runs, a new reference exists only in the page. Without a calibration it writes back
// the value that ApplyTexts read.
void TSetLevel::StoreCalibration() {
    GlobalSettings().Anzeige.RefDB = reference_;
    GlobalSettings().Anzeige.UseRefDB = cbUseRef->isChecked();
}

// Stops the polling before the measurement goes away. It may be called at any time and repeatedly,
// since stopping an idle timer and resetting an empty pointer do nothing.
void TSetLevel::FreeBuffers() {
    follow_->stop();
    measurement_.reset();
}

// The page does not touch the generator itself; it posts a command to the main window, which has
// to carry it out.
void TSetLevel::mute(bool on) {
    platform::PostMessage(context_.mainWindow, platform::WM_GENERATORCMD,
                          on ? kGeneratorMute : kGeneratorUnmute, 0);
}

void TSetLevel::setMemo(const QStringList& lines) {
    Memo1->setPlainText(lines.join('\n'));
}

void TSetLevel::pStartCalClick() {
    step_ = 0;
    RunStep(0);
}

void TSetLevel::bOkClick() {
    if (Measuring()) return;
    // The calibrator choice is read again at each click, so the step order follows the box as it
    // is now ticked.
    step_ = NextCalibrationStep(step_, cbUseKalibrator->isChecked());
    // Step 6 is the last, shown as "7/7"; going beyond it closes the procedure and leaves the
    // reference in the page.
    if (step_ > 6) {
        GroupBox2->hide();
        return;
    }
    RunStep(step_);
}

void TSetLevel::bCancelClick() {
    // A measurement under way ends first.
    FreeBuffers();
    const std::int32_t previous = PreviousCalibrationStep(step_, cbUseKalibrator->isChecked());
    // A negative result means there is no step before this one, so Back closes the procedure.
    if (previous < 0) {
        GroupBox2->hide();
        return;
    }
    step_ = previous;
    RunStep(step_);
}

// Text that cannot be read leaves the former number in enteredLevel_, so enteredLevel_ counts only
// while entryValid_ is true. Next appears only when the text is a number and that number is also
// acceptable.
void TSetLevel::Edit1Change() {
    const auto level = ParseCalibrationLevel(Edit1->text().toStdString());
    entryValid_ = level.has_value();
    if (level) enteredLevel_ = *level;
    pOK->setVisible(entryValid_ && CalibrationLevelAcceptable(enteredLevel_));
    showEntryHint();
}

// Says why the entry cannot be taken while the page waits for it.
void TSetLevel::showEntryHint() {
    const QString text = Edit1->text();
    // The form's "---" stands for no entry yet.
    const CalibrationEntryProblem problem = text.trimmed() == "---"
                                                ? CalibrationEntryProblem::Empty
                                                : CalibrationEntryCheck(text.toStdString());
    QString hint;
    switch (problem) {
    case CalibrationEntryProblem::Empty:
        hint = AudioText(718, "Enter the level in dB.");
        break;
    case CalibrationEntryProblem::NotANumber:
        hint =
            AudioText(729, "This is not a number. Enter the level in dB, for example 94 or 94.5.");
        break;
    case CalibrationEntryProblem::OutOfRange:
        hint = AudioText(730, "The level must be above 50 dB and below 120 dB.");
        break;
    case CalibrationEntryProblem::None:
        break;
    }
    lEntryHint->setText(hint);
    // An empty hint hides the label. Step 5 disables the entry, which also keeps the hint away
    // once the level has been taken.
    lEntryHint->setVisible(step_ == 4 && Edit1->isEnabled() && !hint.isEmpty());
}

// Callers must set step_ to the same step first, because showEntryHint tests step_ and not this
// argument. The label counts from one, so step 4 shows "5/7".
void TSetLevel::RunStep(std::int32_t step) {
    try {
        const bool calibrator = cbUseKalibrator->isChecked();
        lStep->setText(QString::number(step + 1) + "/7");
        lEntryHint->hide();
        switch (step) {
        case 0:
            GroupBox2->show();
            setMemo({AudioText(717)});
            pOK->setText(AudioText(999, "Next"));
            pOK->show();
            Edit1->setEnabled(false);
            Edit1->hide();
            break;
        case 1:
            setMemo({AudioText(719)});
            break;
        case 2:
            mute(true);
            setMemo({AudioText(720), AudioText(721), AudioText(1003)});
            pOK->show();
            break;
        case 3:
            // Appended instead of set, so the instructions already in the memo stay readable.
            Memo1->appendPlainText(AudioText(722));
            Memo1->appendPlainText(AudioText(723));
            // The callback is optional; without it the generator is still unmuted.
            if (context_.referenceTone) context_.referenceTone();
            mute(false);
            Edit1->setEnabled(false);
            Edit1->hide();
            break;
        case 4:
            Edit1->show();
            // Must come before showEntryHint below, which shows nothing while the entry is
            // disabled.
            Edit1->setEnabled(true);
            if (calibrator) setMemo({AudioText(1170), AudioText(1171)});
            Edit1->setFocus();
            // Typing replaces what the entry holds (the form's "---", or the level entered
            // before a step back).
            Edit1->selectAll();
            mute(true);
            pOK->setVisible(entryValid_ && CalibrationLevelAcceptable(enteredLevel_));
            showEntryHint();
            break;
        case 5:
            Edit1->setEnabled(false);
            // A provisional value: finishMeasurement replaces it only after a completed
            // measurement with a mean RMS above zero.
            reference_ = enteredLevel_;
            if (calibrator)
                setMemo({AudioText(1170), AudioText(1171)});
            else
                setMemo({AudioText(724), AudioText(721), AudioText(725)});
            pOK->setText(AudioText(999, "Next"));
            // The text asks to keep the reference tone as it is: it plays again, and the
            // measurement of the next step starts on the steady tone, past its fade-in.
            mute(calibrator);
            break;
        case 6:
            Memo1->clear();
            pOK->setText(AudioText(403, "Done"));
            if (calibrator) {
                setMemo({AudioText(1172), AudioText(1173), " ", " ", "0/80"});
            } else {
                setMemo({AudioText(724), AudioText(721), AudioText(725), " ", "0/80"});
                mute(false);
            }
            // Next stays disabled until finishMeasurement enables it again, whatever the outcome.
            pOK->setEnabled(false);
            measurement_ = std::make_unique<TLevelMeasurement>(context_.blockTimeout);
            follow_->start();
            break;
        default:
            break;
        }
    } catch (...) {
        // Exceptions end here instead of passing into Qt's event handling. step_ has already moved
        // on by then, and the widgets keep whatever was set before the failure.
        ReportError("Setting dB Ref");
    }
}

// Runs on each timer tick. A progress of 37 turns the fifth memo line into "37/80"; the counter is
// written before the finish check, so the closing message is appended below the last count.
void TSetLevel::followMeasurement() {
    if (!measurement_) return;
    QStringList lines = Memo1->toPlainText().split('\n');
    if (lines.size() > 4) {
        lines[4] = QString::number(measurement_->Progress()) + "/80";
        Memo1->setPlainText(lines.join('\n'));
    }
    if (measurement_->Finished()) finishMeasurement();
}

void TSetLevel::finishMeasurement() {
    follow_->stop();
    // Copied before the reset, since the measurement object is gone after the next line.
    const CalibrationResult r = measurement_->Result();
    measurement_.reset();
    mute(true);
    pOK->setEnabled(true);
    // Only a timeout is explained to the user; other incomplete results end silently, and the
    // reference keeps the value from step 5.
    if (r.status != CalibrationResult::Status::Done) {
        if (r.status == CalibrationResult::Status::TimedOut)
            Memo1->appendPlainText(
                AudioText(712, "No audio arrived: the measurement was stopped."));
        return;
    }
    if (r.meanRms <= 0) return; // silence: the reference stays the entered level
    reference_ = CalibrationReference(enteredLevel_, r.meanRms);
    showReference(5);
    setupSaved_ = false;
    quorvel::SetupSaved = false;
    // The crest factor only selects the closing message: a signal that does not look like a sine
    // is reported with its value, but the new reference is kept.
    if (CalibrationCrestIsSine(r.crest))
        Memo1->appendPlainText(AudioText(726));
    else
        Memo1->appendPlainText(AudioText(727) + QString::fromStdString(platform::FloatToStrF(
                                                    r.crest, platform::FloatFormat::Number, 4, 2)));
}

// Returns a page that is already filled. The hosted variant below leaves that to Start.
std::unique_ptr<TSetLevel> CreateLevelCalibrationPage(LevelPageContext context, QWidget* parent) {
    auto page = std::make_unique<TSetLevel>(std::move(context), parent);
    page->ApplyTexts();
    return page;
}

namespace {

// Adapts the page to the main window's page interface. The inner page is a Qt child of this host,
// so page_ is not deleted here.
class LevelPageHost final : public TSettingsPage {
public:
    LevelPageHost(LevelPageContext context, QWidget* parent) : TSettingsPage(parent) {
        page_ = new TSetLevel(std::move(context), this);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(page_);
    }
    void Start() override { page_->ApplyTexts(); }
    void Apply() override { page_->StoreCalibration(); }
    // Ends a running measurement but stores nothing; only Apply does that.
    void Finish() override { page_->FreeBuffers(); }

private:
    TSetLevel* page_;
};

} // namespace

// The lambda holds its own copy of the context and hands a further copy to each page, so the
// factory can be called more than once.
SettingsPageFactory LevelCalibrationPageFactory(LevelPageContext context) {
    return [context](QWidget* parent) -> std::unique_ptr<TSettingsPage> {
        return std::make_unique<LevelPageHost>(context, parent);
    };
}

} // namespace quorvel
