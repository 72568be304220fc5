#include "crash/ui/report_list_view.h"

#include <QFontDatabase>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iterator>
#include <sstream>

#include "crash/crash_services.h"
#include "crash/modules.h"
#include "platform/paths.h"

namespace quorvel::crash {

namespace {

// The brushes of the rows.
const QColor kSelectedBackground(204, 218, 241);
const QColor kBackground(Qt::white);
const QColor kFocusFrame(49, 106, 197);      // a selected row of the list that has the keys
const QColor kFocusFrameIdle(152, 181, 226); // otherwise
const QColor kHeaderRule(123, 164, 224);
const QColor kRowSeparator(206, 203, 194);
constexpr int kImageRole = Qt::UserRole + 1;
constexpr int kHeaderRole = Qt::UserRole + 2;
constexpr int kSignOffsetRole = Qt::UserRole + 3;
constexpr int kExpandedRole = Qt::UserRole + 4;
// Pixels from the row's left edge to where an entry row's background, separator and focus frame
// begin: its indent and 2.
constexpr int kRowStartRole = Qt::UserRole + 5;
constexpr int kEmptyRole = Qt::UserRole + 6;
// A column fitted to its values grows no wider than this (a long routine name is cut).
constexpr int kWidestFittedColumn = 480;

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

// The processes page: the version to its second point, the memory in whole kilobytes ("0" for
// none).
std::vector<std::string> processesPageCells(std::vector<std::string> cells) {
    if (cells.size() > 3) cells[3] = VersionWildcardText(cells[3]);
    if (cells.size() > 4 && !cells[4].empty() &&
        cells[4].find_first_not_of("0123456789 ") == std::string::npos) {
        const auto bytes = static_cast<double>(pageByteCount(cells[4]));
        cells[4] = std::to_string(static_cast<std::uint64_t>(std::nearbyint(bytes / 1024.0)));
    }
    return cells;
}

// The fold sign of a header row, 13 pixels square, `offset` pixels from the row's left edge.
QRect signRectIn(const QRect& row, int offset) {
    return {row.left() + offset + 1, row.top() + (row.height() - 13) / 2, 13, 13};
}

// The rows as the list draws them itself: the background in the selected or the ordinary brush,
// header rows with the fold sign, the bold text across the row and a rule along the bottom,
// entry rows with their image and cells and a 1-pixel separator under each row that is not
// empty. The focus frame is the list's (TListViewItems::drawRow).
class ReportRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        const bool selected = (item.state & QStyle::State_Selected) != 0;
        painter->save();
        if (index.data(kHeaderRole).toBool())
            paintHeader(painter, item, index, selected);
        else
            paintEntry(painter, item, index, selected);
        painter->restore();
    }

    // Every row holds a whole 16-pixel image, as in a list with small images.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(std::max(size.height(), 16));
        return size;
    }

private:
    static void paintHeader(QPainter* painter, const QStyleOptionViewItem& item,
                            const QModelIndex& index, bool selected) {
        const QRect row = item.rect;
        const int offset = index.data(kSignOffsetRole).toInt();
        // Left of the row's start the list's own background, not the style's selection.
        painter->fillRect(QRect(row.left(), row.top(), offset + 2, row.height()), kBackground);
        painter->fillRect(row.adjusted(offset + 2, 0, 0, 0),
                          selected ? kSelectedBackground : kBackground);
        painter->fillRect(QRect(row.left() + offset + 2, row.bottom() - 1, row.width(), 2),
                          kHeaderRule);
        const QRect sign = signRectIn(row, offset);
        painter->setPen(QColor(128, 128, 128));
        painter->setBrush(Qt::white);
        painter->drawRect(sign.adjusted(0, 0, -1, -1));
        painter->setPen(Qt::black);
        const QPoint centre = sign.center();
        painter->drawLine(centre.x() - 3, centre.y(), centre.x() + 3, centre.y());
        if (!index.data(kExpandedRole).toBool())
            painter->drawLine(centre.x(), centre.y() - 3, centre.x(), centre.y() + 3);
        painter->setFont(item.font);
        painter->setPen(index.data(Qt::ForegroundRole).value<QBrush>().color());
        const QRect text = row.adjusted(offset + 15, -1, 0, -1);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          item.fontMetrics.elidedText(item.text, Qt::ElideRight, text.width()));
    }

    static void paintEntry(QPainter* painter, const QStyleOptionViewItem& item,
                           const QModelIndex& index, bool selected) {
        const QRect cell = item.rect;
        const bool first = index.column() == 0;
        // Column 0 begins at the row's left edge: the indent and 2 pixels stay out.
        const int start = first ? index.siblingAtColumn(0).data(kRowStartRole).toInt() : 0;
        if (start > 0)
            painter->fillRect(QRect(cell.left(), cell.top(), start, cell.height()), kBackground);
        painter->fillRect(cell.adjusted(start, 0, 0, 0),
                          selected ? kSelectedBackground : kBackground);
        if (first && !item.icon.isNull())
            item.icon.paint(painter, QRect(cell.left() + start, cell.top(), 16, 16));
        const QRect text = first ? cell.adjusted(20, 0, -2, 0) : cell.adjusted(6, 0, -6, 0);
        const Qt::Alignment along =
            item.displayAlignment & (Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter);
        painter->setFont(item.font);
        painter->setPen(item.palette.color(QPalette::Active, QPalette::Text));
        painter->drawText(text, along | Qt::AlignVCenter | Qt::TextSingleLine,
                          item.fontMetrics.elidedText(item.text, Qt::ElideRight, text.width()));
        if (!index.siblingAtColumn(0).data(kEmptyRole).toBool())
            painter->fillRect(QRect(cell.left() + start, cell.bottom(), cell.width() - start, 1),
                              kRowSeparator);
    }
};

} // namespace

QFont TListViewItems::ListFont() {
    return QFontDatabase::systemFont(QFontDatabase::FixedFont);
}

TListViewItems::TListViewItems(QWidget* parent) : QTreeWidget(parent) {
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // The focus frame is the list's own, around the whole row (drawRow), not the style's.
    setAllColumnsShowFocus(false);
    setFont(ListFont());
    setItemDelegate(new ReportRowDelegate(this));
    header()->setStretchLastSection(true);
    // Fitting a column measures every row, not only the first thousand.
    header()->setResizeContentsPrecision(-1);
}

void TListViewItems::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    // The style draws no focus of its own: the frame below is the row's.
    QStyleOptionViewItem plain = option;
    plain.state &= ~QStyle::State_HasFocus;
    QTreeWidget::drawRow(painter, plain, index);
    const QModelIndex current = currentIndex();
    if (!current.isValid() || current.row() != index.row() || current.parent() != index.parent())
        return;
    const bool selected = selectionModel()->isSelected(index.siblingAtColumn(0));
    const bool keys = hasFocus() || viewport()->hasFocus();
    const int start = index.siblingAtColumn(0).data(kRowStartRole).toInt();
    QRect row = option.rect;
    row.setLeft(row.left() + start);
    painter->save();
    painter->setPen(selected && keys ? kFocusFrame : kFocusFrameIdle);
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(row.adjusted(0, 0, -1, -1));
    painter->restore();
}

QRect TListViewItems::SignRect(int row) const {
    const QTreeWidgetItem* item = topLevelItem(row);
    if (item == nullptr || row >= static_cast<int>(rows_.size()) || !rows_[row].header) return {};
    return signRectIn(visualItemRect(item), rows_[row].signOffset);
}

int TListViewItems::HeaderRowAt(const QPoint& at) const {
    const int row = indexOfTopLevelItem(itemAt(at));
    return row >= 0 && row < static_cast<int>(rows_.size()) && rows_[row].header ? row : -1;
}

void TListViewItems::mousePressEvent(QMouseEvent* e) {
    QTreeWidget::mousePressEvent(e);
    // A click folds a header only on its sign.
    const QPoint at = e->position().toPoint();
    const int row = HeaderRowAt(at);
    if (e->button() == Qt::LeftButton && row >= 0 && SignRect(row).contains(at)) ToggleRow(row);
}

void TListViewItems::mouseDoubleClickEvent(QMouseEvent* e) {
    QTreeWidget::mouseDoubleClickEvent(e);
    // Activating a header folds it (on the sign this is the second of two clicks there).
    const int row = HeaderRowAt(e->position().toPoint());
    if (e->button() == Qt::LeftButton && row >= 0) ToggleRow(row);
}

void TListViewItems::keyPressEvent(QKeyEvent* e) {
    // Enter activates the current row: a header folds. On any row the key goes no further: the
    // dialog's default button would close it.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        const int row = indexOfTopLevelItem(currentItem());
        if (row >= 0 && row < static_cast<int>(rows_.size()) && rows_[row].header)
            ToggleRow(row);
        else
            QTreeWidget::keyPressEvent(e); // the row's activation
        e->accept();
        return;
    }
    QTreeWidget::keyPressEvent(e);
}

void TListViewItems::SetColumnWidths(const std::vector<int>& widths,
                                     const std::vector<int>& defaults) {
    for (int c = 0; c < columnCount() && c < static_cast<int>(widths.size()); ++c) {
        int width = widths[static_cast<std::size_t>(c)];
        // A width the user never set (the default) grows to the column's values and caption.
        if (c < static_cast<int>(defaults.size()) && width == defaults[static_cast<std::size_t>(c)])
            width = std::max(
                width, std::min(kWidestFittedColumn,
                                std::max(sizeHintForColumn(c), header()->sectionSizeHint(c))));
        setColumnWidth(c, width);
    }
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
    if (step_.isEmpty()) {
        // The indent step: as many blanks as make at least 14 pixels in the list's font.
        const QFontMetrics metrics(font());
        do
            step_ += ' ';
        while (metrics.horizontalAdvance(step_) < 14);
    }
    RowInfo info;
    info.header = isHeader;
    bool blank = true;
    for (const auto& c : cells)
        if (c.find_first_not_of(' ') != std::string::npos) blank = false;
    info.empty = !isHeader && blank;
    if (isHeader) ++level_;
    if (info.empty) level_ = 0;
    info.level = level_;
    const bool indented = !info.empty && level_ >= 2;
    auto* item = new QTreeWidgetItem(this);
    item->setData(0, kImageRole, isHeader || info.empty ? kImageNone : image);
    item->setData(0, kEmptyRole, info.empty);
    if (isHeader) {
        // A nested header, or the stack of a creating thread (code 0), stands one step in.
        info.signOffset =
            indented || colourCode == 0 ? QFontMetrics(font()).horizontalAdvance(step_) : 0;
        item->setText(0, QString::fromStdString(headerText));
        item->setData(0, kHeaderRole, true);
        item->setData(0, kSignOffsetRole, info.signOffset);
        item->setData(0, kExpandedRole, true);
        item->setFirstColumnSpanned(true);
        QFont bold = font();
        bold.setBold(true);
        item->setFont(0, bold);
        item->setForeground(0, headerColour(colourCode));
        item->setData(0, kRowStartRole, info.signOffset + 2);
    } else {
        const QString indent = indented ? step_ : QString();
        item->setData(0, kRowStartRole,
                      (indented ? QFontMetrics(font()).horizontalAdvance(step_) : 0) + 2);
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
    topLevelItem(row)->setData(0, kExpandedRole, header.expanded);
    // The rows of the group: up to the next header of the same or a higher level, or a separator.
    // Unfolded, a nested header that is folded shows without its rows.
    int foldedLevel = 0;
    for (int r = row + 1; r < static_cast<int>(rows_.size()); ++r) {
        const RowInfo& info = rows_[r];
        if (info.empty || (info.header && info.level <= header.level)) break;
        if (info.header && info.level <= foldedLevel) foldedLevel = 0;
        topLevelItem(r)->setHidden(!header.expanded || foldedLevel != 0);
        if (foldedLevel == 0 && info.header && !info.expanded) foldedLevel = info.level;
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
    step_.clear();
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
