#pragma once

// The hardware hook-up window THWInfo ("HELP" → "Input", and at start when "Show on start" is
// set): the kind of measurement, the connection and the reference loop chosen, it draws how the
// sound card, the device under test and the microphone are wired and says it in the status line.

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace quorvel {

// The pictures: none, direct, internal reference, external reference, external reference with
// the live analyser.
enum class HWPicture { None = 0, Direct = 1, Internal = 2, External = 3, LiveExternal = 4 };

// The index 4·measurement + connection + (2 with the external loop) and its picture.
int HWInfoIndex(int measurement, int connection, bool external);
HWPicture HWInfoPictureFor(int index);

class THWPicture;

class THWInfo : public QDialog {
    Q_OBJECT

public:
    explicit THWInfo(bool showOnStart, QWidget* parent = nullptr);
    // Captions and lists; MLS selected.
    void FillMeasurementList();
    // The check box's state, stored when the window closes.
    bool ShowOnStart() const;
    HWPicture Picture() const;
    QString StatusText() const;

    QButtonGroup* RadioGroup1 = nullptr;  // measurement
    QButtonGroup* RadioGroup2 = nullptr;  // connection
    QRadioButton* RadioButton1 = nullptr; // internal
    QRadioButton* RadioButton2 = nullptr; // external
    QCheckBox* cbShowOnStart = nullptr;
    QPushButton* BitBtn1 = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void changed();
    QGroupBox* measurementBox_ = nullptr;
    QGroupBox* connectionBox_ = nullptr;
    QGroupBox* optionBox_ = nullptr;
    THWPicture* picture_ = nullptr;
    QLabel* status_ = nullptr;
};

} // namespace quorvel
