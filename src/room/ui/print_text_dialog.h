#pragma once

// The small dialog that asks for the free text of the speech-intelligibility printout. The text
// is kept in "STI_INFO.TXT" in the data folder and offered again at the next printout, also after
// a restart; it changes only when the dialog is confirmed.

#include <QDialog>

#include <string>
#include <vector>

class QPlainTextEdit;
class QPushButton;

namespace quorvel {

class TPrintText : public QDialog {
    Q_OBJECT

public:
    // `path`: the print text file (empty: the data folder's "STI_INFO.TXT").
    explicit TPrintText(QWidget* parent = nullptr, std::string path = {});

    // OK: saves the memo's lines (a failure is reported, the dialog still closes with OK).
    void BitBtn1Click();
    // Cancel: the memo shows the saved text again.
    void BitBtn2Click();
    // Esc and the window's close box cancel as the cancel button does.
    void reject() override;

    std::vector<std::string> Lines() const;
    void SetLines(const std::vector<std::string>& lines);
    const std::string& FileName() const { return path_; }

    QPlainTextEdit* memo = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;

private:
    void reload();
    std::string path_;
};

} // namespace quorvel
