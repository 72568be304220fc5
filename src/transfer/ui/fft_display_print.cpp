// The transfer-function display's printout: the header lines and the graph on a landscape page,
// in colour or in fixed black-and-white colours.

#include "transfer/ui/fft_display.h"
#include "transfer/ui/fft_display_shared.h"

#include "core/colour_scheme.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/message_box.h"
#include "graphics/graph_axes.h"
#include "graphics/ui/canvas.h"
#include "graphics/ui/log_grid.h"
#include "platform/date_time.h"
#include "toolbars/tb_item.h"
#include "traces/file_info.h"
#include "transfer/fft_scales.h"

#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace quorvel {

namespace {

using fft_display_shared::currentScheme;
using fft_display_shared::highFFT;
using fft_display_shared::lowFFT;
using fft_display_shared::qs;

constexpr double kPrintResolution = 150.0; // dots per inch of the printed picture
// Fixed colours instead of scheme colours 1 to 15 in a black-and-white printout (0x00BBGGRR).
constexpr std::array<std::int32_t, 15> kPrintColours{
    0xFFFFFF, 0x000000, 0x808080, 0x808080, 0x000000, 0x808080, 0x808080, 0x000000,
    0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000};

// The black-and-white printout as a one-bit picture: the paper colour stays white and whatever
// was drawn on it turns black. A grey scale would print light curves (a yellow quick trace) so
// pale that they vanish on paper.
QImage OneBitPicture(const QImage& picture, const QColor& paper) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    QImage mono(rgb.size(), QImage::Format_Mono);
    mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    const QRgb white = paper.rgb() & 0xFFFFFF;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            mono.setPixel(x, y, (line[x] & 0xFFFFFF) == white ? 1 : 0);
    }
    return mono;
}

} // namespace

// ---- printing ----------------------------------------------------------------------------------

void TFFTDISPLAY::DruckenExecute() {
    // The keys print only where the item is offered: with a curve to print.
    if (!data_.MainShown || !Drucken->Visible() || !Drucken->Enabled()) return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    if (askPrinter) {
        if (!askPrinter(printer)) return;
    } else {
        QPrintDialog dialog(&printer, this);
        if (dialog.exec() != QDialog::Accepted) return;
    }
    // Colour or black and white is the user's answer to the question, whatever the dialog said.
    MessageBoxRequest q;
    q.caption = printer.printerName().toStdString();
    q.text = LanguageText(29);
    q.icon = MessageIcon::Question;
    q.buttons = MessageButtons::YesNo;
    const bool colour = ShowMessageBox(q) == MessageAnswer::Yes;
    printer.setDocName(QStringLiteral("ZOR FFT Printout"));
    PrintTo(printer, colour);
}

bool TFFTDISPLAY::PrintTo(QPrinter& printer, bool colour) {
    try {
        printer.setPageOrientation(QPageLayout::Landscape);
        QPainter painter;
        if (!painter.begin(&printer)) throw std::runtime_error("printer");
        const QRect page = painter.viewport();
        const double W = page.width();
        const double H = page.height();
        // Header: the date line, then the six information lines of the shown curve.
        QFont font(QString::fromStdString(DisplayFontName().empty() ? std::string("Sans")
                                                                    : DisplayFontName()));
        font.setPointSize(14);
        painter.setFont(font);
        painter.setPen(Qt::black);
        const std::string dateLine =
            LanguageText(312) + platform::FormatDateTime(LanguageText(311), platform::Now());
        painter.drawText(QRectF(0, H * 0.04 - painter.fontMetrics().height(), W,
                                2 * painter.fontMetrics().height()),
                         Qt::AlignHCenter | Qt::AlignVCenter, qs(dateLine));
        font.setPointSize(10);
        painter.setFont(font);
        const TMessInfo& h = data_.FFTMessInfo;
        const std::array<std::string, 6> lines{InfoNameText(h.Name.Get()),
                                               InfoTitleLine(h),
                                               InfoTypeLine(h) + "  " + InfoSmoothingLine(h) +
                                                   ", " + InfoDateModeLine(h),
                                               InfoDelayLine(h) + "  " + InfoSampleRateLine(h),
                                               InfoCalLine(h),
                                               InfoMicLine(h)};
        const int lh = painter.fontMetrics().height();
        for (std::size_t i = 0; i < lines.size(); ++i)
            painter.drawText(QPointF(W * 0.10, H * 0.85 + lh * (static_cast<int>(i) + 1)),
                             qs(lines[i]));

        // The graph, drawn at a moderate resolution and stretched onto the page.
        const double scale = kPrintResolution / printer.resolution();
        QImage bitmap(static_cast<int>(W * 0.90 * scale), static_cast<int>(H * 0.75 * scale),
                      QImage::Format_RGB32);
        TGUIScheme scheme = currentScheme();
        if (!colour)
            for (int n = 1; n <= 15; ++n)
                scheme.Color(n) = kPrintColours[static_cast<std::size_t>(n - 1)];
        bitmap.fill(PlatformColour(scheme.Color(1)));
        {
            QPainter bp(&bitmap);
            TCanvas canvas(bp);
            GridScales scales;
            GitterGUI(canvas, gridArgs(bitmap.width(), bitmap.height(), scheme), scales);
        }
        const double screenXScale = xScale_;
        const double fStart = lowFFT();
        const double fEnd = highFFT();
        // The curve painters place points with the print picture's own scale.
        xScale_ = bitmap.width() / std::log(fEnd / fStart);
        if (data_.FFTMessInfo.ZeroRef > 0.0) drawMainCurve(bitmap, 2, true);
        // The stored curves as on screen: overlay, memory, quick traces, sum, EQ curve, the trace
        // manager's slots, with their legends.
        drawStoredTraces(bitmap, true);
        xScale_ = screenXScale;
        {
            QPainter bp(&bitmap);
            bp.setPen(Qt::black);
            bp.setBrush(Qt::NoBrush);
            bp.drawRect(0, 0, bitmap.width() - 1, bitmap.height() - 1);
        }
        if (!colour) bitmap = OneBitPicture(bitmap, PlatformColour(scheme.Color(1)));
        const QRectF graph(W * 0.05, H * 0.10, W * 0.90, H * 0.75);
        painter.drawImage(graph, bitmap);
        printScaleLabels(painter, graph, fStart, fEnd, PlatformColour(scheme.Color(2)));
        painter.end();
        return printer.printerState() != QPrinter::Error;
    } catch (...) {
        MessageBoxRequest box;
        box.text = LanguageText(1336);
        box.icon = MessageIcon::Information;
        ShowMessageBox(box);
        ReportError("Printer FFT");
        return false;
    }
}

void TFFTDISPLAY::printScaleLabels(QPainter& painter, const QRectF& graph, double fStart,
                                   double fEnd, const QColor& colour) {
    // The level labels inside the graph's left edge, the frequency labels along its bottom, in
    // the header's font at 8 points, in the graph's label colour; the phase labels outside its
    // right edge.
    QFont font = painter.font();
    font.setPointSize(8);
    font.setBold(false);
    painter.setFont(font);
    painter.setPen(colour);
    const QFontMetricsF fm(font);
    const double gap = fm.averageCharWidth() / 2.0;
    ScaleArgs a;
    a.lowDB = GlobalSettings().FFT.Low;
    a.rangeDB = data_.RangeDB;
    a.gridStepDB = data_.GridStepDB;
    a.height = graph.height();
    a.alignZeroDB = GlobalSettings().Gitter.Immer0db;
    const double bottomRow = graph.bottom() - gap - fm.descent();
    for (const TransferScaleLabel& l : LeftScaleLabels(a)) {
        const double y =
            std::clamp(graph.top() + l.y + fm.ascent() / 2.0, graph.top() + fm.ascent(), bottomRow);
        // The lowest label gives way to the frequency row.
        if (y > bottomRow - fm.height()) continue;
        painter.drawText(QPointF(graph.left() + gap, y), qs(l.text));
    }
    // With the phase or the group delay shown, its scale stands beside the graph's right edge,
    // on the paper as on screen beside the plot; it is the page's text, so it is black.
    if (const std::int32_t mode = PicturePhaseMode(); mode > 0) {
        painter.save();
        painter.setPen(Qt::black);
        for (const TransferScaleLabel& l : RightScaleLabels(mode, a)) {
            const double y = std::clamp(graph.top() + l.y + fm.ascent() / 2.0,
                                        graph.top() + fm.ascent(), graph.bottom());
            painter.drawText(QPointF(graph.right() + gap, y), qs(l.text));
        }
        painter.restore();
    }
    double lastRight = graph.left();
    for (const FrequencyLabel& l : FrequencyScaleLabels(fStart, fEnd, graph.width(), bandScale_)) {
        const QString text = qs(l.text);
        const double w = fm.horizontalAdvance(text);
        const double left = graph.left() + l.x - w / 2.0;
        if (left < lastRight + gap || left + w > graph.right()) continue;
        painter.drawText(QPointF(left, bottomRow), text);
        lastRight = left + w;
    }
}

} // namespace quorvel
