/*
 * Shows the EQ sections as rows that are painted straight from the live trace, not from text kept
 * in the list. Rebuild fills sorted_ with section numbers and adds one placeholder item per entry;
 * the delegate and ClickAt both use sorted_ to turn a row into a section. A press on the viewport
 * is caught by the event filter, may switch the section in the trace, and goes to the editor
 * through SelectBand, whose notification comes back as another Rebuild. Items and sorted_ must
 * therefore change together.
 */
#include "transfer/ui/filter_liste.h"

#include "core/colour_scheme.h"
#include "core/global_settings.h"
#include "core/helpers.h"
#include "core/language_texts.h"
#include "core/ui/small_dialogs.h"
#include "dsp/acoustic_conversions.h"
#include "graphics/ui/canvas.h"
#include "platform/number_format.h"
#include "traces/eq_trace.h"
#include "traces/program_traces.h"
#include "transfer/peq_editor.h"
#include "transfer/ui/peq_set.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <cmath>

namespace quorvel {

namespace {

constexpr int kRowHeight = 14;
// Both the left edge of the frequency text and the limit of the box's click area in ClickAt, so
// drawing and hit test move together.
constexpr int kBoxColumn = 16;
constexpr int kBoxSize = 10;

} // namespace

class TFilterListe::RowDelegate final : public QStyledItemDelegate {
public:
    // The window is also the QObject parent, so the delegate goes when the window behind owner_
    // goes; a view does not own its delegate.
    explicit RowDelegate(TFilterListe& owner) : QStyledItemDelegate(&owner), owner_(owner) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {100, kRowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const TEQTrace* t = PEQTrace();
        const int row = index.row();
        // Without a trace or a matching entry in sorted_ the row stays unpainted.
        if (!t || row < 0 || row >= static_cast<int>(owner_.sorted_.size())) return;
        const int section = owner_.sorted_[static_cast<std::size_t>(row)];
        const QRect r = option.rect;
        owner_.rowHeight_ = r.height();
        const QPalette& pal = owner_.ListBox1->palette();
        const bool selected = section == owner_.selectedSection_;
        // The selected row swaps the palette's text and base colours. The selection is
        // selectedSection_, as the list's own selection is switched off.
        const QColor background = selected ? pal.color(QPalette::Text) : pal.color(QPalette::Base);
        const QColor text = selected ? pal.color(QPalette::Base) : pal.color(QPalette::Text);
        painter->save();
        painter->fillRect(r, background);
        painter->setPen(text);
        const double fc = t->SectionFrequency(section);
        const double q = t->SectionBandwidth(section);
        // Read at each paint, so a new unit needs only a repaint and no Rebuild.
        const int unit = GlobalSettings().PEQ.BW;
        std::string bandwidth;
        if (unit == kUnitRelative)
            bandwidth = "BW: " + platform::FormatFixed(QToBandwidthHz(fc, q) / fc, 3, 1);
        else if (unit == kUnitOctaves)
            bandwidth = "BW(Oct): " + platform::FormatFixed(
                                          BandwidthHzToOctaves(fc, QToBandwidthHz(fc, q)), 3, 1);
        else
            bandwidth = "Q: " + platform::FormatFixed(q, 3, 1);
        const QFontMetrics fm(painter->font());
        const int baseline = r.top() +
                             static_cast<int>(platform::Round((r.height() - fm.height()) * 0.5)) +
                             fm.ascent();
        painter->drawText(r.left() + kBoxColumn, baseline,
                          QString::fromStdString(FormatFrequency(0, fc)));
        // The columns follow the row width: at 260 pixels the gain starts 91 pixels in and the
        // bandwidth 143.
        painter->drawText(
            r.left() + static_cast<int>(platform::Round(r.width() * 0.35)), baseline,
            QString::fromStdString(platform::FormatFixed(t->SectionGain(section), 3, 1) + "dB"));
        painter->drawText(r.left() + static_cast<int>(platform::Round(r.width() * 0.55)), baseline,
                          QString::fromStdString(bandwidth));
        const int top = r.top() + static_cast<int>(platform::Round((r.height() - kBoxSize) * 0.5));
        const QRect box(r.left() + 1, top, kBoxSize, kBoxSize);
        painter->fillRect(box, t->SectionActive(section) ? QColor(0, 255, 0)
                                                         : pal.color(QPalette::Base));
        painter->setPen(pal.color(QPalette::Text));
        // A one pixel pen draws a rectangle one pixel wider and higher than its size, so the
        // outline is shrunk to stay on the box.
        painter->drawRect(box.adjusted(0, 0, -1, -1));
        painter->restore();
    }

private:
    TFilterListe& owner_;
};

TFilterListe::TFilterListe(TPEQSet* editor)
    : QWidget(editor, Qt::Tool | Qt::WindowStaysOnTopHint), editor_(editor) {
    setObjectName(QStringLiteral("FilterListe"));
    setWindowTitle(QString::fromStdString(LanguageText(1135)));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setItemDelegate(new RowDelegate(*this));
    ListBox1->setUniformItemSizes(true);
    ListBox1->setSelectionMode(QAbstractItemView::NoSelection);
    ListBox1->viewport()->installEventFilter(this);
    layout->addWidget(ListBox1, 1);
    BitBtn1 = new QPushButton(QString::fromStdString(LanguageText(513)), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    layout->addWidget(BitBtn1);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { hide(); });
    // With the colour scheme on, the window and its list take the scheme's colours.
    ApplySchemeColors(*this, false);
    ApplySchemeListColors(*ListBox1);
    resize(260, 300);
    Rebuild();
}

TFilterListe::~TFilterListe() = default;

void TFilterListe::Rebuild() {
    const TEQTrace* t = PEQTrace();
    if (!t) return;
    sorted_ = SectionsByFrequency(*t);
    ListBox1->clear();
    for (std::size_t i = 0; i < sorted_.size(); ++i)
        ListBox1->addItem(QStringLiteral("Entry"));
    // The rows have the fixed item height; a click maps to a row as soon as one exists.
    if (!sorted_.empty() && rowHeight_ <= 0) rowHeight_ = kRowHeight;
    ListBox1->viewport()->update();
}

void TFilterListe::SelectSection(int section) {
    // An unchanged section returns early, so a caller that needs fresh rows has to call Rebuild
    // itself.
    if (section == selectedSection_) return;
    selectedSection_ = section;
    Rebuild();
}

void TFilterListe::ClickAt(const QPoint& p) {
    if (!editor_ || rowHeight_ <= 0) return;
    // The row under the point, counted from the first row that is scrolled into view.
    const QModelIndex index = ListBox1->indexAt(p);
    if (!index.isValid()) return;
    const int row = index.row();
    if (row < 0 || row >= static_cast<int>(sorted_.size())) return;
    selectedSection_ = sorted_[static_cast<std::size_t>(row)];
    if (editor_->cbEQ && editor_->cbEQ->isEnabled()) editor_->cbEQ->setFocus();
    TEQTrace* t = PEQTrace();
    // The switch comes before SelectBand: the editor then loads the new state into its check box
    // and writes that same state back.
    if (t && p.x() < kBoxColumn)
        t->SetSectionActive(selectedSection_, !t->SectionActive(selectedSection_));
    // SelectBand leads back into Rebuild, which replaces sorted_, so the section is passed on as a
    // number and not looked up by row again.
    const int section = selectedSection_;
    editor_->SelectBand(section);
    ListBox1->viewport()->update();
}

bool TFilterListe::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ListBox1->viewport() && event->type() == QEvent::MouseButtonPress) {
        ClickAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        // The press ends here, so the list widget does not handle it as well.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TFilterListe::closeEvent(QCloseEvent* event) {
    // Closing only hides the window; the editor shows the same object again later.
    hide();
    event->ignore();
}

} // namespace quorvel
