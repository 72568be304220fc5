/*
 * Shows time differences as a painted table in which mouse and keys pick a pair. The dialog owns
 * the values and the selection, while its grid child holds just the cell size and asks the dialog
 * for texts whenever it measures or paints. New values or cursors are followed by FitCells and
 * then a repaint, because the cell width depends on the texts. Clicks and arrow keys both end in
 * SelectCell, which guards the range and the diagonal.
 */
#include "traces/ui/delay_matrix_window.h"

#include "core/colour_scheme.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/ui/readable_style.h"
#include "core/ui/small_dialogs.h"
#include "traces/program_traces.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel {

namespace {
// The scheme's entry n while a skin is in use, else the palette's colour for the given role.
// Scheme colours keep red in the lowest byte, so 255 becomes (255, 0, 0).
QColor schemeColour(int n, QPalette::ColorRole fallback, const QPalette& palette) {
    if (ZORGUI && ZORGUI->UseSkin()) {
        const std::uint32_t c = ZORGUI->Color(n);
        return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    }
    return palette.color(fallback);
}
} // namespace

TDMatrixGrid::TDMatrixGrid(TfDMatrix& owner, QWidget* parent) : QWidget(parent), owner_(owner) {
    setObjectName(QStringLiteral("dGrid"));
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(sizeHint());
}

QSize TDMatrixGrid::sizeHint() const {
    // The extra pixel holds the last right and bottom border, since drawRect draws one pixel
    // beyond the rectangle's width and height. At the smallest size, 8 columns need 8 * 66 + 1 =
    // 529 pixels.
    return {kDelayMatrixCells * columnWidth_ + 1, kDelayMatrixCells * rowHeight_ + 1};
}

QFont TDMatrixGrid::cellFont() const {
    QFont f = font();
    f.setPointSize(10);
    return f;
}

void TDMatrixGrid::FitCells() {
    // A difference of a second or more ("-1,000.0ms", an unset cursor) is wider than the
    // smallest cell; centred text would lose both ends.
    constexpr int kMargin = 4;
    const QFontMetrics m(cellFont());
    // Measuring starts from the minimum and not from the current width, so the columns also shrink
    // again when the texts get shorter.
    int width = kColumnWidth;
    for (int r = 0; r < kDelayMatrixCells; ++r)
        for (int c = 0; c < kDelayMatrixCells; ++c)
            for (const QString& line : owner_.CellTexts(c, r))
                width = std::max(width, m.horizontalAdvance(line) + 2 * kMargin);
    // Two lines, 2 pixels from the top and from the bottom, and some room between them.
    const int height = std::max(kRowHeight, 2 * m.height() + 6);
    // Most calls end here, before the layout and the window size are touched.
    if (width == columnWidth_ && height == rowHeight_) return;
    columnWidth_ = width;
    rowHeight_ = height;
    setFixedSize(sizeHint());
    // The fixed size applies to the grid alone, so the window around it has to be fitted
    // separately. A grid without a parent is its own window and is already done.
    if (QWidget* window = this->window(); window && window != this) window->adjustSize();
}

void TDMatrixGrid::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QFont font = cellFont();
    p.setFont(font);
    const QPalette& pal = palette();
    const QColor face = schemeColour(23, QPalette::Button, pal);
    const QColor text = schemeColour(24, QPalette::WindowText, pal);
    const QFontMetrics m(font);
    for (int r = 0; r < kDelayMatrixCells; ++r)
        for (int c = 0; c < kDelayMatrixCells; ++c) {
            const QRect cell(c * columnWidth_, r * rowHeight_, columnWidth_, rowHeight_);
            const bool selected = c == owner_.SelectedColumn() && r == owner_.SelectedRow();
            p.fillRect(cell, selected ? pal.color(QPalette::Highlight) : face);
            p.setPen(pal.color(QPalette::Mid));
            p.drawRect(cell);
            // The diagonal would compare a time with itself, so it gets its background and border
            // but no text.
            if (c == r) continue;
            p.setPen(selected ? PaintedTextColour(pal.color(QPalette::HighlightedText),
                                                  pal.color(QPalette::Highlight))
                              : PaintedTextColour(text, face));
            const QStringList lines = owner_.CellTexts(c, r);
            // One line is a heading and is centred; two lines are a difference, with ms at the top
            // and the distance at the bottom.
            if (lines.size() == 1) {
                p.drawText(cell, Qt::AlignCenter, lines[0]);
            } else if (lines.size() == 2) {
                p.drawText(QRect(cell.left(), cell.top() + 2, cell.width(), m.height()),
                           Qt::AlignHCenter | Qt::AlignTop, lines[0]);
                p.drawText(
                    QRect(cell.left(), cell.bottom() - 2 - m.height(), cell.width(), m.height()),
                    Qt::AlignHCenter | Qt::AlignBottom, lines[1]);
            }
        }
}

void TDMatrixGrid::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // Integer division gives the cell: x = 140 with 66-pixel columns is column 2. The border pixel
    // at the far edge gives index 8, which SelectCell refuses.
    owner_.SelectCell(at.x() / columnWidth_, at.y() / rowHeight_);
}

void TDMatrixGrid::keyPressEvent(QKeyEvent* event) {
    int c = owner_.SelectedColumn();
    int r = owner_.SelectedRow();
    switch (event->key()) {
    case Qt::Key_Left:
        --c;
        break;
    case Qt::Key_Right:
        ++c;
        break;
    case Qt::Key_Up:
        --r;
        break;
    case Qt::Key_Down:
        ++r;
        break;
    default:
        // Other keys go to the base class, which ignores them, so that the dialog still receives
        // Escape and Enter.
        QWidget::keyPressEvent(event);
        return;
    }
    // A horizontal step that lands on the diagonal goes one cell further: from column 3 in row 2,
    // Left gives 2 and then 1. From column 1 in row 0 it gives -1, which SelectCell refuses, so
    // the selection stays.
    if (c == r) c += event->key() == Qt::Key_Left ? -1 : (event->key() == Qt::Key_Right ? 1 : 0);
    // Still equal here means a vertical key, as the line above has already moved a horizontal one
    // off the diagonal. From row 2 in column 3, Down gives 3 and then 4.
    if (c == r) r += event->key() == Qt::Key_Up ? -1 : 1;
    owner_.SelectCell(c, r);
}

TfDMatrix::TfDMatrix(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fDMatrix"));
    setModal(true);
    auto* outer = new QVBoxLayout(this);
    dGrid = new TDMatrixGrid(*this, this);
    outer->addWidget(dGrid);
    Panel2 = new QLabel(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFrameShape(QFrame::StyledPanel);
    Panel2->setMinimumHeight(22);
    outer->addWidget(Panel2);
    auto* panel1 = new QWidget(this);
    panel1->setObjectName(QStringLiteral("Panel1"));
    auto* row = new QHBoxLayout(panel1);
    row->addStretch(1);
    BitBtn1 = new QPushButton(QString::fromStdString(LanguageText(513)), panel1);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    row->addWidget(BitBtn1);
    outer->addWidget(panel1);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    QFont f = font();
    f.setPointSize(10);
    setFont(f);
    if (ZORGUI && ZORGUI->UseSkin()) {
        // The window and its Close button in the form's colours.
        const QPalette p = palette();
        ApplyFaceColours(*this, schemeColour(23, QPalette::Window, p),
                         schemeColour(24, QPalette::WindowText, p));
    }
    setWindowTitle(QString::fromStdString(LanguageText(matrix_.CaptionText())));
    // Runs after setFont, because the cells are measured with the font the grid inherits from the
    // dialog.
    dGrid->FitCells();
}

void TfDMatrix::LoadValues(bool fromDelayMemories) {
    if (fromDelayMemories) {
        matrix_.LoadFromDelayMemories(GlobalSettings().Reg.Delaytime);
    } else if (TProgramTraces* traces = ProgramTraces()) {
        matrix_.LoadFromTimeMarkers(traces->TimeMarkers);
    } else {
        matrix_.LoadFromTimeMarkers({});
    }
    // The caption comes from the matrix, so it is read after loading.
    setWindowTitle(QString::fromStdString(LanguageText(matrix_.CaptionText())));
    dGrid->FitCells();
    dGrid->update();
}

void TfDMatrix::SetCursors(double cursorSamples, double markerSamples, double sampleRate) {
    matrix_.SetCursors(cursorSamples, markerSamples, sampleRate);
    dGrid->FitCells();
    dGrid->update();
}

bool TfDMatrix::SelectCell(int column, int row) {
    // A refused cell leaves the selection and the panel text as they were. Column 0 and row 0 hold
    // the headings but can be selected like the others, and the initial selection is column 1 in
    // row 0.
    if (column == row || column < 0 || row < 0 || column >= kDelayMatrixCells ||
        row >= kDelayMatrixCells)
        return false;
    column_ = column;
    row_ = row;
    Panel2->setText(QString::fromStdString(matrix_.Description(column, row)));
    dGrid->update();
    return true;
}

QStringList TfDMatrix::CellTexts(int column, int row) const {
    // The diagonal is tested first, which also keeps the corner, where both heading rules would
    // apply, empty. FitCells and paintEvent both take their texts from here, so what is measured
    // is what is drawn.
    if (column == row) return {};
    if (row == 0) return {QString::fromStdString(TDelayMatrix::Heading(column))};
    if (column == 0) return {QString::fromStdString(TDelayMatrix::Heading(row))};
    const auto [ms, distance] = matrix_.CellLines(column, row);
    return {QString::fromStdString(ms), QString::fromStdString(distance)};
}

} // namespace quorvel
