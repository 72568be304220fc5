#pragma once

// The about box of the main window's help menu.

#include <QDialog>
#include <QString>
#include <QUrl>

class QLabel;
class QPushButton;

namespace quorvel {

// The about box: logo, title, version, the toolkit in place of the graphics runtime, thanks and
// translators, the notice on the sound devices, the links and the OK panel.
class TfAbout : public QDialog {
    Q_OBJECT

public:
    explicit TfAbout(QWidget* parent = nullptr);
    QLabel* Logo = nullptr;
    QLabel* Label1 = nullptr;  // version caption
    QLabel* Label2 = nullptr;  // version
    QLabel* Label5 = nullptr;  // the toolkit and display
    QLabel* Label11 = nullptr; // thanks
    QLabel* lTrans = nullptr;
    QLabel* Label10 = nullptr; // notice
    QLabel* Label9 = nullptr;  // the program's folder
    QLabel* Label8 = nullptr;  // mail
    QPushButton* Panel1 = nullptr;
};
// The about box's line in place of the graphics runtime, and its two links.
QString AboutGraphicsText();
QUrl AboutFolderLink();
QUrl AboutMailLink();

} // namespace quorvel
