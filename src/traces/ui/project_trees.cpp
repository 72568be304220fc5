// The project overview and the project file picker.

#include "traces/ui/project_trees.h"

#include "core/global_settings.h"
#include "core/hot_keys.h"
#include "core/language_texts.h"
#include "core/message_box.h"
#include "core/ui/help_window.h"
#include "core/ui/small_dialogs.h"
#include "graphics/graph_axes.h"
#include "platform/paths.h"
#include "toolbars/ui/tb_popup.h"
#include "traces/mem_trace.h"
#include "traces/project_files.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// Program text is held as UTF-8 in std::string and becomes a QString here, at the edge to Qt; the
// way back is toStdString, as in treeEdited.
QString q(const std::string& s) {
    return QString::fromStdString(s);
}
QString t(int n) {
    return q(LanguageText(n));
}

// The limit holds on both ways a name gets in: the input box of aNewSpeakerExecute stops at it,
// and treeEdited cuts a renamed node to it.
constexpr int kMaxSpeakerName = 40;
// Item data: the node's image number (2 memo, 3 loudspeaker, 4 curve, 5 project) and its
// absolute index in the tree.
constexpr int kImageRole = Qt::UserRole;
// The picker also uses the next role, kImageRole + 2, for a loudspeaker number or a file path, so
// a further role has to start after that.
constexpr int kIndexRole = Qt::UserRole + 1;
constexpr int kImageMemo = 2;
constexpr int kImageSpeaker = 3;
constexpr int kImageCurve = 4;
constexpr int kImageProject = 5;

// Counts the parents: 0 for the project, 1 for a loudspeaker, 2 for a memo or curve. No item also
// gives 0, so callers test the pointer before they trust a level of 0.
int levelOf(const QTreeWidgetItem* item) {
    int level = 0;
    for (const QTreeWidgetItem* p = item ? item->parent() : nullptr; p; p = p->parent())
        ++level;
    return level;
}

// With a parent the tree argument is not used, which is why callers pass null for it. The counter
// numbers the nodes in the order they are made: the project gets 0, the first loudspeaker 1, its
// memo 2 and its first curve 3. These numbers are what SetNodeIndex stores and findFile looks up.
QTreeWidgetItem* addNode(QTreeWidgetItem* parent, QTreeWidget* tree, const std::string& text,
                         int image, int& counter) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
    item->setText(0, q(text));
    item->setData(0, kImageRole, image);
    item->setData(0, kIndexRole, counter++);
    switch (image) {
    case kImageProject:
        item->setIcon(0, ProjectNodeIcon(ProjectNodeKind::Project));
        break;
    case kImageSpeaker:
        item->setIcon(0, ProjectNodeIcon(ProjectNodeKind::Speaker));
        break;
    case kImageMemo:
        item->setIcon(0, ProjectNodeIcon(ProjectNodeKind::Memo));
        break;
    default:
        item->setIcon(0, ProjectNodeIcon(ProjectNodeKind::Curve));
        break;
    }
    return item;
}

// Reads the curve file into a temporary trace just to get the name it shows, so filling the picker
// loads each listed file once.
std::string fileDisplayName(const std::string& path) {
    TMemTrace trace(0);
    trace.LoadFromFile(path);
    return trace.GetDisplayName(false);
}

} // namespace

QIcon ProjectNodeIcon(ProjectNodeKind kind) {
    const QStyle* style = QApplication::style();
    if (!style) return {};
    switch (kind) {
    case ProjectNodeKind::Project:
        return style->standardIcon(QStyle::SP_DirIcon);
    case ProjectNodeKind::Speaker:
        return style->standardIcon(QStyle::SP_MediaVolume);
    case ProjectNodeKind::Memo:
        return style->standardIcon(QStyle::SP_FileDialogInfoView);
    case ProjectNodeKind::Curve:
        return style->standardIcon(QStyle::SP_FileIcon);
    }
    return {};
}

void ApplyEditPanelColours(QPushButton& button) {
    const TFormColours c = CurrentFormColours();
    // The scheme's panel as the program's other button panels are (a style draws a panel
    // lighter than its colour); the system's window colour as it stands, which a style draws
    // as it is.
    if (c.scheme)
        ApplyButtonPanelColours(button, c.listBack, c.listText);
    else
        ApplyFaceColours(button, c.listBack, c.listText);
}

// ---- TMatrixQT -----------------------------------------------------------------------------

TMatrixQT::TMatrixQT(TPro& project, QWidget* parent) : QDialog(parent), project_(project) {
    // project_ is a reference: renames, memos and new loudspeakers go straight into the caller's
    // project, which must outlive the dialog.
    setObjectName(QStringLiteral("MatrixQT"));
    SetHelpContext(this, 5230);
    // Off for as long as the dialog exists, not just while it is shown; the destructor switches
    // the keys on again.
    HotKeysEnabled = false;
    setWindowTitle(q(project_.GetName()));
    tree = new QTreeWidget(this);
    tree->setHeaderHidden(true);
    // These triggers open an editor only on nodes flagged editable. BuildTree sets that flag on
    // loudspeakers, memos and curves but not on the project node, so the project's name stays
    // fixed here.
    tree->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    mInfo = new QPlainTextEdit(this);
    mInfo->setMaximumHeight(90);
    pOK = new QPushButton(t(830), this);
    pOK->setObjectName(QStringLiteral("pOK"));
    pOK->setAutoDefault(false); // a panel: it takes no keys of the dialog's
    sBUnten = new QLabel(this);
    sBUnten->setAlignment(Qt::AlignCenter);
    sBUnten->setFrameShape(QFrame::StyledPanel);
    treePop = new TTBPopupMenu(this);
    treePop->setObjectName(QStringLiteral("treePop"));
    // Each action gets its object name, its caption by text number and the member function to run.
    // The function pointer is captured by value because the click comes long after the constructor
    // has ended.
    const auto addAction = [this](const char* name, int text, void (TMatrixQT::*run)()) {
        TTBItem* item = treePop->Items().AddNew<TTBItem>();
        item->SetName(name);
        item->SetCaption(LanguageText(text));
        item->OnClick = [this, run](TTBCustomItem&) { (this->*run)(); };
        return item;
    };
    aEdit = addAction("aEdit", 1035, &TMatrixQT::aEditExecute);
    aDelete = addAction("aDelete", 1044, &TMatrixQT::aDeleteExecute);
    aNewSpeaker = addAction("aNewSpeaker", 798, &TMatrixQT::aNewSpeakerExecute);
    // Makes the tree emit customContextMenuRequested on a right press, which is connected to
    // treeContextPopup below.
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    if (!DisplayFontName().empty()) {
        QFont font = tree->font();
        font.setFamily(q(DisplayFontName()));
        tree->setFont(font);
    }

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    actions->addWidget(pOK);
    auto* all = new QVBoxLayout(this);
    all->addWidget(tree, 1);
    all->addLayout(actions);
    all->addWidget(mInfo);
    all->addWidget(sBUnten);
    resize(560, 520);
    ApplySchemeColors(*this, false);
    for (QWidget* w : {static_cast<QWidget*>(tree), static_cast<QWidget*>(mInfo)})
        ApplySchemeColors(*w, true);
    ApplyEditPanelColours(*pOK);

    connect(tree, &QTreeWidget::currentItemChanged, this, &TMatrixQT::treeChange);
    // itemChanged also fires when the program itself sets a text, a role or a flag. Without the
    // building_ test, BuildTree would have its own nodes handled as edits by the user and would
    // write them back to the project.
    connect(tree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) {
        if (!building_) treeEdited(item);
    });
    connect(tree, &QWidget::customContextMenuRequested, this, &TMatrixQT::treeContextPopup);
    connect(pOK, &QPushButton::clicked, this, &TMatrixQT::Button1Click);
    // Comes last because it fills mInfo and the tree and ends in treeChange, which uses the
    // popup's actions and the label.
    BuildTree();
}

TMatrixQT::~TMatrixQT() {
    HotKeysEnabled = true;
}

// Rebuilds the whole window from the project and the files on disk. It runs at the start and after
// each deletion or new loudspeaker, and every item pointer from before the call is dead
// afterwards.
void TMatrixQT::BuildTree() {
    building_ = true;
    QString lines;
    for (int n = 0; n < project_.GetInfoLineCount(); ++n)
        lines += (n ? QStringLiteral("\n") : QString()) + q(project_.GetInfoLine(n));
    // A project without info lines starts with its name and location as text. Button1Click stores
    // whatever the box holds, so these two lines become info lines if the user leaves them in.
    if (project_.GetInfoLineCount() == 0)
        lines = q(project_.GetName()) + QStringLiteral("\n") + q(project_.GetLocation());
    mInfo->setPlainText(lines);
    tree->clear();
    // The clear above deleted the items these pointers lead to, so both are emptied together.
    speakerNodes_.clear();
    int counter = 0;
    QTreeWidgetItem* root = addNode(nullptr, tree, project_.GetName(), kImageProject, counter);
    for (int i = 0; i < project_.GetLSCount(); ++i) {
        QTreeWidgetItem* speaker =
            addNode(root, nullptr, project_.GetLSName(i), kImageSpeaker, counter);
        speaker->setFlags(speaker->flags() | Qt::ItemIsEditable);
        // A node's position in this list is the loudspeaker's number in the project; treeChange
        // and treeEdited find the number by searching for the node. Every loudspeaker must
        // therefore get an entry, even one without files.
        speakerNodes_.push_back(speaker);
        QTreeWidgetItem* memo =
            addNode(speaker, nullptr, project_.GetLSMemo(i), kImageMemo, counter);
        memo->setFlags(memo->flags() | Qt::ItemIsEditable);
        for (int m = 0; m < kProjectFilesPerSpeaker; ++m) {
            const std::string file = project_.GetFileName(i, m);
            if (file.empty() || !platform::FileExists(file)) {
                // A file that is not shown must lose its old number. If it kept 3 from an earlier
                // build, findFile could return it for whichever node is number 3 now.
                project_.SetNodeIndex(i, m, -1);
                continue;
            }
            QTreeWidgetItem* curve =
                addNode(speaker, nullptr, project_.GetTraceCaption(i, m), kImageCurve, counter);
            curve->setFlags(curve->flags() | Qt::ItemIsEditable);
            project_.SetNodeIndex(i, m, curve->data(0, kIndexRole).toInt());
        }
    }
    const int current = CurrentSpeaker();
    // The current loudspeaker is kept outside this window and may not fit this project, so its
    // range is checked before it is used as an index.
    if (current >= 0 && current < static_cast<int>(speakerNodes_.size()))
        speakerNodes_[static_cast<std::size_t>(current)]->setExpanded(true);
    root->setExpanded(true);
    building_ = false;
    // Brings the actions into line with the new tree, whose old selection went with the old items.
    treeChange();
}

// Searches all file slots for the node's number. Only curve nodes have theirs stored in the
// project, so a project, loudspeaker or memo node gives false and leaves speaker and file as the
// caller set them.
bool TMatrixQT::findFile(const QTreeWidgetItem* node, int& speaker, int& file) const {
    const int index = node->data(0, kIndexRole).toInt();
    for (int i = 0; i < project_.GetLSCount(); ++i)
        for (int m = 0; m < kProjectFilesPerSpeaker; ++m)
            if (project_.GetNodeIndex(i, m) == index) {
                speaker = i;
                file = m;
                return true;
            }
    return false;
}

void TMatrixQT::treeChange() {
    const QTreeWidgetItem* item = tree->currentItem();
    const int level = levelOf(item);
    aEdit->SetEnabled(item && level > 0);
    // Memos are at level 2 as well, so the image number has to tell a curve from them.
    aDelete->SetEnabled(item && level == 2 && item->data(0, kImageRole).toInt() == kImageCurve);
    if (!item) return;
    int speaker = -1;
    int file = -1;
    // For a memo node findFile fails and the label is emptied; for a curve it shows the file's
    // path.
    if (level == 2)
        sBUnten->setText(findFile(item, speaker, file) ? q(project_.GetFileName(speaker, file))
                                                       : QString());
    else if (level == 1)
        for (std::size_t i = 0; i < speakerNodes_.size(); ++i)
            if (speakerNodes_[i] == item)
                sBUnten->setText(q(project_.GetLSMemo(static_cast<int>(i))));
}

void TMatrixQT::treeEdited(QTreeWidgetItem* item) {
    const QString text = item->text(0);
    // An emptied text is not stored, so the project keeps the name or memo it had.
    if (text.isEmpty()) return;
    const int level = levelOf(item);
    const int image = item->data(0, kImageRole).toInt();
    // Level and image together choose the target: a curve's trace is renamed, a memo goes to the
    // loudspeaker that is its parent, and level 1 is the loudspeaker's own name.
    if (level == 2 && image == kImageCurve) {
        int speaker = -1;
        int file = -1;
        if (findFile(item, speaker, file)) project_.RenameTrace(speaker, file, text.toStdString());
    } else if (level == 2 && image == kImageMemo) {
        for (std::size_t i = 0; i < speakerNodes_.size(); ++i)
            if (speakerNodes_[i] == item->parent())
                project_.SetLSMemo(static_cast<int>(i), text.toStdString());
    } else if (level == 1) {
        // Only the name is cut, not the memo: of 45 typed characters the first 40 are stored.
        for (std::size_t i = 0; i < speakerNodes_.size(); ++i)
            if (speakerNodes_[i] == item)
                project_.SetLSName(static_cast<int>(i), text.left(kMaxSpeakerName).toStdString());
    }
}

void TMatrixQT::treeContextPopup(const QPoint& at) {
    // A right press selects the node under it, so the actions work on what was pressed.
    if (QTreeWidgetItem* item = tree->itemAt(at)) tree->setCurrentItem(item);
    // Called directly because selecting the node that is already current emits no signal, and the
    // actions must be right before the popup opens.
    treeChange();
    // The point is relative to the viewport, not to the tree's frame, so the viewport has to
    // convert it.
    const QPoint global = tree->viewport()->mapToGlobal(at);
    treePop->Popup(global.x(), global.y());
}

void TMatrixQT::aEditExecute() {
    if (QTreeWidgetItem* item = tree->currentItem(); item && levelOf(item) > 0)
        tree->editItem(item);
}

// Goes through findFile, so nothing happens unless the current node is a curve. The folder test
// comes before the question, and nothing is deleted without a Yes.
void TMatrixQT::aDeleteExecute() {
    QTreeWidgetItem* item = tree->currentItem();
    int speaker = -1;
    int file = -1;
    if (!item || !findFile(item, speaker, file)) return;
    const std::string path = project_.GetFileName(speaker, file);
    if (!IsInsideFolder(path, project_.GetPath())) {
        // A project can name any file; only its own folder's files are deleted.
        MessageBoxRequest box;
        box.caption = LanguageText(1044);
        box.text = path + "\r" + LanguageText(1501);
        box.icon = MessageIcon::Warning;
        ShowMessageBox(box);
        return;
    }
    MessageBoxRequest ask;
    ask.caption = LanguageText(1044);
    ask.text = item->text(0).toStdString() + "\r" + path + "\r" + LanguageText(1045);
    ask.icon = MessageIcon::Warning;
    ask.buttons = MessageButtons::YesNo;
    if (ShowMessageBox(ask) != MessageAnswer::Yes) return;
    DeleteProjectTraceFile(project_, speaker, file);
    // Looks at the disk again instead of just removing the node, so a curve whose file is still
    // there shows up again. The rebuild deletes item, which must not be used after this.
    BuildTree();
}

void TMatrixQT::aNewSpeakerExecute() {
    TStringEdit edit(this);
    edit.setWindowTitle(t(798));
    edit.Edit1->setText(t(117));
    edit.Edit1->setMaxLength(kMaxSpeakerName);
    // Cancelling and an empty name both end here with the project unchanged.
    if (edit.exec() != QDialog::Accepted || edit.Edit1->text().isEmpty()) return;
    const std::string name = edit.Edit1->text().toStdString();
    project_.AddLS(name, name);
    BuildTree();
}

// Only the info lines wait for this button; the edits made in the tree are in the project already.
// Closing the dialog in another way leaves the info lines as they were.
void TMatrixQT::Button1Click() {
    std::vector<std::string> lines;
    const QString text = mInfo->toPlainText();
    // Splitting an empty text would give one empty line, so an empty box is stored as no lines at
    // all. Blank lines inside the text are kept.
    if (!text.isEmpty())
        for (const QString& line : text.split(QLatin1Char('\n')))
            lines.push_back(line.toStdString());
    project_.SetInfoLines(lines);
    accept();
}

// ---- TProjektFileSelect ----------------------------------------------------------------------

TProjektFileSelect::TProjektFileSelect(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ProjektFileSelect"));
    SetHelpContext(this, 5230);
    setWindowTitle(t(1046));
    tree = new QTreeWidget(this);
    tree->setHeaderHidden(true);
    tree->setMouseTracking(true);
    StatusBar1 = new QLabel(this);
    StatusBar1->setAlignment(Qt::AlignCenter);
    StatusBar1->setFrameShape(QFrame::StyledPanel);
    BitBtn1 = new QPushButton(t(408), this);
    BitBtn2 = new QPushButton(t(830), this);
    BitBtn2->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BitBtn2);
    buttons->addWidget(BitBtn1);
    auto* all = new QVBoxLayout(this);
    all->addWidget(tree, 1);
    all->addWidget(StatusBar1);
    all->addLayout(buttons);
    resize(480, 420);
    ApplySchemeColors(*this, false);
    ApplySchemeColors(*tree, true);
    connect(tree, &QTreeWidget::currentItemChanged, this, &TProjektFileSelect::treeChange);
    connect(tree, &QTreeWidget::itemDoubleClicked, this, [this] {
        // A double click confirms only when OK could be pressed too, that is on a curve node; on
        // other nodes it does not close the dialog.
        if (BitBtn2->isEnabled()) accept();
    });
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::reject);
}

void TProjektFileSelect::SetProject(const TPro& project, bool irMode) {
    // The node numbers written below go into this copy, so the numbers in the caller's project,
    // which TMatrixQT relies on, are not touched.
    project_.Assign(&project);
    irMode_ = irMode;
    chosen_.clear();
    tree->clear();
    int counter = 0;
    QTreeWidgetItem* root = addNode(nullptr, tree, project_.GetName(), kImageProject, counter);
    for (int i = 0; i < project_.GetLSCount(); ++i) {
        // The one place where the mode matters: both passes below ask it for the path, so the test
        // for any file and the list of nodes agree.
        const auto fileOf = [&](int m) {
            return irMode_ ? project_.GetIRFileName(i, m) : project_.GetFileName(i, m);
        };
        bool any = false;
        for (int m = 0; m < kProjectFilesPerSpeaker && !any; ++m)
            any = !fileOf(m).empty() && platform::FileExists(fileOf(m));
        // A loudspeaker with no existing file of this kind gets no node, as there would be nothing
        // to choose under it.
        if (!any) {
            for (int m = 0; m < kProjectFilesPerSpeaker; ++m)
                project_.SetNodeIndex(i, m, -1);
            continue;
        }
        QTreeWidgetItem* speaker =
            addNode(root, nullptr, project_.GetLSName(i), kImageSpeaker, counter);
        // Because loudspeakers can be left out, the node's position is not its number. If only 0
        // and 2 have files, the second node is loudspeaker 2, and treeChange reads that from here.
        speaker->setData(0, kImageRole + 2, i);
        for (int m = 0; m < kProjectFilesPerSpeaker; ++m) {
            const std::string file = fileOf(m);
            if (file.empty() || !platform::FileExists(file)) {
                project_.SetNodeIndex(i, m, -1);
                continue;
            }
            QTreeWidgetItem* node =
                addNode(speaker, nullptr, fileDisplayName(file), kImageCurve, counter);
            node->setData(0, kImageRole + 2, q(file));
            project_.SetNodeIndex(i, m, node->data(0, kIndexRole).toInt());
        }
    }
    root->setExpanded(true);
    // Stays off until treeChange sees a curve node become current.
    BitBtn2->setEnabled(false);
}

void TProjektFileSelect::treeChange() {
    const QTreeWidgetItem* item = tree->currentItem();
    const int level = levelOf(item);
    BitBtn2->setEnabled(item && level == 2);
    if (!item) return;
    if (level == 0) {
        StatusBar1->setText(q(project_.GetLocation()));
    } else if (level == 1) {
        StatusBar1->setText(q(project_.GetLSMemo(item->data(0, kImageRole + 2).toInt())));
    } else {
        // Moving on to a loudspeaker or the project keeps this path, but OK is disabled there, so
        // an accepted dialog has the path of the current curve.
        chosen_ = item->data(0, kImageRole + 2).toString().toStdString();
        StatusBar1->setText(q(chosen_));
    }
}

// An empty result means that the user cancelled.
std::string RunProjectFileSelect(const TPro& project, bool irMode) {
    TProjektFileSelect dialog;
    dialog.SetProject(project, irMode);
    return dialog.exec() == QDialog::Accepted ? dialog.GetSelectedFile() : std::string();
}

} // namespace quorvel
