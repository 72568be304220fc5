#pragma once

// The project settings page (TfSetBranch, page 30). It edits a working copy of the program's
// project: name, operator, location, folder, info lines, the three use options and the
// loudspeakers; it creates, loads, saves, imports and deletes project files. Apply writes the
// working project and makes it the program's.

#include "core/ui/settings_page.h"
#include "traces/project.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPoint;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace quorvel {

class TTBItem;
class TTBPopupMenu;

struct ProjectPageContext {
    // Empties the quick traces (and their main trace) after a project was applied.
    std::function<void()> clearQuickTraces;
};

class TfSetBranch final : public TSettingsPage {
    Q_OBJECT

public:
    explicit TfSetBranch(ProjectPageContext context, QWidget* parent = nullptr);
    ~TfSetBranch() override;

    void Start() override { Setup(); }
    void Apply() override;
    void Finish() override { FreeProject(); }

    void Setup();
    void FreeProject();
    void TakeProject(const TPro& project);
    void ShowProject();
    void BuildSpeakerTree();
    void ShowDates();
    void EnableEdits(bool on);
    int FindSpeakerByNode(const QTreeWidgetItem* node) const;
    // True when the project may be used although it has no loudspeaker (asked when it has none).
    bool ConfirmWithoutSpeakers();

    // Handlers.
    // True when the working project was written to the file the user chose.
    bool aCreateProjektExecute();
    void pSaveAsClick();
    void pProLadenClick();
    void pAendernClick();
    void pLoeschenClick();
    void aNewSpeakerExecute();
    void aDeleteSpeakerExecute();
    void aImportExecute();
    void pNeuClick();
    void pSelPfadClick();
    void TVChange();
    void aEditExecute();
    // Opens the tree's popup at a point of the tree's view (a right press there).
    void TVContextPopup(const QPoint& at);
    void TVEdited(QTreeWidgetItem* item);

    TPro* WorkingProject() { return working_.get(); }
    const std::string& WorkingFile() const { return workingFile_; }
    void SetWorkingFile(const std::string& file) { workingFile_ = file; }

    QLineEdit* edProjekt = nullptr;
    QLineEdit* edOperator = nullptr;
    QLineEdit* edLocation = nullptr;
    QLabel* pPfad = nullptr;
    QPushButton* pSelPfad = nullptr;
    QGroupBox* gbOption = nullptr;
    QCheckBox* cbUseInQT = nullptr;
    QCheckBox* cbTraceManager = nullptr;
    QCheckBox* cbUseInIR = nullptr;
    QPlainTextEdit* info = nullptr;
    QGroupBox* gbLSTree = nullptr;
    QTreeWidget* TV = nullptr;
    QGroupBox* gbLSSet = nullptr;
    QPushButton* bNewSpeaker = nullptr;
    QPushButton* bDeleteSpeaker = nullptr;
    QPushButton* bEdit = nullptr;
    QPushButton* bbImport = nullptr;
    // The tree's popup (right press on the tree) with the loudspeaker actions.
    TTBPopupMenu* tvPop = nullptr;
    TTBItem* aEdit = nullptr;
    TTBItem* aDeleteSpeaker = nullptr;
    TTBItem* aNewSpeaker = nullptr;
    QGroupBox* gbVerwaltung = nullptr;
    QPushButton* pSaveAs = nullptr;
    QPushButton* pAendern = nullptr;
    QPushButton* pProLaden = nullptr;
    QPushButton* pLoeschen = nullptr;
    QPushButton* pNeu = nullptr;
    QLabel* pTop = nullptr;
    QLabel* Panel8 = nullptr;
    std::array<QLabel*, 3> InfoBar{};

private:
    std::string chooseProjectFile(const std::string& caption, bool withOld);
    // Where the file dialogs start: the working file's folder, else the project's, else the
    // data folder (never the folder the program was started in).
    std::string dialogFolder() const;
    void edited();
    // Writes the working project with the typed info lines to `file`; false (logged) when it
    // could not be written. Saving the running project's own file makes the program's project a
    // copy of what was saved.
    bool saveWorkingProject(const std::string& file);
    // Asks for a new project file and saves the working project to it; true when written.
    bool saveToChosenFile();

    ProjectPageContext context_;
    std::unique_ptr<TPro> working_;
    std::string workingFile_;
    std::vector<QTreeWidgetItem*> speakerNodes_;
    bool showing_ = false;
};

// The factory the main window registers for page 30.
SettingsPageFactory ProjectPageFactory(ProjectPageContext context);

} // namespace quorvel
