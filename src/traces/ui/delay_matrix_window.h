#pragma once

// The delay matrix TfDMatrix: a modal window with the differences between five stored times,
// the cursor and the marker, in ms and as distances. A selected cell describes its pair in the
// lower panel.

#include "traces/delay_matrix.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace quorvel {

class TfDMatrix;

// The grid dGrid: 8 × 8 cells drawn by the window.
class TDMatrixGrid : public QWidget {
    Q_OBJECT
public:
    TDMatrixGrid(TfDMatrix& owner, QWidget* parent);
    // The smallest cells; they grow to hold the widest text.
    static constexpr int kColumnWidth = 66;
    static constexpr int kRowHeight = 40;
    QSize sizeHint() const override;
    int ColumnWidth() const { return columnWidth_; }
    int RowHeight() const { return rowHeight_; }
    // Sizes the cells to the texts they show now.
    void FitCells();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QFont cellFont() const;
    TfDMatrix& owner_;
    int columnWidth_ = kColumnWidth;
    int rowHeight_ = kRowHeight;
};

class TfDMatrix : public QDialog {
    Q_OBJECT

public:
    explicit TfDMatrix(QWidget* parent = nullptr);

    // From the first five delay memories (with `fromDelayMemories`) or the five time markers.
    void LoadValues(bool fromDelayMemories);
    // Cursor and marker in samples; nothing changes for a sample rate not above 0.
    void SetCursors(double cursorSamples, double markerSamples, double sampleRate);

    TDelayMatrix& Matrix() { return matrix_; }
    // Selects a cell (the diagonal cannot be selected); false when refused.
    bool SelectCell(int column, int row);
    int SelectedColumn() const { return column_; }
    int SelectedRow() const { return row_; }
    // The texts a cell shows (headings, or the two lines of a difference); empty on the diagonal.
    QStringList CellTexts(int column, int row) const;

    TDMatrixGrid* dGrid = nullptr;
    QLabel* Panel2 = nullptr;
    QPushButton* BitBtn1 = nullptr;

private:
    TDelayMatrix matrix_;
    int column_ = 1;
    int row_ = 0;
};

} // namespace quorvel
