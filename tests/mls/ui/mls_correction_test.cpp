// The complex correction the user's way, on the virtual card: a response is measured, saved as a
// correction from the file menu through the save dialog, chosen in the signal's set-up dialog
// through the program's file-open dialog (which lists it), used, and the next measurement of the
// same device is the correction applied to the signal it was made from: one peak at the pre-roll,
// sample 200. A correction made for another length is refused with a message, neither applied
// nor named in the caption.

#include "../mls_rig.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/message_box.h"
#include "mls/ir_display.h"
#include "mls/signal_settings.h"
#include "mls/ui/mls_window.h"
#include "mls/ui/mls_window_support.h"
#include "platform/ini.h"
#include "support/temp_dir.h"
#include "toolbars/ui/tb_toolbar.h"
#include "traces/ui/file_open_dialog.h"
#include "traces/ui/trace_ui_hooks.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>

// Named apart, as the test programs compile several files together.
namespace quorvel::test::mls_correction {
namespace {

constexpr int kRate = 48000;
constexpr int kDelay = 144; // 3 ms of the device at 48 kHz

// Runs `act` on the first modal window of class T (with the object name, when given) that shows
// within a minute; polled from the event loop, so it runs inside the call that opened the window.
// A window that `act` leaves open is closed, so that a failed step ends the call.
template <class T>
class WhenModal {
public:
    explicit WhenModal(std::function<void(T&)> act, QString name = {})
        : act_(std::move(act)), name_(std::move(name)),
          deadline_(std::chrono::steady_clock::now() + std::chrono::minutes(1)) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }
    bool ran = false;

private:
    void poll() {
        QPointer<T> w = qobject_cast<T*>(QApplication::activeModalWidget());
        if (w && !name_.isEmpty() && w->objectName() != name_) w = nullptr;
        if (!w) {
            if (std::chrono::steady_clock::now() > deadline_) timer_.stop();
            return;
        }
        timer_.stop();
        ran = true;
        act_(*w);
        if (w && w->isVisible()) w->reject();
    }

    std::function<void(T&)> act_;
    QString name_;
    std::chrono::steady_clock::time_point deadline_;
    QTimer timer_;
};

// A menu item of the window by its name or caption (null when there is none).
TTBCustomItem* findItem(TTBCustomItem& parent, const std::string& key) {
    for (int i = 0; i < parent.Count(); ++i) {
        TTBCustomItem* child = parent.Items(i);
        if (child->Name() == key || child->Caption() == key) return child;
        if (TTBCustomItem* found = findItem(*child, key)) return found;
    }
    return nullptr;
}

struct Signal {
    std::int32_t type;
    const char* dialog; // the set-up dialog's class
    const char* ok;     // its OK button
    std::int32_t n;     // samples of the response
    const char* file;
};
constexpr Signal kSweep{kMeasureSweep, "TfSetSweep", "bOK", 32768, "sweep.qld"};
constexpr Signal kWhite{kMeasureWhiteMls, "TsetMlsWhite", "BitBtn1", 16384, "white.qld"};

class MlsCorrection : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GT(LoadLanguageFile(std::string(QUORVEL_SOURCE_DIR) + "/lang/English.qllf"), 0);
        platform::IniFile ini(settings());
        ini.WriteInteger("MLSWhite", "Length", kWhite.n);
        ini.WriteInteger("Sweep", "Size", kSweep.n / 2);
        std::filesystem::create_directories(dir / "cal");
        GlobalSettings().Dateien.LastCalDir = (dir / "cal").string();
        GlobalSettings().Messung.Art = kMeasureWhiteMls;
        IRDisplay().Reset();
        InstallTraceUiHooks({});
        previousBoxes_ = SetMessageBoxHandler([this](const MessageBoxRequest& r) {
            boxes.push_back(r);
            return DefaultAnswer(r);
        });
        window = openMlsWindow(rig, settings(), kRate);
    }
    void TearDown() override {
        window->LeaveModule();
        window.reset();
        RemoveTraceUiHooks();
        SetMessageBoxHandler(previousBoxes_);
    }
    std::string settings() const { return (dir / "settings.ini").string(); }
    std::string calFile(const char* name) const { return (dir / "cal" / name).string(); }

    void choose(std::int32_t type) {
        const int index = window->cbMessModus->findData(type);
        ASSERT_GE(index, 0);
        window->cbMessModus->setCurrentIndex(index);
        emit window->cbMessModus->activated(index);
    }
    void measure(std::int32_t type) {
        choose(type);
        ASSERT_TRUE(measureOnce(rig, *window, std::chrono::minutes(1)));
    }
    void click(const std::string& item) {
        TTBCustomItem* found = findItem(window->MlsMenu->Items(), item);
        ASSERT_NE(found, nullptr) << item;
        found->Click();
    }
    // File > complex correction, named in the save dialog.
    void saveCorrection(const char* name) {
        std::string folder;
        WhenModal<QFileDialog> dialog([&](QFileDialog& d) {
            folder = d.directory().absolutePath().toStdString();
            // The name typed into the dialog, and Return.
            auto* edit = d.findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(edit, nullptr);
            QTest::keyClicks(edit, QString::fromStdString(name));
            QTest::keyClick(edit, Qt::Key_Return);
        });
        click("aSaveComplex");
        ASSERT_TRUE(dialog.ran);
        EXPECT_EQ(std::filesystem::path(folder), dir / "cal");
        ASSERT_TRUE(std::filesystem::exists(calFile(name)));
    }
    // Signal > the signal's set-up: Load opens the file-open dialog; what it lists comes back,
    // `name` is chosen when listed, and the dialog's "use" box is read before OK.
    std::vector<std::string> chooseCorrection(const Signal& s, const char* name, bool& use) {
        std::vector<std::string> listed;
        WhenModal<QDialog> setup(
            [&](QDialog& d) {
                WhenModal<TDravZORload> open([&](TDravZORload& o) {
                    listed = o.ListedFiles();
                    const QList<QListWidgetItem*> rows =
                        o.fileList->findItems(QString::fromLatin1(name), Qt::MatchExactly);
                    if (rows.isEmpty()) return;
                    const QRect row = o.fileList->visualItemRect(rows.front());
                    QTest::mouseClick(o.fileList->viewport(), Qt::LeftButton, {}, row.center());
                    o.bbOK->click();
                });
                QTest::mouseClick(d.findChild<QPushButton*>("BitBtn3"), Qt::LeftButton);
                EXPECT_TRUE(open.ran);
                auto* box = d.findChild<QCheckBox*>("CheckBox1");
                use = box->isEnabled() && box->isChecked();
                QTest::mouseClick(d.findChild<QPushButton*>(s.ok), Qt::LeftButton);
            },
            QString::fromLatin1(s.dialog));
        std::string caption;
        MeasurementModeName(s.type, caption);
        click(caption + "...");
        EXPECT_TRUE(setup.ran);
        return listed;
    }

    TempDir dir;
    // At real time, as the sweep restarts with every period.
    MlsRig rig{kRate, pureDelay(3.0), 1.0};
    std::unique_ptr<TMLS> window;
    std::vector<MessageBoxRequest> boxes;

private:
    MessageBoxHandler previousBoxes_;
};

TEST_F(MlsCorrection, ASavedCorrectionUsedForTheNextMeasurementLeavesOnePeakAtThePreRoll) {
    for (const Signal& s : {kSweep, kWhite}) {
        SCOPED_TRACE(s.dialog);
        measure(s.type);
        ASSERT_EQ(window->MainDisplay().PeakIndex(), 200 + kDelay);
        saveCorrection(s.file);

        bool use = false;
        EXPECT_EQ(chooseCorrection(s, s.file, use), std::vector<std::string>{s.file});
        EXPECT_TRUE(use);
        EXPECT_TRUE(boxes.empty());

        measure(s.type);
        EXPECT_NE(window->MainDisplay().GetHeader().Name.Get().find(s.file), std::string::npos)
            << window->MainDisplay().GetHeader().Name.Get();
        const std::vector<double> y = window->MainDisplay().Samples();
        ASSERT_EQ(y.size(), std::size_t(s.n));
        EXPECT_EQ(window->MainDisplay().PeakIndex(), 200);
        // One peak: every other sample stays below a hundredth of it.
        double rest = 0.0;
        for (std::size_t k = 0; k < y.size(); ++k)
            if (k != 200) rest = std::max(rest, std::abs(y[k]));
        EXPECT_LT(rest, 0.01 * std::abs(y[200]));
        EXPECT_TRUE(boxes.empty());
    }
}

// A correction made for sweeps of 32768 samples, named by hand for sweeps of 65536: the dialog
// does not list it, and the measurement refuses it with a message, measures uncorrected and does
// not name it.
TEST_F(MlsCorrection, ACorrectionOfAnotherLengthIsRefusedWithAMessage) {
    measure(kSweep.type);
    saveCorrection(kSweep.file);
    {
        platform::IniFile ini(settings());
        ini.WriteInteger("Sweep", "Size", kSweep.n);
        ini.WriteInteger("Sweep", "CFS", 2 * kSweep.n);
        ini.WriteString("Sweep", "MCF", calFile(kSweep.file));
        ini.WriteBool("Sweep", "UseCC", true);
    }
    SweepMess().Load(settings());
    bool use = false;
    EXPECT_TRUE(chooseCorrection(kSweep, kSweep.file, use).empty());

    measure(kSweep.type);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, LanguageText(3010) + "\r" + calFile(kSweep.file));
    EXPECT_EQ(boxes[0].caption, LanguageText(734));
    EXPECT_EQ(window->MainDisplay().GetHeader().Name.Get().find(kSweep.file), std::string::npos);
    EXPECT_EQ(window->MainDisplay().Samples().size(), std::size_t(2 * kSweep.n));
    EXPECT_EQ(window->MainDisplay().PeakIndex(), 200 + kDelay);
}

} // namespace
} // namespace quorvel::test::mls_correction
