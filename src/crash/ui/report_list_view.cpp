#include "crash/ui/report_list_view.h"

#include <QHeaderView>
#include <QStyle>

#include <sstream>

namespace quorvel::crash {

namespace {

const QColor kHeaderBand(204, 218, 241);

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

void TListViewItems::SetColumns(const std::vector<std::string>& captions) {
    QStringList labels;
    for (const auto& c : captions)
        labels << QString::fromStdString(c);
    setColumnCount(labels.size());
    setHeaderLabels(labels);
}

void TListViewItems::AddRow(const std::vector<std::string>& cells, const std::string& headerText,
                            bool isHeader, int image) {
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
    if (isHeader) {
        item->setText(0, QStringLiteral("\u2212 ") + QString::fromStdString(headerText));
        item->setFirstColumnSpanned(true);
        QFont bold = font();
        bold.setBold(true);
        item->setFont(0, bold);
        for (int c = 0; c < columnCount(); ++c)
            item->setBackground(c, kHeaderBand);
    } else {
        const QString indent = (!info.empty && level_ >= 2) ? QStringLiteral("    ") : QString();
        for (std::size_t c = 0; c < cells.size() && static_cast<int>(c) < columnCount(); ++c)
            item->setText(static_cast<int>(c),
                          (c == 0 ? indent : QString()) + QString::fromStdString(cells[c]));
        if (image == 3) item->setIcon(0, style()->standardIcon(QStyle::SP_FileIcon));
    }
    rows_.push_back(info);
}

bool TListViewItems::ToggleRow(int row) {
    if (row < 0 || row >= static_cast<int>(rows_.size()) || !rows_[row].header) return false;
    RowInfo& header = rows_[row];
    header.expanded = !header.expanded;
    QTreeWidgetItem* item = topLevelItem(row);
    QString text = item->text(0);
    text.replace(0, 1, header.expanded ? QStringLiteral("\u2212") : QStringLiteral("+"));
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

void TListViewItems::LoadTable(const std::string& tableText) {
    ClearRows();
    const auto lines = Lines(tableText);
    std::vector<std::size_t> rules;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (IsRule(lines[i])) rules.push_back(i);
    if (rules.size() < 3) return;
    // The header row stands between the first two rules of the table.
    const std::size_t headerRow = rules[rules.size() - 3] + 1;
    if (headerRow < lines.size()) SetColumns(Cells(lines[headerRow]));
    for (std::size_t i = rules[rules.size() - 2] + 1; i < rules.back(); ++i) {
        const std::string& row = lines[i];
        if (row.size() < 2 || row.front() != '|') continue;
        const std::string inner = row.substr(1, row.size() - 2);
        if (IsRule(inner)) continue;
        const auto cells = Cells(row);
        if (cells.size() == 1 && !cells[0].empty()) {
            AddRow({}, cells[0], true);
        } else {
            const bool withLine = cells.size() == 6 && !cells[5].empty();
            AddRow(cells, "", false, withLine ? 3 : -1);
        }
    }
    for (int c = 0; c + 1 < columnCount(); ++c)
        resizeColumnToContents(c);
}

} // namespace quorvel::crash
