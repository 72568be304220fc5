#pragma once

// The speech-intelligibility window: the STI of an impulse response in large type with CSI,
// ALcons and the rating, and the transmission indices as a matrix of numbers, as curves over the
// bands (one per modulation frequency) or as curves over the modulation frequencies (one per
// band). It prints a one-page report with a free text and saves the diagram as a picture.

#include "core/mess_info.h"
#include "room/sti_calc.h"

#include <QDialog>
#include <QImage>

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

class QLabel;
class QPrinter;
class QProgressBar;
class QRadioButton;

namespace quorvel {

class TGPBrush;
class TGPGraphics;
class TGPPen;
class TGPFont;
class TGPSolidBrush;
class TTBCustomItem;
class TTBDock;
class TTBToolbar;

// The drawing arguments of one diagram.
struct StiDiagramStyle {
    bool fillBackground = true;
    bool colourCells = true;
    const TGPBrush* background = nullptr;
    const TGPBrush* text = nullptr;
    TGPPen* pen = nullptr;
    bool grid = true;
    std::uint32_t mask = 0x3FFF;
    float tension = 0.2f;
    int view = 1;
};

class TSTIWindow : public QDialog {
    Q_OBJECT

public:
    explicit TSTIWindow(QWidget* parent = nullptr);
    ~TSTIWindow() override;

    // The hand-over: the window keeps its own copy of the samples and the header.
    void SetImpulseResponse(std::span<const double> samples, const TMessInfo& header);
    // The same for a response that comes with its sample rate and a name only.
    void SetImpulseResponse(std::span<const double> samples, int sampleRate,
                            const std::string& name);
    static void ShowForResponse(QWidget* parent, std::span<const double> samples, int sampleRate,
                                const std::string& name);

    // Computes on the first activation (while nothing is computed and no computation runs).
    void FormShow();
    // Draws the view onto any surface; the area is the surface's visible clip bounds.
    void PaintSTIDiagram(TGPGraphics& surface, const StiDiagramStyle& style);
    // The screen diagram as it is painted.
    QImage RenderDiagram(const QSize& size);

    // Handlers.
    void CheckBox1Click();
    void cbShowGridClick();
    void N051Click(int tag);
    void rbMaleClick();
    void rbFemaleClick();
    void modeMatrixClick();
    void awMOFClick();
    void smFOMClick();
    void mof1Click(int tag);
    void mom1Click(int tag);
    void mofSelectAllClick();
    void mofHideAllClick();
    void momSelectAllClick();
    void momHideAllClick();
    void tbS0Click(int tag);
    void tbSaveAsPicClick();
    void tbPrintClick();
    void tbSetPrinterClick();

    // The work behind the dialogs.
    bool SavePictureTo(const std::string& path, int filterIndex);
    bool PrintTo(QPrinter& printer, const std::string& userText);

    const TSTICalc& Calc() const { return calc_; }
    int DisplayMode() const { return displayMode_; }
    std::uint32_t ShownMask() const { return shownMask_; }
    std::uint32_t ModFreqMask() const { return modFreqMask_; }
    std::uint32_t BandMask() const { return bandMask_; }
    bool MenusEnabled() const;
    int LowBorderCheckedTag() const;

    TTBDock* dock = nullptr;
    TTBToolbar* toolbar = nullptr;
    TTBCustomItem* smDatei = nullptr;
    TTBCustomItem* smAuswertung = nullptr;
    TTBCustomItem* smSetup = nullptr;
    TTBCustomItem* smMoF = nullptr;
    TTBCustomItem* smMOM = nullptr;
    TTBCustomItem* smGlaettung = nullptr;
    TTBCustomItem* colorIt = nullptr;
    TTBCustomItem* grid = nullptr;
    TTBCustomItem* lowBorder1 = nullptr;
    QLabel* pSTILabel = nullptr;
    QLabel* pInfoAdd = nullptr;
    QRadioButton* rbMale = nullptr;
    QRadioButton* rbFemale = nullptr;
    QWidget* pPaint = nullptr;
    QWidget* pBPaint = nullptr;
    QProgressBar* progress = nullptr;
    QLabel* Panel1 = nullptr;
    QLabel* Panel2 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void setMenusEnabled(bool enabled);
    void showResult();
    void repaintDiagram();
    void setShownMask(int view, std::uint32_t mask);
    QPrinter& printer();

    TSTICalc calc_;
    std::vector<double> samples_;
    TMessInfo header_ = EmptyMessInfo();
    int displayMode_ = 1;
    std::uint32_t modFreqMask_ = 0x3FFF;
    std::uint32_t bandMask_ = 127;
    std::uint32_t shownMask_ = 0x3FFF;
    bool computing_ = false;
    std::recursive_mutex lock_;
    std::unique_ptr<TGPFont> font10_;
    std::unique_ptr<TGPSolidBrush> whiteBrush_;
    std::unique_ptr<TGPSolidBrush> blackBrush_;
    std::unique_ptr<TGPPen> greyPen_;
    std::int32_t windowColour_ = 0;
    std::vector<TTBCustomItem*> mofItems_;
    std::vector<TTBCustomItem*> momItems_;
    std::vector<TTBCustomItem*> smoothItems_;
    std::vector<TTBCustomItem*> lowBorderItems_;
    QImage logo_;
    std::unique_ptr<QPrinter> printer_;
};

} // namespace quorvel
