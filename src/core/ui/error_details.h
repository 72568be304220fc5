#pragma once

// The error-details window (TErrorDetails): the error log newest first under a short description
// of the system and the active audio driver, with print (to a printer or a PDF file), mail and
// clear. Shown modally by the start-up's offer when the log has grown and by the main window's
// error-list command.

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QPlainTextEdit;
class QPrinter;
class QPushButton;

namespace quorvel {

class TErrorDetails : public QDialog {
    Q_OBJECT

public:
    // `driverDescription`: the active driver's settings description (lines split at carriage
    // returns), empty when none runs; `mainSettingsFile`: where the error count is reset.
    TErrorDetails(std::string driverDescription, std::string mainSettingsFile,
                  QWidget* parent = nullptr);

    void FillHeader();
    void LoadLog(int newCount, const std::string& path);
    // The log as printed text lines onto a printer (a PDF printer in tests); false on failure.
    bool PrintTo(QPrinter& printer) const;
    void bbPrintClick();
    void BitBtn3Click(); // mail
    void bitbtn4Click(); // clear

    QStringList Lines() const;

    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* bbPrint = nullptr;
    QPushButton* bbEmail = nullptr;
    QPushButton* bbClear = nullptr;
    QPushButton* BitBtn1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    // Escape presses the clear button (which asks first), as the window's cancelling button.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showFromStart();

    std::string driverDescription_;
    std::string mainSettingsFile_;
    std::string path_;
};

// The start-up's offer: asks (texts 668 and 667) whether to show the new errors and shows the
// window on Yes.
void OfferErrorDetailsWindow(int previousCount, const std::string& logPath,
                             const std::string& driverDescription,
                             const std::string& mainSettingsFile);

} // namespace quorvel
