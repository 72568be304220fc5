#pragma once

// The painted three-way chooser (Ctrl+Alt+S): three framed captions one below the other, chosen
// by a click or the keys 1, 2 and 3.

#include <QDialog>
#include <QString>

namespace quorvel {

inline constexpr int kSetupExFirst = 20;
inline constexpr int kSetupExSecond = 21;
inline constexpr int kSetupExCancel = 2;

class TsetupEx : public QDialog {
    Q_OBJECT

public:
    explicit TsetupEx(QWidget* parent = nullptr);
    void SetChoices(const QString& a, const QString& b, const QString& c);
    // The result of a press at (x, y) as fractions of the client size; 0 for none.
    static int ChoiceAt(double x, double y);
    QString Caption(int k) const { return captions_[k]; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString captions_[3];
};

} // namespace quorvel
