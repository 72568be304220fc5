// The program's file-open dialog.

#include "traces/ui/file_open_dialog.h"

#include "core/hot_keys.h"
#include "core/language_texts.h"
#include "core/program_constants.h"
#include "core/ui/help_window.h"
#include "core/ui/small_dialogs.h"
#include "platform/paths.h"
#include "traces/project_files.h"

#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QVBoxLayout>

#include <filesystem>

namespace quorvel {

namespace {

// Lets the user pick one measurement file in a modal window. The places list, the sub-folder list,
// the filter box and the kind test all lead to DLBClick, which lists the files of folder_ again; a
// selection there leads to FileListBox1Change, which fills the memo and decides whether OK is
// enabled. A caller sets filter, folder, kind and perhaps a file name, runs Execute, then reads
// GetSelectedFile and Header. filling_ mutes the signals the dialog's own refills raise.
QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// The documents folder, or the home folder where there is none: the dialog always shows a folder.
std::string documentsFolder() {
    const std::string docs =
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
    return !docs.empty() && platform::DirectoryExists(docs) ? docs : platform::HomeDir();
}

} // namespace

TDravZORload::TDravZORload(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("DravZORload"));
    SetHelpContext(this, 5210);
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                   Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);
    setWindowTitle(q(LanguageText(298)));
    // Hot keys stay off for the whole life of the object, not just while the window is shown; the
    // destructor turns them on again.
    HotKeysEnabled = false;

    FilterComboBox1 = new QComboBox(this);
    DriveComboBox1 = new QComboBox(this);
    FolderLabel = new QLabel(this);
    FolderLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    DLB = new QListWidget(this);
    fileList = new QListWidget(this);
    fileList->setObjectName(QStringLiteral("fileList"));
    Memo1 = new QPlainTextEdit(this);
    Memo1->setReadOnly(true);
    StatusBar1 = new QLabel(this);
    StatusBar1->setAlignment(Qt::AlignCenter);
    StatusBar1->setFrameShape(QFrame::StyledPanel);
    Panel1 = new QPushButton(q(LanguageText(571)), this);
    Panel2 = new QPushButton(q(LanguageText(707)), this);
    bbOK = new QPushButton(q(LanguageText(830)), this);
    bbOK->setDefault(true);
    bbCancel = new QPushButton(q(LanguageText(408)), this);

    auto* left = new QVBoxLayout;
    left->addWidget(DriveComboBox1);
    left->addWidget(FolderLabel);
    left->addWidget(DLB, 1);
    auto* jumps = new QHBoxLayout;
    jumps->addWidget(Panel1);
    jumps->addWidget(Panel2);
    left->addLayout(jumps);
    auto* right = new QVBoxLayout;
    right->addWidget(FilterComboBox1);
    right->addWidget(fileList, 2);
    right->addWidget(Memo1, 1);
    auto* top = new QHBoxLayout;
    top->addLayout(left, 1);
    top->addLayout(right, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bbOK);
    buttons->addWidget(bbCancel);
    auto* all = new QVBoxLayout(this);
    all->addLayout(top, 1);
    all->addLayout(buttons);
    all->addWidget(StatusBar1);
    resize(760, 480);
    ApplySchemeColors(*this, false);
    for (QWidget* w : {static_cast<QWidget*>(DLB), static_cast<QWidget*>(fileList),
                       static_cast<QWidget*>(FilterComboBox1),
                       static_cast<QWidget*>(DriveComboBox1), static_cast<QWidget*>(Memo1)})
        ApplySchemeColors(*w, true);

    // These fills run before the signals are connected and while folder_ is still empty, so they
    // list no files. The first real listing comes from enterFolder at the end of the constructor,
    // when filter, kind and handlers are in place.
    fillPlaces();
    SetFilter({});
    SelectKind(0, 0, 0);
    // The signal also fires when SetFilter clears and refills the box; without the filling_ test
    // the files would be listed once for each such step.
    connect(FilterComboBox1, &QComboBox::currentIndexChanged, this, [this] {
        if (!filling_) DLBClick();
    });
    // The activated signal comes from a user's choice only, so SetFolder can move this box to the
    // matching place without entering the folder a second time.
    connect(DriveComboBox1, &QComboBox::activated, this, [this](int index) {
        enterFolder(DriveComboBox1->itemData(index).toString().toStdString());
    });
    connect(DLB, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        enterFolder(item->data(Qt::UserRole).toString().toStdString());
    });
    // A click makes the row current before it selects it: the selection is what counts.
    connect(fileList, &QListWidget::itemSelectionChanged, this, [this] {
        if (!filling_) FileListBox1Change();
    });
    // A double click may land on a file that does not fit; the state of the OK button, set by the
    // selection just before, decides whether it counts.
    connect(fileList, &QListWidget::itemDoubleClicked, this, [this] {
        if (bbOK->isEnabled()) bbOKClick();
    });
    connect(bbOK, &QPushButton::clicked, this, &TDravZORload::bbOKClick);
    connect(bbCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(Panel1, &QPushButton::clicked, this, [this] { enterFolder(documentsFolder()); });
    // Without a program project the button does nothing, and a project folder that is empty or
    // missing is turned down by SetFolder.
    connect(Panel2, &QPushButton::clicked, this, [this] {
        if (TPro* pro = ProgramProject()) enterFolder(pro->Folder());
    });
    enterFolder(documentsFolder());
}

TDravZORload::~TDravZORload() {
    // Set to true whatever the value was before the dialog, so a caller that needs hot keys off
    // must switch them off again afterwards.
    HotKeysEnabled = true;
}

void TDravZORload::fillPlaces() {
    DriveComboBox1->clear();
    // Drops empty paths, missing folders and paths already listed. Where there is no documents
    // folder, for example, documentsFolder gives the home folder, which "~" already holds, so no
    // second entry appears.
    const auto add = [this](const QString& label, const std::string& path) {
        if (path.empty() || !platform::DirectoryExists(path)) return;
        if (DriveComboBox1->findData(q(path)) >= 0) return;
        DriveComboBox1->addItem(label + QStringLiteral("  (") + q(path) + QStringLiteral(")"),
                                q(path));
    };
    add(QStringLiteral("~"), platform::HomeDir());
    add(q(LanguageText(571)), documentsFolder());
    add(QStringLiteral("Quorvel"), DataDir());
    for (auto location : {QStandardPaths::DesktopLocation, QStandardPaths::MusicLocation})
        add(QStandardPaths::displayName(location),
            QStandardPaths::writableLocation(location).toStdString());
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes())
        if (volume.isValid() && volume.isReady() && !volume.isReadOnly())
            add(volume.displayName(), volume.rootPath().toStdString());
}

void TDravZORload::fillFolders() {
    DLB->clear();
    std::error_code error;
    const std::filesystem::path here(platform::NativePath(folder_));
    // The root is its own parent, so "/" gets no ".." row, while "/home/a" gets one that leads to
    // "/home".
    if (here.has_parent_path() && here.parent_path() != here) {
        auto* up = new QListWidgetItem(QStringLiteral(".."), DLB);
        up->setData(Qt::UserRole, q(here.parent_path().string()));
    }
    std::vector<std::string> names;
    // With the error code the iterator does not throw: a folder that can't be read ends the loop,
    // and the list shows what was gathered so far. Names that begin with a dot are left out.
    for (std::filesystem::directory_iterator it(here, error), end; !error && it != end;
         it.increment(error))
        if (it->is_directory(error) && it->path().filename().string().front() != '.')
            names.push_back(it->path().filename().string());
    // The comparison goes by character code, so "Zeta" comes before "alpha".
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        // The brackets are for display only; the full path travels in the item's user data, which
        // is what the activation handler reads.
        auto* item = new QListWidgetItem(q("[" + name + "]"), DLB);
        item->setData(Qt::UserRole, q((here / name).string()));
    }
}

// Drops SetFolder's answer: a folder that vanished after it was listed leaves folder_ and the
// lists as they were.
void TDravZORload::enterFolder(const std::string& path) {
    if (!SetFolder(path)) return;
}

void TDravZORload::SetCaption(const std::string& caption) {
    setWindowTitle(q(caption));
}

void TDravZORload::SetFilter(const std::string& filter) {
    // Filling the box changes its index along the way. The flag holds those signals back, and the
    // one DLBClick at the end lists the files with the complete filters_.
    filling_ = true;
    filters_ = ParseFilter(filter);
    FilterComboBox1->clear();
    for (const FilterEntry& e : filters_)
        FilterComboBox1->addItem(q(e.description));
    FilterComboBox1->setCurrentIndex(0);
    filling_ = false;
    DLBClick();
}

void TDravZORload::SetFilterWithQLD(const std::string& filter) {
    SetFilter(FilterWithQLD(filter));
}

bool TDravZORload::SetFolder(const std::string& path) {
    if (path.empty() || !platform::DirectoryExists(path)) return false;
    // folder_ is kept without a trailing delimiter, and GetSelectedFile puts one back before the
    // name. If nothing is left of the root after the cut, "/" is restored, because an empty
    // folder_ means no folder has been set.
    folder_ = platform::ExcludeTrailingPathDelimiter(platform::NativePath(path));
    if (folder_.empty()) folder_ = "/";
    FolderLabel->setText(q(folder_));
    if (const int place = DriveComboBox1->findData(q(folder_)); place >= 0)
        DriveComboBox1->setCurrentIndex(place);
    fillFolders();
    DLBClick();
    return true;
}

void TDravZORload::SelectKind(int kind, int rate, int size) {
    // test_ is used twice, to choose the files listed and to judge the selected one, so a new kind
    // needs a fresh list.
    test_ = {kind, rate, size};
    kindText_ = KindDescription(test_);
    StatusBar1->setText(q(kindText_));
    DLBClick();
}

// Clears the memo and disables OK itself, because with filling_ set the lost selection does not
// reach FileListBox1Change. An empty folder or a filter index of -1 gives an empty list.
void TDravZORload::DLBClick() {
    filling_ = true;
    fileList->clear();
    Memo1->clear();
    const int index = FilterComboBox1->currentIndex();
    if (!folder_.empty() && index >= 0 && static_cast<std::size_t>(index) < filters_.size())
        for (const std::string& name :
             ListMeasurementFiles(folder_, filters_[static_cast<std::size_t>(index)].mask, test_))
            fileList->addItem(q(name));
    filling_ = false;
    okAllowed_ = false;
    bbOK->setEnabled(false);
}

std::vector<std::string> TDravZORload::ListedFiles() const {
    std::vector<std::string> names;
    for (int i = 0; i < fileList->count(); ++i)
        names.push_back(fileList->item(i)->text().toStdString());
    return names;
}

std::string TDravZORload::GetSelectedFile() const {
    // Goes by the selection, not the current row. With folder "/data" and the row "a.QLD" the
    // result is "/data/a.QLD".
    const QList<QListWidgetItem*> selected = fileList->selectedItems();
    if (selected.isEmpty()) return {};
    return platform::IncludeTrailingPathDelimiter(folder_) + selected.front()->text().toStdString();
}

int TDravZORload::GetFilterIndex() const {
    return FilterComboBox1->currentIndex();
}

void TDravZORload::FileListBox1Change() {
    Memo1->clear();
    okAllowed_ = false;
    const std::string path = GetSelectedFile();
    if (!path.empty()) {
        FileSelection s = DescribeSelection(path, test_, project_);
        okAllowed_ = s.okAllowed;
        // Other selections leave header_ as an earlier one set it, so Header() need not describe
        // the selected file.
        if (s.header.DataType != kDataEmpty || platform::HasFileExt(path, ".QLD"))
            header_ = s.header;
        for (const std::string& line : s.lines)
            Memo1->appendPlainText(q(line));
    }
    bbOK->setEnabled(okAllowed_);
}

void TDravZORload::bbOKClick() {
    const std::string path = GetSelectedFile();
    if (path.empty() || !platform::FileExists(path)) {
        // The file went away after it was listed.
        okAllowed_ = false;
        bbOK->setEnabled(false);
        return;
    }
    // The path is written only on acceptance, so it names the chosen file even when the selection
    // did not replace header_.
    header_.FilePath.Set(path);
    accept();
}

void TDravZORload::SetFileName(const std::string& name) {
    // Only the name is kept; the folder must be set through SetFolder for Execute to find the file
    // in its list.
    fileName_ = platform::ExtractFileName(name);
}

bool TDravZORload::Execute() {
    fileList->clearSelection();
    fileList->setCurrentRow(-1);
    // Lists the folder afresh, since files may have come or gone since the last fill. A preset
    // name must match a listed one in full; otherwise the dialog opens with nothing selected and
    // OK disabled.
    DLBClick();
    if (!fileName_.empty())
        if (const QList<QListWidgetItem*> named =
                fileList->findItems(q(fileName_), Qt::MatchExactly);
            !named.isEmpty())
            fileList->setCurrentItem(named.front());
    // The selection's information lines, and OK only for a file that fits.
    FileListBox1Change();
    // Centred on the screen.
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    const bool ok = exec() == QDialog::Accepted;
    hide();
    return ok;
}

} // namespace quorvel
