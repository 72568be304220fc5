#include "crash/ui/report_list_view.h"

#include <QHeaderView>
#include <QStyle>

#include <cctype>
#include <iterator>
#include <sstream>

#include "crash/crash_services.h"
#include "crash/modules.h"
#include "platform/paths.h"

namespace quorvel::crash {

namespace {

const QColor kHeaderBand(204, 218, 241);
constexpr int kImageRole = Qt::UserRole + 1;

QColor headerColour(int code) {
    switch (code) {
    case 1:
        return {0, 0, 128}; // a live thread
    case 3:
        return {128, 0, 0}; // the thread of the error
    default:
        return {96, 96, 96};
    }
}

QIcon imageIcon(const QStyle* style, int image) {
    static constexpr QStyle::StandardPixmap kIcons[] = {
        QStyle::SP_FileLinkIcon,  // library
        QStyle::SP_DirClosedIcon, // package
        QStyle::SP_ComputerIcon,  // program
        QStyle::SP_FileIcon,      // a source line
    };
    if (image < 0 || image >= static_cast<int>(std::size(kIcons))) return {};
    return style->standardIcon(kIcons[image]);
}

std::string upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The image of a module by its file: a package, the program itself, or another library.
int moduleImage(const std::string& file, const std::string& programName) {
    const std::string name = upper(file);
    if (endsWith(name, ".BPL") || endsWith(name, ".DPL")) return kImagePackage;
    if (endsWith(name, ".EXE") || (!programName.empty() && name == upper(programName)))
        return kImageProgram;
    return kImageLibrary;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool IsRule(const std::string& line) {
    return !line.empty() && line.find_first_not_of('-') == std::string::npos;
}

std::vector<std::string> Cells(const std::string& row) {
    std::vector<std::string> cells;
    std::size_t start = 1;
    for (auto bar = row.find('|', start); bar != std::string::npos; bar = row.find('|', start)) {
        std::string cell = row.substr(start, bar - start);
        const auto first = cell.find_first_not_of(' ');
        cell = first == std::string::npos
                   ? ""
                   : cell.substr(first, cell.find_last_not_of(' ') - first + 1);
        cells.push_back(cell);
        start = bar + 1;
    }
    return cells;
}

// The report's byte counts as a number; 0 for an empty or foreign cell.
std::uint64_t pageByteCount(const std::string& cell) {
    std::uint64_t n = 0;
    for (char c : cell) {
        if (c == ' ') continue;
        if (c < '0' || c > '9') return 0;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
}

// The modules page shows a version to its second point ("1.0.x") and the size in kilobytes
// ("591 Kb") where the report holds the full version and the bytes.
std::vector<std::string> modulesPageCells(std::vector<std::string> cells) {
    if (cells.size() > 3) cells[3] = VersionWildcardText(cells[3]);
    if (cells.size() > 4) cells[4] = SizeKbText(pageByteCount(cells[4]));
    return cells;
}

// The processes page: the version to its second point, the memory in whole kilobytes.
std::vector<std::string> processesPageCells(std::vector<std::string> cells) {
    if (cells.size() > 3) cells[3] = VersionWildcardText(cells[3]);
    if (cells.size() > 4) {
        const std::string kb = SizeKbText(pageByteCount(cells[4]));
        cells[4] = kb.empty() ? std::string() : kb.substr(0, kb.size() - 3);
    }
    return cells;
}

} // namespace

TListViewItems::TListViewItems(QWidget* parent) : QTreeWidget(parent) {
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAllColumnsShowFocus(true);
    header()->setStretchLastSection(true);
    connect(this, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item, int) { ToggleRow(indexOfTopLevelItem(item)); });
}

void TListViewItems::SetColumns(const std::vector<std::string>& captions,
                                const std::vector<bool>& rightAligned) {
    QStringList labels;
    for (const auto& c : captions)
        labels << QString::fromStdString(c);
    setColumnCount(labels.size());
    setHeaderLabels(labels);
    rightAligned_ = rightAligned;
    rightAligned_.resize(captions.size(), false);
    for (int c = 0; c < columnCount(); ++c)
        headerItem()->setTextAlignment(c, (rightAligned_[c] ? Qt::AlignRight : Qt::AlignLeft) |
                                              Qt::AlignVCenter);
}

int TListViewItems::RowImage(int row) const {
    const QTreeWidgetItem* item = topLevelItem(row);
    return item != nullptr ? item->data(0, kImageRole).toInt() : kImageNone;
}

void TListViewItems::AddRow(const std::vector<std::string>& cells, const std::string& headerText,
                            bool isHeader, int colourCode, int image) {
    RowInfo info;
    info.header = isHeader;
    bool blank = true;
    for (const auto& c : cells)
        if (c.find_first_not_of(' ') != std::string::npos) blank = false;
    info.empty = !isHeader && blank;
    if (isHeader) ++level_;
    if (info.empty) level_ = 0;
    info.level = level_;
    auto* item = new QTreeWidgetItem(this);
    item->setData(0, kImageRole, isHeader || info.empty ? kImageNone : image);
    if (isHeader) {
        const QString shift = colourCode == 0 ? QStringLiteral("    ") : QString();
        item->setText(0, shift + QStringLiteral("\u2212 ") + QString::fromStdString(headerText));
        item->setFirstColumnSpanned(true);
        QFont bold = font();
        bold.setBold(true);
        item->setFont(0, bold);
        item->setForeground(0, headerColour(colourCode));
        for (int c = 0; c < columnCount(); ++c)
            item->setBackground(c, kHeaderBand);
    } else {
        const QString indent = (!info.empty && level_ >= 2) ? QStringLiteral("    ") : QString();
        for (std::size_t c = 0; c < cells.size() && static_cast<int>(c) < columnCount(); ++c) {
            const int column = static_cast<int>(c);
            item->setText(column, (c == 0 ? indent : QString()) + QString::fromStdString(cells[c]));
            const bool right = c < rightAligned_.size() && rightAligned_[c];
            item->setTextAlignment(column,
                                   (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        }
        if (!info.empty) item->setIcon(0, imageIcon(style(), image));
    }
    rows_.push_back(info);
}

bool TListViewItems::ToggleRow(int row) {
    if (row < 0 || row >= static_cast<int>(rows_.size()) || !rows_[row].header) return false;
    RowInfo& header = rows_[row];
    header.expanded = !header.expanded;
    QTreeWidgetItem* item = topLevelItem(row);
    QString text = item->text(0);
    const auto sign = text.indexOf(header.expanded ? QChar('+') : QChar(0x2212));
    if (sign >= 0)
        text.replace(sign, 1, header.expanded ? QStringLiteral("\u2212") : QStringLiteral("+"));
    item->setText(0, text);
    // The rows of the group: up to the next header of the same or a higher level, or a separator.
    for (int r = row + 1; r < static_cast<int>(rows_.size()); ++r) {
        if (rows_[r].empty || (rows_[r].header && rows_[r].level <= header.level)) break;
        bool hidden = !header.expanded;
        topLevelItem(r)->setHidden(hidden);
    }
    return true;
}

bool TListViewItems::IsExpanded(int row) const {
    return row >= 0 && row < static_cast<int>(rows_.size()) && rows_[row].expanded;
}

int TListViewItems::VisibleRowCount() const {
    int n = 0;
    for (int r = 0; r < topLevelItemCount(); ++r)
        if (!topLevelItem(r)->isHidden()) ++n;
    return n;
}

void TListViewItems::ClearRows() {
    clear();
    rows_.clear();
    level_ = 0;
}

void TListViewItems::LoadTable(const std::string& tableText, ListTable table,
                               const std::string& programName) {
    ClearRows();
    const std::string program =
        programName.empty() ? platform::ExtractFileName(GetAppFileName()) : programName;
    // Right-aligned: Line (call stack); Version and Size (modules); Memory, Priority and Threads
    // (processes).
    const std::vector<int> rightColumns = table == ListTable::CallStack ? std::vector<int>{5}
                                          : table == ListTable::Modules ? std::vector<int>{3, 4}
                                                                        : std::vector<int>{4, 5, 6};
    const auto lines = Lines(tableText);
    std::vector<std::size_t> rules;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (IsRule(lines[i])) rules.push_back(i);
    if (rules.size() < 3) return;
    // The header row stands between the first two rules of the table.
    const std::size_t headerRow = rules[rules.size() - 3] + 1;
    if (headerRow < lines.size()) {
        const auto captions = Cells(lines[headerRow]);
        std::vector<bool> right(captions.size(), false);
        for (int column : rightColumns)
            if (column < static_cast<int>(right.size()))
                right[static_cast<std::size_t>(column)] = true;
        SetColumns(captions, right);
    }
    // A group header right after a separator row is the stack of the thread that created the one
    // above (grey); others start a live thread (navy), "*" the thread of the error (maroon); "+"
    // marks a leak's group (grey).
    bool afterSeparator = false;
    for (std::size_t i = rules[rules.size() - 2] + 1; i < rules.back(); ++i) {
        const std::string& row = lines[i];
        if (row.size() < 2 || row.front() != '|') continue;
        const std::string inner = row.substr(1, row.size() - 2);
        if (IsRule(inner)) {
            afterSeparator = true;
            continue;
        }
        const auto cells = Cells(row);
        if (cells.size() == 1 && !cells[0].empty()) {
            std::string text = cells[0];
            int code = afterSeparator ? 0 : 1;
            if (text.front() == '*') {
                code = 3;
                text.erase(0, 1);
            } else if (text.front() == '+') {
                code = 0;
                text.erase(0, 1);
            }
            AddRow({}, text, true, code);
        } else if (table == ListTable::CallStack) {
            const bool withLine = cells.size() == 6 && !cells[5].empty();
            AddRow(cells, "", false, 1,
                   withLine           ? kImageSourceLine
                   : cells.size() > 1 ? moduleImage(cells[1], program)
                                      : kImageNone);
        } else if (table == ListTable::Modules) {
            AddRow(modulesPageCells(cells), "", false, 1,
                   cells.size() > 1 ? moduleImage(cells[1], program) : -1);
        } else {
            AddRow(processesPageCells(cells), "", false, 1, kImageProgram);
        }
        afterSeparator = false;
    }
    for (int c = 0; c + 1 < columnCount(); ++c)
        resizeColumnToContents(c);
}

} // namespace quorvel::crash
