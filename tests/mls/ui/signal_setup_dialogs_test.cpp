// The set-up dialogs of the measurement signals offscreen: filled from their objects, the
// correction box following the chosen length, and OK writing the choices back.

#include "core/colour_scheme.h"
#include "mls/ui/signal_setup_dialogs.h"
#include "support/temp_dir.h"
#include "support/ui/list_colours.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>

#include <functional>
#include <memory>

namespace quorvel::test {
namespace {

// Answers the correction-file dialog with `file` while alive.
class PickerStub {
public:
    explicit PickerStub(std::string file) : saved_(SignalSetupFilePicker()) {
        SignalSetupFilePicker() = [file, this](const std::string&, std::int32_t rate,
                                               std::int32_t length) {
            asked.push_back({rate, length});
            return std::optional<std::string>(file);
        };
    }
    ~PickerStub() { SignalSetupFilePicker() = saved_; }
    std::vector<std::pair<std::int32_t, std::int32_t>> asked;

private:
    CorrectionFilePicker saved_;
};

TEST(SignalSetup, SweepDialogLimitsAndWritesBack) {
    TSweepMess s;
    TfSetSweep dialog;
    dialog.Prepare(s, 44100);
    EXPECT_EQ(dialog.seHigh->maximum(), 22048);
    EXPECT_EQ(dialog.seLow->value(), 40);
    EXPECT_EQ(dialog.seHigh->value(), 20000);
    EXPECT_EQ(dialog.cbSize->currentIndex(), 2); // total 131072 = 2^17
    EXPECT_EQ(dialog.cbAV->currentIndex(), 0);
    EXPECT_FALSE(dialog.CheckBox1->isEnabled());
    dialog.seLow->setValue(100);
    dialog.cbSize->setCurrentIndex(4);
    dialog.cbAV->setCurrentIndex(3);
    dialog.cbSTIFilter->setCurrentIndex(2);
    dialog.cbShort->setChecked(true);
    dialog.WriteTo(s);
    EXPECT_EQ(s.Low(), 100.0);
    EXPECT_EQ(s.TotalLength(), 524288);
    EXPECT_EQ(s.Size(), 262144);
    EXPECT_EQ(s.Averages(), 8);
    EXPECT_EQ(s.STIFilter(), 2);
    EXPECT_TRUE(s.Short());
    EXPECT_EQ(s.SweepLength(), 1536);
}

TEST(SignalSetup, CorrectionBoxFollowsTheLengthItWasMadeFor) {
    TempDir dir;
    const std::string file = (dir / "corr.qld").string();
    writeFile(dir / "corr.qld", "x");
    PickerStub picker(file);
    TMLSWhite white;
    TsetMlsWhite dialog(48000);
    dialog.ReadFrom(white);
    EXPECT_EQ(dialog.cbSize->currentIndex(), 2); // 16384
    EXPECT_FALSE(dialog.CheckBox1->isEnabled());
    dialog.BitBtn3->click();
    ASSERT_EQ(picker.asked.size(), 1u);
    EXPECT_EQ(picker.asked[0], (std::pair<std::int32_t, std::int32_t>{48000, 8192}));
    EXPECT_TRUE(dialog.CheckBox1->isEnabled());
    EXPECT_TRUE(dialog.CheckBox1->isChecked());
    dialog.cbSize->setCurrentIndex(3);
    EXPECT_FALSE(dialog.CheckBox1->isEnabled());
    EXPECT_FALSE(dialog.CheckBox1->isChecked());
    dialog.cbSize->setCurrentIndex(2);
    EXPECT_TRUE(dialog.CheckBox1->isChecked());
    dialog.cbWiederholung->setCurrentIndex(5);
    dialog.WriteTo(white);
    EXPECT_EQ(white.Length(), 16384);
    EXPECT_EQ(white.CFS(), 16384);
    EXPECT_EQ(white.Averages(), 32);
    EXPECT_TRUE(white.CorrOn());
    EXPECT_EQ(white.GetCFile(), file);
}

// The "use" box of a correction made for another length is disabled, and looks it on the
// scheme's colours: its words are not drawn in the text colour the enabled box uses.
TEST(SignalSetup, TheUseBoxOfACorrectionThatDoesNotFitLooksDisabled) {
    TempDir dir;
    const std::string file = (dir / "corr.qld").string();
    writeFile(dir / "corr.qld", "x");
    PickerStub picker(file);
    TZORGUI scheme((dir / "ZORSettings140.ini").string());
    scheme.LoadDefaults();
    scheme.SetUseSkin(true);
    // The scheme is the program's for this test.
    struct Kept {
        TZORGUI* gui = ZORGUI;
        ~Kept() { ZORGUI = gui; }
    } kept;
    ZORGUI = &scheme;
    TsetMlsWhite dialog(48000);
    dialog.show();
    dialog.BitBtn3->click(); // the correction, made for the chosen length
    // The share of the box's words in the colour the enabled box writes them in.
    const auto inTextColour = [&] {
        QCheckBox& box = *dialog.CheckBox1;
        QStyleOptionButton option;
        option.initFrom(&box);
        option.text = box.text();
        const QRect words = box.style()->subElementRect(QStyle::SE_CheckBoxContents, &option, &box);
        return ColourShare(box.grab(words).toImage(),
                           box.palette().color(QPalette::Active, QPalette::WindowText), 60);
    };
    ASSERT_TRUE(dialog.CheckBox1->isEnabled());
    EXPECT_GT(inTextColour(), 0.0);
    dialog.cbSize->setCurrentIndex(3); // another length
    ASSERT_FALSE(dialog.CheckBox1->isEnabled());
    EXPECT_EQ(inTextColour(), 0.0);
}

TEST(SignalSetup, ShowSetupWritesOnlyOnOk) {
    for (const bool ok : {false, true}) {
        TMIR mir;
        QTimer::singleShot(0, [ok] {
            auto* d = qobject_cast<TSetMIR*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            d->cbInfo1->setCurrentIndex(0);
            d->cbInfo2->setCurrentIndex(2);
            d->cbSync->setChecked(false);
            (ok ? d->BitBtn1 : d->BitBtn2)->click();
        });
        EXPECT_EQ(ShowSetup(mir, 48000, nullptr), ok ? 1 : 2);
        EXPECT_EQ(mir.Length(), ok ? 4096 : 16384);
        EXPECT_EQ(mir.WinID(), ok ? 2 : 5);
        EXPECT_EQ(mir.Sync(), !ok);
    }
}

// The correction box of every set-up dialog follows the length its file was made for, and keeps
// the user's last choice for when that length comes back; the pink dialog greys the file's name
// with its box. Each row is a step the user takes and what the dialog then shows.
TEST(SignalSetup, EveryCorrectionBoxFollowsItsFilesLength) {
    enum class Step { Opened, FilePicked, OtherLength, FileLength, BoxClicked };
    struct Row {
        Step step;
        bool enabled, checked;
    };
    const Row steps[] = {
        {Step::Opened, false, false},      {Step::FilePicked, true, true},
        {Step::OtherLength, false, false}, {Step::FileLength, true, true},
        {Step::BoxClicked, true, false},   {Step::OtherLength, false, false},
        {Step::FileLength, true, false},   {Step::BoxClicked, true, true},
    };
    struct Dialog {
        const char* name;
        std::function<std::unique_ptr<QDialog>()> make;
    };
    TempDir dir;
    const std::string file = (dir / "corr.qld").string();
    writeFile(dir / "corr.qld", "x");
    PickerStub picker(file);
    const Dialog dialogs[] = {
        {"white",
         [] {
             auto d = std::make_unique<TsetMlsWhite>(48000);
             d->ReadFrom(TMLSWhite());
             return std::unique_ptr<QDialog>(std::move(d));
         }},
        {"pink",
         [] {
             auto d = std::make_unique<TSetMLSPink>(48000);
             d->ReadFrom(TmlsPink());
             return std::unique_ptr<QDialog>(std::move(d));
         }},
        {"MIR",
         [] {
             auto d = std::make_unique<TSetMIR>(48000);
             d->ReadFrom(TMIR());
             return std::unique_ptr<QDialog>(std::move(d));
         }},
        {"sweep",
         [] {
             auto d = std::make_unique<TfSetSweep>();
             d->Prepare(TSweepMess(), 48000);
             return std::unique_ptr<QDialog>(std::move(d));
         }},
    };
    for (const Dialog& entry : dialogs) {
        SCOPED_TRACE(entry.name);
        const std::unique_ptr<QDialog> dialog = entry.make();
        // The controls by the names the dialogs give them.
        auto* size = dialog->findChild<QComboBox*>(QStringLiteral("cbSize"));
        if (!size) size = dialog->findChild<QComboBox*>(QStringLiteral("cbInfo1"));
        auto* box = dialog->findChild<QCheckBox*>(QStringLiteral("CheckBox1"));
        auto* name = dialog->findChild<QLabel*>(QStringLiteral("Panel1"));
        auto* pick = dialog->findChild<QPushButton*>(QStringLiteral("BitBtn3"));
        ASSERT_TRUE(size && box && name && pick);
        const bool pink = std::string(entry.name) == "pink";
        int fileLength = -1;
        for (const Row& row : steps) {
            switch (row.step) {
            case Step::Opened:
                break;
            case Step::FilePicked:
                pick->click();
                fileLength = size->currentIndex();
                break;
            case Step::OtherLength:
                size->setCurrentIndex(fileLength == 0 ? 1 : 0);
                break;
            case Step::FileLength:
                size->setCurrentIndex(fileLength);
                break;
            case Step::BoxClicked:
                box->click();
                break;
            }
            const std::string at = "step " + std::to_string(static_cast<int>(row.step));
            EXPECT_EQ(box->isEnabled(), row.enabled) << at;
            EXPECT_EQ(box->isChecked(), row.checked) << at;
            // The pink dialog's file name goes with its box; the others' stays readable.
            EXPECT_EQ(name->isEnabled(), pink ? row.enabled : true) << at;
        }
    }
}

} // namespace
} // namespace quorvel::test
