#pragma once

// One channel of the main window's level meter: twelve LED elements from the top (0 dB) down,
// with the scale labels beside them and the channel caption below.

#include <QColor>
#include <QWidget>

#include <vector>

namespace quorvel {

class TLevelBar : public QWidget {
    Q_OBJECT

public:
    explicit TLevelBar(const QString& caption, QWidget* parent = nullptr);

    // Lit elements from the top; a shorter list leaves the rest dark.
    void SetLit(const std::vector<bool>& lit);
    const std::vector<bool>& Lit() const { return lit_; }
    void ResetElements();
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
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString caption_;
    std::vector<bool> lit_;
    QColor off_{0x80, 0x00, 0x80};
    QColor channel_; // invalid until the window recolours: black outline, plain caption
    Bevel bevel_ = Bevel::None;
    bool selectable_ = false;
};

} // namespace quorvel
