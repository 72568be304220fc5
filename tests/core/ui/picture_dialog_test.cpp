// The picture save dialog: it starts in the stored folder with the stored type (the first type
// when the stored one is not offered), and only a chosen file changes what is stored.
#include "core/global_settings.h"
#include "core/hot_keys.h"
#include "core/ui/picture_dialog.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTimer>

namespace quorvel {
namespace {

// Answers the dialog once it is up: `act` gets it.
void whenUp(std::function<void(QFileDialog&)> act) {
    // A zero timer fires only when an event loop runs, here the modal dialog's own, so this must
    // be called before RunPictureSaveDialog. Called after it, `act` would come too late, since
    // that call returns only once the dialog has closed.
    QTimer::singleShot(0, [act = std::move(act)] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        act(*dialog);
    });
}

// Keeps a copy of the whole settings and writes it back at the end, so a test may change them
// without affecting the next one.
class PictureDialogTest : public ::testing::Test {
protected:
    PictureDialogTest() : saved_(GlobalSettings()) {}
    ~PictureDialogTest() override { GlobalSettings() = saved_; }
    test::TempDir dir;

private:
    TGlobalSettings saved_;
};

TEST_F(PictureDialogTest, AStoredTypeBeyondTheListStartsWithTheFirstAndCancelKeepsTheSettings) {
    const int count = static_cast<int>(PictureEncoderList().size());
    ASSERT_GE(count, 3);
    GlobalSettings().Save.PicType = count; // one beyond the last
    GlobalSettings().Laden.Bild = dir.path().string();
    QString startFolder;
    QString startFilter;
    // Starts as true so that the check for false below passes only if the callback ran and found
    // the hot keys off.
    bool hotKeysDuring = true;
    whenUp([&](QFileDialog& d) {
        startFolder = d.directory().absolutePath();
        startFilter = d.selectedNameFilter();
        hotKeysDuring = HotKeysEnabled;
        d.reject();
    });
    EXPECT_FALSE(RunPictureSaveDialog(nullptr).has_value());
    EXPECT_EQ(startFolder.toStdString(), dir.path().string());
    EXPECT_TRUE(
        startFilter.startsWith(QString::fromStdString(PictureEncoderList()[0].description)));
    EXPECT_FALSE(hotKeysDuring);
    EXPECT_TRUE(HotKeysEnabled);
    EXPECT_EQ(GlobalSettings().Save.PicType, count) << "cancel changes nothing";
    EXPECT_EQ(GlobalSettings().Laden.Bild, dir.path().string());
    // Filter numbers count from 1 while stored types count from 0: the stored `count` is out of
    // range and gives filter 1, the first type.
    EXPECT_EQ(StoredPictureFilter(count), 1);
}

TEST_F(PictureDialogTest, AChosenFileKeepsItsFolderAndType) {
    const std::vector<PictureEncoderEntry> encoders = PictureEncoderList();
    GlobalSettings().Save.PicType = 0;
    GlobalSettings().Laden.Bild = dir.path().string();
    const std::filesystem::path other = dir.path() / "pictures";
    std::filesystem::create_directories(other);
    whenUp([&](QFileDialog& d) {
        d.selectNameFilter(d.nameFilters()[1]);
        // Selecting a filter from code does not emit this signal, which Qt sends for a user's
        // pick, so the test emits it itself before checking the suffix.
        emit d.filterSelected(d.nameFilters()[1]);
        EXPECT_EQ(d.defaultSuffix().toStdString(), encoders[1].extension);
        d.selectFile(QString::fromStdString((other / "graph").string()));
        // QFileDialog declares accept() as protected, so it is invoked by name as a slot.
        QMetaObject::invokeMethod(&d, "accept");
    });
    const std::optional<PictureChoice> choice = RunPictureSaveDialog(nullptr);
    ASSERT_TRUE(choice.has_value());
    // The second type, encoders[1], is filter 2 in the result but 1 in the settings.
    EXPECT_EQ(choice->filterIndex, 2);
    EXPECT_EQ(GlobalSettings().Save.PicType, 1);
    EXPECT_EQ(GlobalSettings().Laden.Bild, other.string());
}

} // namespace
} // namespace quorvel
