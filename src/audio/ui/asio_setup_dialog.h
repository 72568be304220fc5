#pragma once

// The ASIO dialogs: "ASIO SETUP" (TFSetAsio) with the sample rate, clock source, output mode
// with its split reference channel, delay mode and the driver's channel assignments; the
// assignment editor (TfSetLSParam); the list of disabled drivers to enable again; and the three
// assignment dialogs of the main window: the recall dialog (TAARecall), the small selector
// (TTSASS) and the binding of assignments to the four quick buttons (TaatoButton).

#include "audio/asio_assign.h"
#include "audio/asio_driver.h"

#include <QDialog>

#include <array>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStatusBar;

namespace quorvel {

class TfSetLSParam final : public QDialog {
    Q_OBJECT

public:
    explicit TfSetLSParam(QWidget* parent = nullptr);
    void SetDriver(TASIOIO& driver);
    // Fills the three channel lists for the output mode and selects the given channels (those
    // past their list fall back to 0, 1 and 0).
    void FillChannels(std::int32_t outputMode, std::int32_t reference, std::int32_t measurement,
                      std::int32_t output);
    void cbInRefChange();

    QLineEdit* edName = nullptr;
    QComboBox* cbInRef = nullptr;
    QComboBox* cbInMic = nullptr;
    QComboBox* cbOut = nullptr;
    QPushButton* BitBtn1 = nullptr; // OK
    QPushButton* BitBtn2 = nullptr; // Cancel
    QStatusBar* StatusBar1 = nullptr;
    // The driver's name, in the middle of the status bar.
    QLabel* lDriver = nullptr;
    std::array<QLabel*, 4> Labels{};

private:
    TASIOIO* driver_ = nullptr;
};

class TFSetAsio final : public QDialog {
    Q_OBJECT

public:
    TFSetAsio(TASIOAssign* assignments, QWidget* parent = nullptr);
    void ApplyTexts(const QString& ok, const QString& cancel);
    void Init(TASIOIO* driver);
    void FillSampleRates();
    void FillAssignments();
    void FillSplitRefs();
    void FillClockSources();
    // The rate the driver ran at when the dialog opened: Cancel goes back to it.
    std::int32_t RateAtOpen() const { return rateAtOpen_; }
    // The dialog's output mode (1-3).
    std::int32_t OutputMode() const { return outputMode_; }

    // Editor runs, for tests: called with the editor before it is shown; returning false
    // cancels it, true takes it as OK. Empty: the editor runs modally.
    std::function<bool(TfSetLSParam&)> editorHook;

    QLabel* lDelay = nullptr;
    QComboBox* cbUseDelay = nullptr;
    QLabel* lOutMode = nullptr;
    QComboBox* cbOutMode = nullptr;
    QLabel* LSplitRef = nullptr;
    QComboBox* cbSplitRef = nullptr;
    QLabel* lCS = nullptr;
    QComboBox* cbCS = nullptr;
    QLabel* lSR = nullptr;
    QComboBox* cbSampleRate = nullptr;
    QPushButton* bbTools = nullptr;
    QPushButton* bbOK = nullptr;
    QPushButton* bbCancel = nullptr;
    QListWidget* lbAsioAssign = nullptr;
    QPushButton* bbEdit = nullptr;
    QPushButton* bbNew = nullptr;
    QPushButton* bbDel = nullptr;

    void bbNewClick();
    void bbEditClick();
    void bbDelClick();
    void lbAsioAssignClick();

private:
    bool runEditor(TfSetLSParam& editor);
    bool editorUsable() const;

    TASIOAssign* assignments_;
    TASIOIO* driver_ = nullptr;
    std::int32_t outputMode_ = 2;
    std::int32_t rateAtOpen_ = 0;
};

// TASIOIO.ShowSetupDialog: runs the dialog for the driver and applies OK. Cancel puts back a
// sample rate the dialog changed. True on OK.
bool RunAsioSetupDialog(TASIOIO& driver, TASIOAssign* assignments, const QString& ok,
                        const QString& cancel, QWidget* parent);
// What OK of the setup dialog takes over (split reference, output mode, delay mode, rate); what
// Cancel does (the rate back). For RunAsioSetupDialog and its tests.
void ApplyAsioSetup(TFSetAsio& dialog, TASIOIO& driver, bool ok);

// The disabled (crashed) drivers in an owner-drawn list, the first chosen; the list is enabled
// only when there is a choice.
class TreenableDriver final : public QDialog {
    Q_OBJECT

public:
    TreenableDriver(const std::vector<std::string>& drivers, QWidget* parent = nullptr);
    QLabel* Label1 = nullptr;
    QComboBox* cbDriverName = nullptr;
    QPushButton* bbUnlock = nullptr;
    QPushButton* bbCancel = nullptr;
};

// The disabled (crashed) drivers, one to enable again: nothing is shown when there is none.
enum class AsioUnlockResult { Cancelled, Reenabled, Failed };
AsioUnlockResult RunAsioUnlockDialog(TASIOIO& driver, QWidget* parent);

// The recall dialog: the active assignment and another of the same driver to switch to.
class TAARecall final : public QDialog {
    Q_OBJECT

public:
    TAARecall(TASIOAssign* assignments, TASIOIO* driver, std::int32_t sampleRate,
              QWidget* parent = nullptr);
    void ShowAssignment(std::int32_t index);
    void cbNeuChange();
    std::int32_t Chosen() const { return chosen_; }

    QComboBox* cbNeu = nullptr;
    QGroupBox* gbAktuell = nullptr;
    QGroupBox* gbNeu = nullptr;
    std::array<QLabel*, 7> Labels{}; // Label1 .. Label7
    QStatusBar* sb = nullptr;
    // The output mode, in the middle of the status bar.
    QLabel* lStatus = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;

private:
    void describe(std::int32_t index, QLabel* reference, QLabel* measurement, QLabel* output);
    TASIOAssign* assignments_;
    TASIOIO* driver_;
    std::int32_t sampleRate_;
    std::int32_t current_ = -1;
    std::int32_t chosen_ = -1;
};

// The small selector: a list the main window fills; Escape cancels, Enter takes the entry.
class TTSASS final : public QDialog {
    Q_OBJECT

public:
    explicit TTSASS(QWidget* parent = nullptr);
    QComboBox* cbASS = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// The four quick buttons' assignments ("ASIO ASSIGN TO BUTTON"); 999 binds none.
class TaatoButton final : public QDialog {
    Q_OBJECT

public:
    static constexpr std::int32_t kNone = 999;
    TaatoButton(TASIOAssign* assignments, TASIOIO* driver,
                const std::array<std::int32_t, 4>& bindings, QWidget* parent = nullptr);
    std::array<std::int32_t, 4> Bindings() const;
    std::array<QComboBox*, 4> Lists{}; // cb1 .. cb4
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
};

} // namespace quorvel
