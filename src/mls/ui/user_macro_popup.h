#pragma once

// The MLS window's macro pop-up: a painted list of the twelve measurement macros, each with its
// name and a description line. A left click on a row closes it with 100 + row, Enter with 99 +
// the highlighted macro, the digits 1..9 with 99 + 3..11 and 0 with 99 + 12; Esc cancels. A right
// click (or "I") asks for the information window on a macro. The window runs macro result - 99
// for every result from 100 up.
//
// Also the small information window on one macro, which lists its recipe.

#include <QDialog>
#include <QLabel>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace quorvel {

class TZorMakro;

// The description line of macro n: its signal's description at `sampleRate`, the FFT size (or
// the smoothed curve) and single run or repeated. The macro object and the signal objects are
// left as they were: the macro loaded before is loaded again, and the signal is read into an
// object of its own.
std::string MacroDescription(TZorMakro& macro, std::int32_t n, std::int32_t sampleRate);
// The recipe of macro n as the information window shows it, one item per line.
std::string MacroRecipe(TZorMakro& macro, std::int32_t n);

inline constexpr int kMacroPopUpRows = 12;

class TPopUserMakro : public QDialog {
    Q_OBJECT

public:
    // `highlighted` is the macro shown as the current one (1..12, other values none).
    TPopUserMakro(TZorMakro& macro, std::int32_t sampleRate, std::int32_t highlighted,
                  QWidget* parent = nullptr);

    std::int32_t Highlighted() const { return highlighted_; }
    const std::string& Name(int n) const { return names_.at(static_cast<std::size_t>(n - 1)); }
    const std::string& Description(int n) const {
        return descriptions_.at(static_cast<std::size_t>(n - 1));
    }
    // The row (0..11) at height y of the list, -1 outside.
    int RowAt(int y) const;
    QWidget* pBListe = nullptr;
    // Asked for the information window on macro n.
    std::function<void(std::int32_t)> showInfo;
    // Whether the information window is open: moving the highlight then shows the new macro's.
    std::function<bool()> infoShown;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void paintList(QPainter& p, const QRect& r);

    std::array<std::string, kMacroPopUpRows> names_;
    std::array<std::string, kMacroPopUpRows> descriptions_;
    std::int32_t highlighted_;
};

class TMakroinfo : public QDialog {
    Q_OBJECT

public:
    explicit TMakroinfo(QWidget* parent = nullptr);
    // Fills the window for macro n.
    void ShowMacro(TZorMakro& macro, std::int32_t n);
    QLabel* Label1 = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The macro pop-up the window stands beside (its parent while one is open), if any.
    QWidget* popUp() const;
};

} // namespace quorvel
