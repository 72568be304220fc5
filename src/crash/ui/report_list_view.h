#pragma once

// The list of a crash dialog's call-stack, modules and processes pages: one row per table row in
// a fixed-pitch font, group headers drawn across the row in bold on a tinted band with a fold
// sign, and the rows under a header folded away and back by a click on the sign, a double click
// on the header or Enter.

#include <QTreeWidget>

#include <string>
#include <vector>

namespace quorvel::crash {

// The small images of the rows.
enum ListImage : int {
    kImageNone = -1,
    kImageLibrary = 0,
    kImagePackage = 1,
    kImageProgram = 2,
    kImageSourceLine = 3, // a call-stack entry whose line is known
};

// The tables the list shows.
enum class ListTable { CallStack, Modules, Processes };

class TListViewItems : public QTreeWidget {
    Q_OBJECT
public:
    explicit TListViewItems(QWidget* parent = nullptr);

    // The columns; those flagged in `rightAligned` draw their cells right-aligned.
    void SetColumns(const std::vector<std::string>& captions,
                    const std::vector<bool>& rightAligned = {});
    // Appends a row: a header (text across the row) or the cells of a row; a row whose cells are
    // all blank separates groups. Rows below the second header level are indented. A header's
    // colour code picks its text colour: 1 navy, 3 maroon, others grey; 0 also moves it one step
    // to the right.
    void AddRow(const std::vector<std::string>& cells, const std::string& headerText, bool isHeader,
                int colourCode = 1, int image = kImageNone);
    // The image of a row (kImageNone for headers and rows without one).
    int RowImage(int row) const;
    // Folds or unfolds the rows of the header at that row index; false when it is no header.
    bool ToggleRow(int row);
    // Where a header row's fold sign is, in the viewport; empty for other rows.
    QRect SignRect(int row) const;
    bool IsExpanded(int row) const;
    int VisibleRowCount() const;
    void ClearRows();
    // Sets the column widths; a width equal to its default (one the user never set) grows to fit
    // the column's values and caption.
    void SetColumnWidths(const std::vector<int>& widths, const std::vector<int>& defaults);
    // The font of the list pages: the fixed-pitch one.
    static QFont ListFont();

    // Fills the list from a table of the report text (title, rules, header row and body rows).
    // `programName` is the file name of the program's own module (empty: this program's).
    void LoadTable(const std::string& tableText, ListTable table = ListTable::CallStack,
                   const std::string& programName = {});

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    // The row, then the focus frame around the current row: in the focused colour when the row
    // is selected and the list has the keys, else in the unfocused colour.
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;

private:
    struct RowInfo {
        bool header = false;
        bool empty = false;
        bool expanded = true;
        int level = 0;
        int signOffset = 0; // pixels from the row's left edge to a header's sign
    };
    // The header row at a point of the viewport, or -1.
    int HeaderRowAt(const QPoint& at) const;
    std::vector<RowInfo> rows_;
    std::vector<bool> rightAligned_;
    int level_ = 0;
    QString step_; // the blanks of one indent step
};

} // namespace quorvel::crash
