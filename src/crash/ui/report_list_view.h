#pragma once

// The list of a crash dialog's call-stack, modules and processes pages: one row per table row,
// group headers drawn across the row in bold on a tinted band with a fold sign, and the rows under
// a header folded away and back by a click on the header.

#include <QTreeWidget>

#include <string>
#include <vector>

namespace quorvel::crash {

class TListViewItems : public QTreeWidget {
    Q_OBJECT
public:
    explicit TListViewItems(QWidget* parent = nullptr);

    void SetColumns(const std::vector<std::string>& captions);
    // Appends a row: a header (text across the row) or the cells of a row; a row whose cells are
    // all blank separates groups. Rows below the second header level are indented.
    void AddRow(const std::vector<std::string>& cells, const std::string& headerText, bool isHeader,
                int image = -1);
    // Folds or unfolds the rows of the header at that row index; false when it is no header.
    bool ToggleRow(int row);
    bool IsExpanded(int row) const;
    int VisibleRowCount() const;
    void ClearRows();

    // Fills the list from a table of the report text (title, rules, header row and body rows).
    void LoadTable(const std::string& tableText);

private:
    struct RowInfo {
        bool header = false;
        bool empty = false;
        bool expanded = true;
        int level = 0;
    };
    std::vector<RowInfo> rows_;
    int level_ = 0;
};

} // namespace quorvel::crash
