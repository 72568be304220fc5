#pragma once

// The information dialog of a measurement header (TStateInfoDisplay): the header's information
// lines, the curve's name to edit and, for a curve that has one, its weight. It is shown before
// every save and on request; OK writes name and weight into the caller's header.

#include "traces/file_info.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace quorvel {

class Tfaktor;

class TStateInfoDisplay : public QDialog {
    Q_OBJECT

public:
    explicit TStateInfoDisplay(QWidget* parent = nullptr);
    ~TStateInfoDisplay() override;

    // Prepares the dialog for `header` (which OK updates); the caller then runs it.
    void ShowFileInfo(TMessInfo& header, const std::string& caption);
    void BitBtn1Click();

    QPlainTextEdit* Memo1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    Tfaktor* faktor1 = nullptr;
    QPushButton* BitBtn1 = nullptr; // OK
    QPushButton* BitBtn2 = nullptr; // Cancel
    QLabel* Panel1 = nullptr;       // hints

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showLines();
    StateInfoEditor editor_;
};

// Shows the dialog modally for a header (the TraceUi step).
void RunStateInfoDisplay(TMessInfo& header, const std::string& caption);

} // namespace quorvel
