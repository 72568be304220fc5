#pragma once

// The window-name dialog: the name of a stored time window and how it is anchored (time zero,
// the impulse peak, the sync position).

#include <QDialog>

#include <string>

class QLineEdit;
class QRadioButton;

namespace quorvel {

class Twindowselect final : public QDialog {
    Q_OBJECT
public:
    explicit Twindowselect(QWidget* parent = nullptr);
    void SetValues(const std::string& name, int mode);
    // The chosen mode 0..2; -1 when cancelled.
    int Mode() const;
    std::string WindowName() const;
    QLineEdit* Edit1 = nullptr;
    QRadioButton* Modes[3] = {};
};

} // namespace quorvel
