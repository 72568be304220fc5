#pragma once

// The program's own file-open dialog for measurement files (TDravZORload). It lists only the
// files of a folder whose header fits the kind of data the caller asks for, shows the
// information lines of the selected file (or a project's summary) and returns its path. Linux
// has no drive letters: the places list offers the home folder, the data folder, the standard
// document folders and the mounted volumes. Closing the window counts as Cancel.

#include "core/mess_info.h"
#include "traces/file_open_kinds.h"
#include "traces/project.h"

#include <QDialog>

#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace quorvel {

class TDravZORload : public QDialog {
    Q_OBJECT

public:
    explicit TDravZORload(QWidget* parent = nullptr);
    ~TDravZORload() override;

    void SetCaption(const std::string& caption);
    // "description|mask|..."; empty: all measurement files.
    void SetFilter(const std::string& filter);
    // An "all" entry with every mask first, then the program's files, then the filter.
    void SetFilterWithQLD(const std::string& filter);
    // False (folder unchanged) when the folder does not exist.
    bool SetFolder(const std::string& path);
    void SelectKind(int kind, int rate = 0, int size = 0);
    // The file (a name or a path; its name counts) selected when the dialog opens, when the
    // folder lists it.
    void SetFileName(const std::string& name);
    // True when closed with OK.
    bool Execute();
    // Folder + the selected name; empty when nothing is selected.
    std::string GetSelectedFile() const;
    int GetFilterIndex() const;
    const TMessInfo& Header() const { return header_; }
    const std::string& Folder() const { return folder_; }
    // The kind's description shown in the status bar.
    const std::string& KindText() const { return kindText_; }
    std::vector<std::string> ListedFiles() const;

    // Refills the list (folder, filter or kind changed).
    void DLBClick();
    // The selection changed: the memo shows the file's lines.
    void FileListBox1Change();
    void bbOKClick();

    QComboBox* FilterComboBox1 = nullptr;
    QComboBox* DriveComboBox1 = nullptr; // the places
    QListWidget* DLB = nullptr;          // the sub-folders
    QListWidget* fileList = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QLabel* StatusBar1 = nullptr;
    QLabel* FolderLabel = nullptr;
    QPushButton* Panel1 = nullptr; // documents
    QPushButton* Panel2 = nullptr; // project folder
    QPushButton* bbOK = nullptr;
    QPushButton* bbCancel = nullptr;

private:
    void fillPlaces();
    void fillFolders();
    void enterFolder(const std::string& path);

    std::string folder_;
    std::string fileName_;
    std::vector<FilterEntry> filters_;
    FileKindTest test_;
    std::string kindText_;
    TMessInfo header_ = EmptyMessInfo();
    TPro project_;
    bool okAllowed_ = false;
    bool filling_ = false;
};

} // namespace quorvel
