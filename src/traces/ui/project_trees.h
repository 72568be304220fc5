#pragma once

// The two project tree windows. TMatrixQT is the project overview the main window opens: the
// user renames loudspeakers and curves (the name inside the curve file), edits memos and the
// project's info lines, adds loudspeakers and deletes curve files; it works on the program's
// project. TProjektFileSelect is the picker behind TPro::SelectFile: it works on its own copy of
// a project and returns the path of one trace or impulse-response file.

#include "traces/project.h"

#include <QDialog>

#include <string>
#include <vector>

class QIcon;
class QLabel;
class QPlainTextEdit;
class QPoint;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace quorvel {

class TTBItem;
class TTBPopupMenu;

// The kinds of node of the project trees, each drawn with its own picture so that the user tells
// the project, its loudspeakers, their memos and their curve files apart at a glance.
enum class ProjectNodeKind { Project, Speaker, Memo, Curve };
QIcon ProjectNodeIcon(ProjectNodeKind kind);

// A button panel in the colours of the edits and the tree it stands with: the scheme's 25 and 26
// while the scheme is in use, else the system's window colour and text.
void ApplyEditPanelColours(QPushButton& button);

class TMatrixQT : public QDialog {
    Q_OBJECT

public:
    TMatrixQT(TPro& project, QWidget* parent = nullptr);
    ~TMatrixQT() override;

    void BuildTree();
    void treeChange();
    void treeEdited(QTreeWidgetItem* item);
    void aEditExecute();
    void aDeleteExecute();
    void aNewSpeakerExecute();
    void Button1Click();

    QTreeWidget* tree = nullptr;
    QPlainTextEdit* mInfo = nullptr;
    QPushButton* pOK = nullptr;
    QLabel* sBUnten = nullptr;
    // The tree's popup (right press on the tree) with its actions.
    TTBPopupMenu* treePop = nullptr;
    TTBItem* aEdit = nullptr;
    TTBItem* aDelete = nullptr;
    TTBItem* aNewSpeaker = nullptr;
    // Opens the popup at a point of the tree's view.
    void treeContextPopup(const QPoint& at);

private:
    // The loudspeaker and file of a curve node (file -1 for the memo node).
    bool findFile(const QTreeWidgetItem* node, int& speaker, int& file) const;

    TPro& project_;
    std::vector<QTreeWidgetItem*> speakerNodes_;
    bool building_ = false;
};

class TProjektFileSelect : public QDialog {
    Q_OBJECT

public:
    explicit TProjektFileSelect(QWidget* parent = nullptr);

    void SetProject(const TPro& project, bool irMode);
    const std::string& GetSelectedFile() const { return chosen_; }
    void treeChange();

    QTreeWidget* tree = nullptr;
    QLabel* StatusBar1 = nullptr;
    QPushButton* BitBtn1 = nullptr; // cancel
    QPushButton* BitBtn2 = nullptr; // OK

private:
    TPro project_;
    bool irMode_ = false;
    std::string chosen_;
};

// The TraceUi step behind TPro::SelectFile.
std::string RunProjectFileSelect(const TPro& project, bool irMode);

} // namespace quorvel
