#pragma once

// The colour page (TSetColors): edits one of the four colour presets on its own copy, previews it
// on a simulated graph painted by the program's grid, curve and cursor painters, and chooses the
// preset the program uses. Nothing reaches the live scheme or the settings file before Apply,
// except a preset saved by the question when another preset is chosen for editing.

#include "core/colour_scheme.h"
#include "core/global_settings.h"
#include "core/ui/settings_page.h"

#include <QRect>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QFont;
class QPainter;

namespace quorvel {

// One entry of the colour list: its language text, the colour number and a suffix (" 1".." 8").
struct ColourListItem {
    int text;
    int colour;
    const char* suffix = "";
};
// The colour list by the overlay option and the copy's UseSkin (32, 34, 36 or 38 items).
std::vector<ColourListItem> ColourListItems(bool showOverlay, bool useSkin);

// The last selected item of the colour list, kept for the whole run.
extern int ColourListIndex;

// The preview graph: paints the page copy, never the live scheme.
class TColourPreview : public QWidget {
    Q_OBJECT

public:
    explicit TColourPreview(const TGUIScheme& scheme, QWidget* parent = nullptr);
    // The preview at a size (what the widget shows).
    QImage Render(QSize size) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const TGUIScheme& scheme_;
};

class TSetColors final : public TSettingsPage {
    Q_OBJECT

public:
    TSetColors(TZORGUI& gui, const TGlobalSettings& settings, QWidget* parent = nullptr);
    ~TSetColors() override;
    void Start() override { Init(); }
    void Apply() override;
    void Init();
    bool LoadForEdit(int n);
    void RefreshControls();
    void FillColourList(bool skin);
    void PickColour();
    void pToDefaultClick();
    void rgEditClick(int index);

    const TGUIScheme& Copy() const { return copy_; }
    int EditedPreset() const { return edited_; }
    bool Changed() const { return changed_; }
    int SelectedColour() const;

    // The colour dialog (tests replace it): the chosen colour or nothing.
    std::function<std::optional<std::int32_t>(std::int32_t current)> chooseColour;
    // The question when another preset is chosen with edits pending: Yes, No or Cancel.
    enum class SwitchAnswer { Yes, No, Cancel };
    std::function<SwitchAnswer()> askSaveBeforeSwitch;
    // Runs the main window's reset of the stored window positions.
    std::function<void()> resetPositions;
    // Puts the program's target curve into its preview state (the plain X-curve, shown) or
    // back to the user's settings; the preview draws it in the copy's two target colours.
    std::function<bool(bool on)> swapTargetPreview;

    // One label of the level scale left of the preview, in the scale's coordinates.
    struct LevelLabel {
        QRect box;
        QString text;
        int line = 0; // the y of its level on the graph, in the scale's coordinates
    };
    // The nine labels at the copy's label size, laid out in the scale as it stands.
    std::vector<LevelLabel> LevelScaleLabels() const;

    TColourPreview* cpb = nullptr;
    QWidget* pbSkala = nullptr;   // level labels left of the preview
    QWidget* pbQTSim = nullptr;   // the quick-trace squares above it
    QWidget* pBRight = nullptr;   // the panel right of it
    QWidget* pbFQScale = nullptr; // frequency labels below it
    QComboBox* cbTest = nullptr;
    std::array<QRadioButton*, 4> rgEdit{};
    QComboBox* cbColor = nullptr;
    QPushButton* pColor = nullptr;
    QPushButton* pSelCol = nullptr;
    QCheckBox* cbUseSkin = nullptr;
    QSpinBox* seLabel = nullptr;
    QSpinBox* seInfo = nullptr;
    QSpinBox* seCursor = nullptr;
    QSpinBox* seCuCircle = nullptr;
    QCheckBox* cbHideCursorText = nullptr;
    QCheckBox* cbSolidLabel = nullptr;
    QCheckBox* cbSolidCursor = nullptr;
    QCheckBox* cbPinkGrid = nullptr;
    QCheckBox* cbPinkOnly = nullptr;
    QCheckBox* cbCenterEQlines = nullptr;
    std::array<QRadioButton*, 2> gbMode{};
    QPushButton* pToDefault = nullptr;
    QPushButton* pResetPos = nullptr;
    std::array<QRadioButton*, 4> rgUsePreset{};

private:
    void mark();
    void showSwatch();
    void repaintPreview();
    QFont levelFont() const;
    QColor stripBackground() const;
    void paintLevelScale(QPainter& p, QSize size) const;
    void paintFrequencyScale(QPainter& p, QSize size) const;
    void paintQuickTraces(QPainter& p, QSize size) const;
    int checkedIndex(const std::array<QRadioButton*, 4>& group) const;

    TZORGUI& gui_;
    const TGlobalSettings& settings_;
    TGUIScheme copy_{};
    int edited_ = -1;
    bool changed_ = false;
    bool initialising_ = false;
    std::vector<ColourListItem> items_;
    std::vector<QGroupBox*> groups_;
    std::array<QLabel*, 4> fontLabels_{};
    bool ownsGdipObjects_ = false;
    bool targetPreviewOn_ = false;
};

SettingsPageFactory ColourPageFactory(TZORGUI& gui, const TGlobalSettings& settings,
                                      std::function<void()> resetPositions,
                                      std::function<bool(bool)> swapTargetPreview = {});

} // namespace quorvel
