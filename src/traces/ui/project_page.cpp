// The project settings page.

#include "traces/ui/project_page.h"

#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/hot_keys.h"
#include "core/language_texts.h"
#include "core/message_box.h"
#include "core/program_constants.h"
#include "core/ui/help_window.h"
#include "core/ui/small_dialogs.h"
#include "platform/date_time.h"
#include "platform/paths.h"
#include "toolbars/ui/tb_popup.h"
#include "traces/file_open_kinds.h"
#include "traces/project_files.h"
#include "traces/trace_environment.h"
#include "traces/ui/project_trees.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// Edits a project on a settings page through a private copy, working_, so that typing does not
// touch the program's project. Setup or TakeProject fills the copy, ShowProject and
// BuildSpeakerTree put it on the page, and the edit handlers write changes back into it, except
// the info lines, which are gathered when saving. The program's project takes the copy over in
// Apply, or when the copy is saved to the program's own project file. workingFile_ is empty while
// the copy has no file, SetupSaved tells pNeuClick whether to ask first, and showing_ mutes
// signals raised by the page's own updates.
QString q(const std::string& s) {
    return QString::fromStdString(s);
}
QString t(int n) {
    return q(LanguageText(n));
}

// Limit in characters for a loudspeaker's name, kept both by the input box for a new one and by
// renaming in the tree.
constexpr int kMaxSpeakerName = 40;
// "The project was not saved; what was typed stays on the page."
constexpr int kTextNotSavedKept = 3320;
// "The new project was not saved, so it was not taken over."
constexpr int kTextNotTakenOver = 3321;

void tellNotSaved(int text) {
    MessageBoxRequest box;
    box.caption = LanguageText(657);
    box.text = LanguageText(text);
    box.icon = MessageIcon::Warning;
    ShowMessageBox(box);
}

// Any answer other than Yes counts as a refusal, so callers go on only after a clear consent.
bool askYesNo(const std::string& caption, const std::string& text, MessageIcon icon) {
    MessageBoxRequest box;
    box.caption = caption;
    box.text = text;
    box.icon = icon;
    box.buttons = MessageButtons::YesNo;
    return ShowMessageBox(box) == MessageAnswer::Yes;
}

std::vector<std::string> memoLines(const QPlainTextEdit* memo) {
    std::vector<std::string> lines;
    const QString text = memo->toPlainText();
    // Splitting an empty text would give one empty line, so an empty memo is answered with no
    // lines at all. "a\nb" gives two lines, and "a\n" gives "a" and an empty one.
    if (text.isEmpty()) return lines;
    for (const QString& line : text.split(QLatin1Char('\n')))
        lines.push_back(line.toStdString());
    return lines;
}

// Returns a reference into the settings: Apply assigns through it to make another file the
// program's project.
std::string& projectFileName() {
    return GlobalSettings().Project.Datei;
}

} // namespace

TfSetBranch::TfSetBranch(ProjectPageContext context, QWidget* parent)
    : TSettingsPage(parent), context_(std::move(context)) {
    setObjectName(QStringLiteral("fSetBranch"));
    // F1 inside the page opens its own help page; HELP in the menu bar keeps the page table's.
    SetHelpContext(this, 3120);
    pTop = new QLabel(this);
    QFont big = pTop->font();
    big.setPointSize(14);
    pTop->setFont(big);
    Panel8 = new QLabel(this);
    Panel8->setFont(big);

    auto* gbText = new QGroupBox(t(708), this);
    edProjekt = new QLineEdit(gbText);
    edOperator = new QLineEdit(gbText);
    edLocation = new QLineEdit(gbText);
    pPfad = new QLabel(gbText);
    pPfad->setFrameShape(QFrame::StyledPanel);
    pSelPfad = new QPushButton(t(1040), gbText);
    pSelPfad->setObjectName(QStringLiteral("pSelPfad"));
    auto* textGrid = new QGridLayout(gbText);
    textGrid->addWidget(new QLabel(t(706), gbText), 0, 0);
    textGrid->addWidget(edProjekt, 0, 1, 1, 2);
    textGrid->addWidget(new QLabel(t(862), gbText), 1, 0);
    textGrid->addWidget(edOperator, 1, 1, 1, 2);
    textGrid->addWidget(new QLabel(t(863), gbText), 2, 0);
    textGrid->addWidget(edLocation, 2, 1, 1, 2);
    textGrid->addWidget(pPfad, 3, 0, 1, 2);
    textGrid->addWidget(pSelPfad, 3, 2);
    info = new QPlainTextEdit(gbText);
    textGrid->addWidget(info, 4, 0, 1, 3);

    gbOption = new QGroupBox(t(613), this);
    cbUseInQT = new QCheckBox(t(703), gbOption);
    cbTraceManager = new QCheckBox(t(702), gbOption);
    cbUseInIR = new QCheckBox(t(1268), gbOption);
    auto* optionBox = new QVBoxLayout(gbOption);
    for (QCheckBox* c : {cbUseInQT, cbTraceManager, cbUseInIR})
        optionBox->addWidget(c);

    gbVerwaltung = new QGroupBox(t(706), this);
    pSaveAs = new QPushButton(t(694), gbVerwaltung);
    pAendern = new QPushButton(t(108), gbVerwaltung);
    pProLaden = new QPushButton(t(578), gbVerwaltung);
    pLoeschen = new QPushButton(t(704), gbVerwaltung);
    pNeu = new QPushButton(t(117), gbVerwaltung);
    auto* manage = new QHBoxLayout(gbVerwaltung);
    for (QPushButton* b : {pNeu, pProLaden, pAendern, pSaveAs, pLoeschen})
        manage->addWidget(b);

    gbLSTree = new QGroupBox(t(661), this);
    TV = new QTreeWidget(gbLSTree);
    TV->setHeaderHidden(true);
    TV->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    auto* treeBox = new QVBoxLayout(gbLSTree);
    treeBox->addWidget(TV);
    gbLSSet = new QGroupBox(t(661), this);
    bNewSpeaker = new QPushButton(t(798), gbLSSet);
    bDeleteSpeaker = new QPushButton(t(1037), gbLSSet);
    bEdit = new QPushButton(t(1038), gbLSSet);
    bbImport = new QPushButton(t(1042), gbLSSet);
    auto* speakerButtons = new QVBoxLayout(gbLSSet);
    for (QPushButton* b : {bNewSpeaker, bDeleteSpeaker, bEdit, bbImport})
        speakerButtons->addWidget(b);
    speakerButtons->addStretch(1);

    auto* infoRow = new QHBoxLayout;
    // Panel 0 shows the creation date, panel 1 the date of the last change and panel 2 the
    // project's file; the other methods address them by these indexes.
    for (auto& panel : InfoBar) {
        panel = new QLabel(this);
        panel->setAlignment(Qt::AlignCenter);
        panel->setFrameShape(QFrame::StyledPanel);
        infoRow->addWidget(panel, 1);
    }

    auto* left = new QVBoxLayout;
    left->addWidget(gbText, 1);
    left->addWidget(gbOption);
    auto* right = new QHBoxLayout;
    right->addWidget(gbLSTree, 1);
    right->addWidget(gbLSSet);
    auto* middle = new QHBoxLayout;
    middle->addLayout(left, 1);
    middle->addLayout(right, 1);
    auto* all = new QVBoxLayout(this);
    auto* title = new QHBoxLayout;
    title->addWidget(pTop, 1);
    title->addWidget(Panel8);
    all->addLayout(title);
    all->addLayout(middle, 1);
    all->addWidget(gbVerwaltung);
    all->addLayout(infoRow);

    // The textEdited signal comes from typing only, so the setText calls in ShowProject and
    // pNeuClick neither write back to working_ nor mark it as changed.
    connect(edProjekt, &QLineEdit::textEdited, this, [this](const QString& text) {
        Panel8->setText(text);
        // "Save as" needs a name of at least four characters: "abc" disables the button, "abcd"
        // enables it.
        pSaveAs->setEnabled(text.size() > 3);
        working_->SetName(text.toStdString());
        SetupSaved = false;
    });
    connect(edOperator, &QLineEdit::textEdited, this, [this](const QString& text) {
        working_->SetOperator(text.toStdString());
        SetupSaved = false;
    });
    connect(edLocation, &QLineEdit::textEdited, this, [this](const QString& text) {
        working_->SetLocation(text.toStdString());
        SetupSaved = false;
    });
    // Unlike textEdited, this signal also fires when ShowProject fills the memo, hence the
    // showing_ test. The text itself reaches working_ only in saveWorkingProject.
    connect(info, &QPlainTextEdit::textChanged, this, [this] {
        if (!showing_) SetupSaved = false;
    });
    // The clicked signal is not raised by setChecked, so showing a project's options does not run
    // these handlers.
    connect(cbUseInQT, &QCheckBox::clicked, this, [this](bool on) {
        SetupSaved = false;
        working_->SetUseInQT(on);
    });
    connect(cbTraceManager, &QCheckBox::clicked, this,
            [this](bool on) { working_->SetUseInTraceManager(on); });
    connect(cbUseInIR, &QCheckBox::clicked, this, [this](bool on) { working_->SetUseInIR(on); });
    connect(pSaveAs, &QPushButton::clicked, this, &TfSetBranch::pSaveAsClick);
    connect(pAendern, &QPushButton::clicked, this, &TfSetBranch::pAendernClick);
    connect(pProLaden, &QPushButton::clicked, this, &TfSetBranch::pProLadenClick);
    connect(pLoeschen, &QPushButton::clicked, this, &TfSetBranch::pLoeschenClick);
    connect(pNeu, &QPushButton::clicked, this, &TfSetBranch::pNeuClick);
    connect(pSelPfad, &QPushButton::clicked, this, &TfSetBranch::pSelPfadClick);
    connect(bNewSpeaker, &QPushButton::clicked, this, &TfSetBranch::aNewSpeakerExecute);
    connect(bDeleteSpeaker, &QPushButton::clicked, this, &TfSetBranch::aDeleteSpeakerExecute);
    connect(bbImport, &QPushButton::clicked, this, &TfSetBranch::aImportExecute);
    connect(bEdit, &QPushButton::clicked, this, &TfSetBranch::aEditExecute);

    tvPop = new TTBPopupMenu(this);
    tvPop->setObjectName(QStringLiteral("tvPop"));
    // Menu entries run the same methods as the buttons. The returned items are kept so that
    // TVChange can enable and name them along with those buttons.
    const auto addAction = [this](const char* name, int text, void (TfSetBranch::*run)()) {
        TTBItem* item = tvPop->Items().AddNew<TTBItem>();
        item->SetName(name);
        item->SetCaption(LanguageText(text));
        item->OnClick = [this, run](TTBCustomItem&) { (this->*run)(); };
        return item;
    };
    aEdit = addAction("aEdit", 1038, &TfSetBranch::aEditExecute);
    aDeleteSpeaker = addAction("aDeleteSpeaker", 1037, &TfSetBranch::aDeleteSpeakerExecute);
    aNewSpeaker = addAction("aNewSpeaker", 798, &TfSetBranch::aNewSpeakerExecute);
    TV->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(TV, &QWidget::customContextMenuRequested, this, &TfSetBranch::TVContextPopup);
    connect(TV, &QTreeWidget::currentItemChanged, this, &TfSetBranch::TVChange);
    // The signal also fires for texts, icons and flags set by code. BuildSpeakerTree and TVEdited
    // raise showing_ around such changes, so only the user's edits arrive in TVEdited.
    connect(TV, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) {
        if (!showing_) TVEdited(item);
    });
}

TfSetBranch::~TfSetBranch() = default;

void TfSetBranch::Setup() {
    if (!working_) working_ = std::make_unique<TPro>();
    pTop->setText(t(67) + QStringLiteral(" -> ") + t(657));
    InfoBar[2]->setText(q(projectFileName()));
    TPro* pro = ProgramProject();
    // Two cases: with an existing project file the page works on that file. Otherwise it still
    // shows the program's project, if there is one, but has no file, so saving will ask for a
    // name.
    if (pro && platform::FileExists(projectFileName())) {
        TakeProject(*pro);
        workingFile_ = projectFileName();
    } else {
        workingFile_.clear();
        if (pro) TakeProject(*pro);
        // Must come after TakeProject, which shows this button again.
        pAendern->setVisible(false);
    }
    Panel8->setText(q(pro ? pro->GetName() : working_->GetName()));
    // The button's visibility serves as the switch for the loudspeaker controls. isHidden is asked
    // rather than isVisible, because isVisible is also false while the page itself is not on
    // screen.
    gbLSSet->setEnabled(!pAendern->isHidden());
    TV->setEnabled(!pAendern->isHidden());
    SetupSaved = true;
    ApplySchemeColors(*this, false);
    for (QWidget* w : {static_cast<QWidget*>(edProjekt), static_cast<QWidget*>(info),
                       static_cast<QWidget*>(edOperator), static_cast<QWidget*>(edLocation),
                       static_cast<QWidget*>(TV)})
        ApplySchemeColors(*w, true);
    // The folder button is a panel in the project name's edit colours.
    ApplyEditPanelColours(*pSelPfad);
}

// After this Apply returns at once; Setup or TakeProject creates a new copy when the page is used
// again.
void TfSetBranch::FreeProject() {
    working_.reset();
}

void TfSetBranch::TakeProject(const TPro& project) {
    if (!working_) working_ = std::make_unique<TPro>();
    // Copies the contents, so later edits on the page stay out of the project passed in.
    working_->Assign(&project);
    ShowProject();
    SetupSaved = true;
    // ShowProject hides this button for a project with neither folder nor file, so it is shown
    // again only after that call.
    pAendern->setVisible(true);
}

void TfSetBranch::ShowProject() {
    showing_ = true;
    edProjekt->setText(q(working_->GetName()));
    Panel8->setText(edProjekt->text()); // the title names the project shown
    edOperator->setText(q(working_->GetOperator()));
    edLocation->setText(q(working_->GetLocation()));
    pPfad->setText(q(working_->GetPath()));
    // Breaks go between the lines and not after the last: "a" and "b" become "a\nb", which
    // memoLines splits into the same two lines.
    QString lines;
    for (int n = 0; n < working_->GetInfoLineCount(); ++n)
        lines += (n ? QStringLiteral("\n") : QString()) + q(working_->GetInfoLine(n));
    info->setPlainText(lines);
    EnableEdits(true);
    // A project that has its folder, or a file it was read from or saved to, shows the options
    // it holds; only a project that has neither is new and starts with the usual ones ticked. A
    // project saved without choosing a folder keeps its curves beside its file: ticking its
    // boxes here would show (and save) options the user never chose and the program does not use.
    const std::string& file = working_->FileName();
    if (platform::DirectoryExists(working_->GetPath()) ||
        (!file.empty() && platform::FileExists(file))) {
        pAendern->setVisible(true);
        InfoBar[0]->setText(t(677) + QStringLiteral(" ") +
                            q(platform::DateToStr(working_->GetCreated())));
        cbUseInIR->setChecked(working_->UseInIR());
        cbTraceManager->setChecked(working_->UseInTraceManager());
        cbUseInQT->setChecked(working_->UseInQT());
    } else {
        // Ticking by code does not run the click handlers, so the two options are also written
        // into working_; otherwise the boxes and the saved project would differ.
        cbUseInQT->setChecked(true);
        cbTraceManager->setChecked(true);
        working_->SetUseInQT(true);
        working_->SetUseInTraceManager(true);
        InfoBar[0]->clear();
        pAendern->setVisible(false);
    }
    showing_ = false;
    // Called after showing_ is cleared, because it raises and clears the flag itself.
    BuildSpeakerTree();
}

// Builds one root, below it one node for each loudspeaker, and below each of those a single memo
// node. TVChange and TVEdited rely on these levels.
void TfSetBranch::BuildSpeakerTree() {
    HotKeysEnabled = false;
    // A creation date of zero or less counts as none, and the date of change is then left blank
    // too.
    if (working_->GetCreated() > 0)
        ShowDates();
    else
        InfoBar[1]->clear();
    showing_ = true;
    TV->clear();
    // Clearing the tree deletes its nodes, so the pointers kept here must go with them. Afterwards
    // the position in this list equals the loudspeaker's index in working_.
    speakerNodes_.clear();
    auto* root = new QTreeWidgetItem(TV, QStringList(t(661)));
    root->setIcon(0, ProjectNodeIcon(ProjectNodeKind::Project));
    for (int i = 0; i < working_->GetLSCount(); ++i) {
        auto* speaker = new QTreeWidgetItem(root, QStringList(q(working_->GetLSName(i))));
        speaker->setFlags(speaker->flags() | Qt::ItemIsEditable);
        speaker->setIcon(0, ProjectNodeIcon(ProjectNodeKind::Speaker));
        speakerNodes_.push_back(speaker);
        auto* memo = new QTreeWidgetItem(speaker, QStringList(q(working_->GetLSMemo(i))));
        memo->setFlags(memo->flags() | Qt::ItemIsEditable);
        memo->setIcon(0, ProjectNodeIcon(ProjectNodeKind::Memo));
    }
    TV->expandAll();
    showing_ = false;
}

void TfSetBranch::ShowDates() {
    // A date that can't be turned into text is logged, and the page goes on being built.
    try {
        InfoBar[0]->setText(t(677) + QStringLiteral(" ") +
                            q(platform::DateToStr(working_->GetCreated())));
        InfoBar[1]->setText(t(678) + QStringLiteral(" ") +
                            q(platform::DateToStr(working_->GetChanged())));
    } catch (...) {
        ReportError("Invalid Dates in projekt");
    }
}

void TfSetBranch::EnableEdits(bool on) {
    for (QLineEdit* e : {edProjekt, edOperator, edLocation})
        e->setEnabled(on);
}

// Gives -1 for no node, for the root and for a memo node; callers use this to tell a loudspeaker's
// node from the others.
int TfSetBranch::FindSpeakerByNode(const QTreeWidgetItem* node) const {
    for (std::size_t i = 0; i < speakerNodes_.size(); ++i)
        if (speakerNodes_[i] == node) return static_cast<int>(i);
    return -1;
}

// A project with at least one loudspeaker passes without a question; an empty list needs the
// user's Yes.
bool TfSetBranch::ConfirmWithoutSpeakers() {
    if (working_->GetLSCount() > 0) return true;
    return askYesNo(LanguageText(657), LanguageText(1200) + "\r" + LanguageText(1201),
                    MessageIcon::Warning);
}

// Takes the page's project over into the program. The order matters: the copy is written to its
// file first, and only a successful save lets the program's project and the setting for its file
// change.
void TfSetBranch::Apply() {
    if (!working_ || !ConfirmWithoutSpeakers()) return;
    // The index refers to the program's old loudspeaker list, which may be longer than the new
    // one.
    CurrentSpeaker() = -1;
    // A new project has no file yet: its name is asked for. A project that could not be written
    // stays the page's: the program's project, its file and the quick traces are left as they
    // are.
    const bool saved = workingFile_.empty() ? saveToChosenFile() : saveWorkingProject(workingFile_);
    if (!saved) {
        // The file name is still empty only when none was chosen, so the message belongs to that
        // case; a failed write has already gone to ReportError in saveWorkingProject.
        if (workingFile_.empty()) tellNotSaved(kTextNotTakenOver);
        return;
    }
    // saveWorkingProject has already done this if the file is the program's own; for any other
    // file the program takes the project over here.
    if (TPro* pro = ProgramProject()) pro->Assign(working_.get());
    projectFileName() = workingFile_;
    if (context_.clearQuickTraces) context_.clearQuickTraces();
}

// The first folder that exists wins: that of the working file, then the project's own path, then
// the data folder.
std::string TfSetBranch::dialogFolder() const {
    for (const std::string& folder :
         {platform::ExtractFileDir(workingFile_), working_ ? working_->GetPath() : std::string()})
        if (!folder.empty() && platform::DirectoryExists(folder)) return folder;
    return DataDir();
}

// Gives an empty string when the user cancels or no open dialog has been set. With withOld the
// filter holds a second pair of description and mask, so *.QPP files can be picked as well.
std::string TfSetBranch::chooseProjectFile(const std::string& caption, bool withOld) {
    // The program's file-open dialog, through the trace layer's step.
    const TraceUi& ui = GetTraceUi();
    if (!ui.OpenDialog) return {};
    FileDialogRequest request;
    request.Caption = caption;
    request.Filter = LanguageText(1047) + "|*.QPN";
    if (withOld) request.Filter += "|" + LanguageText(1041) + "|*.QPP";
    request.Folder = dialogFolder();
    request.Kind = kFileKindProject;
    const auto chosen = ui.OpenDialog(request);
    // The file-open dialog turns hot keys on when it is destroyed, so they are switched off again
    // for the page.
    HotKeysEnabled = false;
    return chosen.value_or(std::string());
}

// Asks about missing loudspeakers before saving. Apply calls saveToChosenFile directly, because it
// has already put that question.
bool TfSetBranch::aCreateProjektExecute() {
    if (!ConfirmWithoutSpeakers()) return false;
    return saveToChosenFile();
}

bool TfSetBranch::saveToChosenFile() {
    bool saved = false;
    const TraceUi& ui = GetTraceUi();
    if (ui.SaveDialog) {
        FileDialogRequest request;
        request.Caption = LanguageText(694);
        request.Folder = dialogFolder();
        request.Filter = LanguageText(1047) + "|*.QPN";
        request.DefaultExt = "QPN";
        request.AskOverwrite = true;
        if (const auto chosen = ui.SaveDialog(request); chosen && !chosen->empty()) {
            workingFile_ = *chosen;
            // A name typed without an extension gets one: "choir" becomes "choir.QPN", while a
            // name that has an extension is kept.
            if (platform::ExtractFileExt(workingFile_).empty()) workingFile_ += ".QPN";
            // The typed info lines go with the new file.
            saved = saveWorkingProject(workingFile_);
        }
    }
    // Also reached after a cancel, when workingFile_ is unchanged and the panel shows the earlier
    // file.
    InfoBar[2]->setText(q(workingFile_));
    return saved;
}

void TfSetBranch::pSaveAsClick() {
    aCreateProjektExecute();
    pAendern->setVisible(true);
    gbLSSet->setEnabled(true);
    TV->setEnabled(true);
}

void TfSetBranch::pProLadenClick() {
    const std::string path = chooseProjectFile(pProLaden->text().toStdString(), true);
    if (!path.empty()) {
        // A .QPP file is read, but its project is saved from then on under the same name with
        // .QPN, so the old file is not written over. A failed load empties workingFile_, so the
        // next save asks for a name.
        if (working_->LoadFromFile(path)) {
            workingFile_ =
                platform::HasFileExt(path, ".QPP") ? platform::ChangeFileExt(path, ".QPN") : path;
        } else {
            workingFile_.clear();
            ReportError("Loading Projekt " + path);
        }
        pAendern->setVisible(true);
    }
    HotKeysEnabled = false;
    SetupSaved = projectFileName() == workingFile_;
    // May hide the change button that was shown above, so the loudspeaker controls are set from
    // its state only after this call.
    ShowProject();
    InfoBar[2]->setText(q(workingFile_));
    gbLSSet->setEnabled(!pAendern->isHidden());
    TV->setEnabled(!pAendern->isHidden());
}

void TfSetBranch::pAendernClick() {
    // A project without a file of its own (one whose file was read without a loudspeaker) is
    // saved under a name the user gives, as with "Save as", never to an empty name that fails
    // unseen. A failed or cancelled save leaves the page as changed as it was.
    const bool saved = workingFile_.empty() ? saveToChosenFile() : saveWorkingProject(workingFile_);
    // A project saved to a file other than the program's still counts as open, since the program
    // has not taken it over.
    if (saved) SetupSaved = workingFile_ == projectFileName();
}

// The save buttons, Apply and pNeuClick all end up here. The info lines are fetched first, as
// typing in the memo does not pass them to working_. On false the file was not written and the
// program's project has not been touched.
bool TfSetBranch::saveWorkingProject(const std::string& file) {
    working_->SetInfoLines(memoLines(info));
    if (!working_->SaveToFile(file)) {
        ReportError("Falied to save Projekt: " + file);
        return false;
    }
    // The running project's own file: the program goes on with what was saved, or its save at
    // exit would write the older state back over it.
    if (file == projectFileName()) {
        if (TPro* pro = ProgramProject(); pro && pro != working_.get()) {
            pro->Assign(working_.get());
            // The saved list may be shorter than the one before: with index 2 and two loudspeakers
            // left, valid indexes are 0 and 1, so the choice is dropped.
            if (CurrentSpeaker() >= pro->GetLSCount()) CurrentSpeaker() = -1;
        }
    }
    return true;
}

void TfSetBranch::pLoeschenClick() {
    const std::string path = chooseProjectFile(pLoeschen->text().toStdString(), true);
    if (!path.empty()) {
        // Read into a project of its own, so picking a file to delete leaves the page's project
        // alone.
        TPro doomed;
        doomed.LoadFromFile(path);
        // Only files inside the project's own folder go; the user sees which.
        const std::vector<std::string> files = ProjectFilesToDelete(doomed);
        std::string text = LanguageText(704) + ": \r" + doomed.GetName() + "\r\r" +
                           LanguageText(1500) + "\r" + path;
        for (const std::string& f : files)
            text += "\r" + f;
        // The question names the project, the chosen file and each file found for deletion, and
        // the same list is then passed to DeleteProjectFiles, so what is asked is what goes.
        if (askYesNo(LanguageText(705), text, MessageIcon::Question)) {
            DeleteProjectFiles(doomed, files, path);
            if (path == workingFile_) {
                // Set before pNeuClick, which would otherwise offer to save unsaved changes into
                // the file just deleted.
                SetupSaved = true;
                pNeuClick();
            }
        }
    }
    HotKeysEnabled = false;
}

void TfSetBranch::aNewSpeakerExecute() {
    TStringEdit edit(this);
    edit.setWindowTitle(t(798));
    edit.Edit1->setText(t(117));
    edit.Edit1->setMaxLength(kMaxSpeakerName);
    // A cancelled box or an empty name adds nothing.
    if (edit.exec() != QDialog::Accepted || edit.Edit1->text().isEmpty()) return;
    const std::string name = edit.Edit1->text().toStdString();
    // The name is passed twice: the second value is the memo, which starts out as the name until
    // the user edits it.
    working_->AddLS(name, name);
    BuildSpeakerTree();
    SetupSaved = false;
}

void TfSetBranch::aDeleteSpeakerExecute() {
    const int i = FindSpeakerByNode(TV->currentItem());
    // Nothing happens with the root or a memo selected; only a loudspeaker's own node gives an
    // index.
    if (i < 0) return;
    if (!askYesNo(LanguageText(704),
                  LanguageText(704) + "\r" + working_->GetLSName(i) + "\r" + LanguageText(705),
                  MessageIcon::Question))
        return;
    working_->DeleteLS(i);
    SetupSaved = false;
    // Loudspeakers behind the deleted one move up: after removing 1 from 0, 1 and 2, the former 2
    // is 1. The rebuild brings speakerNodes_ back in line with the project.
    BuildSpeakerTree();
}

// Replaces the whole loudspeaker list with that of another project, hence the question first. Only
// names and memos are passed on, and the old .QPP files are not offered.
void TfSetBranch::aImportExecute() {
    if (!askYesNo(LanguageText(1042), LanguageText(1043) + "\r" + LanguageText(537),
                  MessageIcon::Warning))
        return;
    const std::string path = chooseProjectFile(bbImport->text().toStdString(), false);
    if (!path.empty()) {
        TPro imported;
        imported.LoadFromFile(path);
        // Removes the first entry until none is left, so no index has to be adjusted while the
        // list shrinks.
        while (working_->GetLSCount() > 0)
            working_->DeleteLS(0);
        for (int i = 0; i < imported.GetLSCount(); ++i)
            working_->AddLS(imported.GetLSName(i), imported.GetLSMemo(i));
        BuildSpeakerTree();
        SetupSaved = false;
    }
    HotKeysEnabled = false;
}

void TfSetBranch::pNeuClick() {
    bool reset = true;
    if (!SetupSaved) {
        MessageBoxRequest box;
        box.caption = LanguageText(657);
        box.text = LanguageText(638) + "\r" + LanguageText(639);
        box.icon = MessageIcon::Warning;
        box.buttons = MessageButtons::YesNoCancel;
        const MessageAnswer answer = ShowMessageBox(box);
        // Yes and No both lead to a new project, Yes only if the save succeeds; any other answer
        // keeps the current one.
        reset = answer == MessageAnswer::Yes || answer == MessageAnswer::No;
        if (answer == MessageAnswer::Yes) {
            // A project never saved has no file yet: its name is asked for. What was typed is
            // only given up once it is in a file.
            const bool saved =
                workingFile_.empty() ? aCreateProjektExecute() : saveWorkingProject(workingFile_);
            if (!saved) {
                reset = false;
                tellNotSaved(kTextNotSavedKept);
            }
        }
    }
    if (reset) {
        showing_ = true;
        edProjekt->setText(t(117));
        Panel8->setText(edProjekt->text()); // the title names the new project, not the one left
        edOperator->clear();
        edLocation->clear();
        // Shows the folder of the file being left, so it must run before workingFile_ is cleared
        // below.
        pPfad->setText(q(platform::ExtractFileDir(workingFile_)));
        showing_ = false;
        pAendern->setVisible(false);
        // The new project is not the file shown before: applying it asks for its own name
        // instead of writing it over that file.
        workingFile_.clear();
        InfoBar[2]->clear();
        // The use options are set after this call, so that clearing can't undo them.
        working_->Clear();
        // The new project takes the use options the boxes show: what is ticked is what is saved.
        working_->SetUseInQT(cbUseInQT->isChecked());
        working_->SetUseInTraceManager(cbTraceManager->isChecked());
        working_->SetUseInIR(cbUseInIR->isChecked());
        BuildSpeakerTree();
        SetupSaved = false;
    }
    // Reached after a cancel too, so the loudspeaker controls and "Save as" are enabled whatever
    // the answer was.
    gbLSSet->setEnabled(true);
    TV->setEnabled(true);
    pSaveAs->setEnabled(true);
}

void TfSetBranch::pSelPfadClick() {
    const QString folder = QFileDialog::getExistingDirectory(this, t(1040), q(working_->GetPath()));
    // A cancelled folder dialog gives an empty string, and the project keeps its path.
    if (folder.isEmpty()) return;
    working_->SetPath(folder.toStdString());
    pPfad->setText(folder);
    SetupSaved = false;
}

// Counts the parents to find the level: 0 for the root, 1 for a loudspeaker, 2 for a memo. Only
// level 1 can be deleted, levels 1 and 2 can be edited, and a memo gets its own caption. Button
// and menu entry are set together so they agree.
void TfSetBranch::TVChange() {
    const QTreeWidgetItem* item = TV->currentItem();
    int level = 0;
    for (const QTreeWidgetItem* p = item ? item->parent() : nullptr; p; p = p->parent())
        ++level;
    const bool canDelete = item && level == 1 && working_->GetLSCount() > 0;
    const bool canEdit = item && level > 0;
    const int editText = level == 2 ? 1039 : 1038;
    bDeleteSpeaker->setEnabled(canDelete);
    bEdit->setEnabled(canEdit);
    bEdit->setText(t(editText));
    aDeleteSpeaker->SetEnabled(canDelete);
    aEdit->SetEnabled(canEdit);
    aEdit->SetCaption(LanguageText(editText));
}

void TfSetBranch::aEditExecute() {
    // The root has no parent and can't be edited. The new text comes back through the tree's
    // itemChanged signal to TVEdited.
    if (QTreeWidgetItem* item = TV->currentItem(); item && item->parent()) TV->editItem(item);
}

void TfSetBranch::TVContextPopup(const QPoint& at) {
    // A right press selects the node under it, so the actions work on what was pressed.
    if (QTreeWidgetItem* item = TV->itemAt(at)) TV->setCurrentItem(item);
    // Pressing the node that is already current raises no change signal, so the menu entries are
    // brought up to date here.
    TVChange();
    if (!TV->isEnabled()) return;
    // The position is relative to the tree's viewport, not to the whole widget, so the viewport
    // has to convert it.
    const QPoint global = TV->viewport()->mapToGlobal(at);
    tvPop->Popup(global.x(), global.y());
}

void TfSetBranch::TVEdited(QTreeWidgetItem* item) {
    if (!item || !item->parent()) return;
    const int speaker = FindSpeakerByNode(item);
    if (speaker >= 0) {
        // The editor in the tree sets no length limit, so the name is cut here: of 45 typed
        // characters the first 40 are kept.
        const QString name = item->text(0).left(kMaxSpeakerName);
        working_->SetLSName(speaker, name.toStdString());
        if (name != item->text(0)) {
            // Writing the shortened name back raises itemChanged again; the flag keeps that from
            // coming back into this method.
            showing_ = true;
            item->setText(0, name);
            showing_ = false;
        }
    } else if (const int parent = FindSpeakerByNode(item->parent()); parent >= 0) {
        working_->SetLSMemo(parent, item->text(0).toStdString());
    }
    SetupSaved = false;
}

SettingsPageFactory ProjectPageFactory(ProjectPageContext context) {
    // The context is captured by value, so the factory can be called after the argument is gone;
    // each call makes a new page with its own copy.
    return [context](QWidget* parent) -> std::unique_ptr<TSettingsPage> {
        return std::make_unique<TfSetBranch>(context, parent);
    };
}

} // namespace quorvel
