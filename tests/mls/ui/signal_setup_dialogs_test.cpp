// The set-up dialogs of the measurement signals offscreen: filled from their objects, the
// correction box following the chosen length, and OK writing the choices back.

#include "mls/ui/signal_setup_dialogs.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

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

} // namespace
} // namespace quorvel::test
