#pragma once

// One channel of the main window's level meter: twelve LED elements from the top (0 dB) down,
// with the scale labels beside them and the channel caption below.

#include <QColor>
#include <QWidget>

#include <array>
#include <vector>

namespace quorvel {

class VU_Element;

class TLevelBar : public QWidget {
    Q_OBJECT

public:
    explicit TLevelBar(const QString& caption, QWidget* parent = nullptr);

    // Gives the elements the channel's RMS and peak (linear): each element takes the RMS; then,
    // from the top, the elements take the peak until one lights (the peak dot).
    void ShowLevels(double rms, double peak);
    // The elements' lit states from the top.
    std::vector<bool> Lit() const;
    void ResetElements();
    VU_Element* Element(int i) const { return elements_[static_cast<std::size_t>(i)]; }
    // The off colour of every element (the recolouring of the main window).
    void SetOffColor(const QColor& color);
    // The outline of the elements and the caption's background: the channel's colour.
    void SetChannelColor(const QColor& color);
    void SetCaption(const QString& caption);
    const QString& Caption() const { return caption_; }
    const QColor& OffColor() const { return off_; }
    const QColor& ChannelColor() const { return channel_; }
    QSize sizeHint() const override;

    // The panel's frame while the live analyser chooses its channels with it: none, raised
    // (channel not shown) or lowered (shown). Clicks count only while the panel is selectable.
    enum class Bevel { None, Raised, Lowered };
    void SetBevel(Bevel bevel);
    Bevel GetBevel() const { return bevel_; }
    void SetSelectable(bool on) { selectable_ = on; }
    bool Selectable() const { return selectable_; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // The bevel's width on every side.
    static constexpr int kBevelWidth = 2;
    struct Rows {
        int captionHeight;
        int rowHeight;
        int labelWidth;
        int ledWidth;
    };
    Rows rows() const;

    QString caption_;
    std::array<VU_Element*, 12> elements_{};
    QColor off_{0x80, 0x00, 0x80};
    QColor channel_; // invalid until the window recolours: black outline, plain caption
    Bevel bevel_ = Bevel::None;
    bool selectable_ = false;
};

} // namespace quorvel
