#pragma once

// The program's small windows: the silent message box, the name input, the one-line text edit,
// the choice of the curve to save, the progress window and the blinking level problem window. Each
// is created by its caller, filled, shown and released by it.

#include <QDialog>
#include <QWidget>

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;

namespace quorvel {

// A colour of the scheme (0x00BBGGRR) as a Qt colour.
QColor fromBgr(std::uint32_t c);

// The colours a window takes: with the colour scheme in use the form colour 23 with text 24 and
// the edits' and lists' 25 with text 26; without it the system's button face and button text, and
// its window and window text for edits and lists. Each text is lifted by the program's contrast
// rule (ReadableText) on its own background.
struct TFormColours {
    bool scheme = false;
    QColor face;
    QColor text;
    QColor listBack;
    QColor listText;
};
TFormColours CurrentFormColours();
// `text` on `back` by the program's one contrast rule (platform/colour_contrast.h): unchanged
// when it stands out by `minimum`, else the least lift towards white or black that does.
QColor ReadableText(const QColor& text, const QColor& back, double minimum = 4.5);
// The colour a text in `text` takes on the face `back` (SetTextColor): ReadableText on the face
// and on the lighter face a style draws buttons and closed lists with.
QColor ReadableOnFace(const QColor& text, const QColor& back);
// A face and the texts on it: window and button colours, enabled and disabled texts, and the
// edges and the halftone of checked buttons near the face. Docks, toolbars, button panels and
// status panels take it.
void ApplyFaceColours(QWidget& widget, const QColor& face, const QColor& text);
// ApplyFaceColours with the current form colours (scheme or system).
void ApplyFormFace(QWidget& widget);

// Window and text colours from the colour scheme when it is in use (colours 23 and 24, the
// edits 25 and 26), else the system's. Push buttons in it are button panels in the form colour
// with its text. With `edits`, the drop-down lists in the widget (and the widget itself when it
// is one) take the list colours on their faces too.
void ApplySchemeColors(QWidget& widget, bool edits);
// A button panel on a face of `face` with its caption in `text`, readable on every face the
// style draws for it (lighter than its colour, and lighter still under the mouse).
void ApplyButtonPanelColours(QWidget& button, const QColor& face, const QColor& text);
// The contrast of two colours by their relative luminance: 1 (the same) to 21 (black on white).
double ContrastRatio(const QColor& a, const QColor& b);
// The least contrast a disabled control's text keeps to its back.
inline constexpr double kDisabledTextContrast = 3.0;
// A disabled control's text on `back`: half way from `text` to `back`, so that it looks
// disabled; where that is too faint to read, the grey nearest to it that keeps more than
// kDisabledTextContrast to `back` and to the lighter face a style may draw in its place.
QColor DisabledTextColor(const QColor& text, const QColor& back);
// A text role of a palette in `text` for enabled controls, and for disabled ones
// DisabledTextColor on `back`, so that a disabled control looks disabled and stays readable.
void SetTextColor(QPalette& palette, QPalette::ColorRole role, const QColor& text,
                  const QColor& back);
// A list's face and its items in the scheme's list colours (25 back, 26 text) while the scheme
// is in use; a disabled list on the form's colour (23) with its text faded on it.
void ApplySchemeListColors(QWidget& list);

// A message box that makes no sound and can close itself.
class TMBSilent : public QDialog {
    Q_OBJECT

public:
    static constexpr int kMargin = 17;
    static constexpr int kMinTextWidth = 150;

    explicit TMBSilent(QWidget* parent = nullptr);
    void Setup(const QString& caption, const QString& message, const QString& buttonText);
    // Starts the close timer: the box closes with the cancel result after `ms`.
    void SetCloseDelay(int ms);
    QPushButton* Panel1 = nullptr;
    QTimer* tClose = nullptr;
    const QString& Message() const { return message_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString message_;
};

// One-line input with a prompt; OK only with text.
class TNamenInput : public QDialog {
    Q_OBJECT

public:
    explicit TNamenInput(QWidget* parent = nullptr);
    QLabel* Label1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QPushButton* BitBtn1 = nullptr; // OK
    QPushButton* BitBtn2 = nullptr; // Cancel

protected:
    // The proposed name shows selected: what the user types replaces it.
    void showEvent(QShowEvent* event) override;
};

// One-line text edit without prompt; OK only with text.
class TStringEdit : public QDialog {
    Q_OBJECT

public:
    explicit TStringEdit(QWidget* parent = nullptr);
    QLineEdit* Edit1 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
};

// Which of two curves to save.
class TSideToSave : public QDialog {
    Q_OBJECT

public:
    explicit TSideToSave(QWidget* parent = nullptr);
    int ItemIndex() const;
    void SetItemIndex(int index);
    QRadioButton* Items[2] = {nullptr, nullptr};
    QPushButton* bOk = nullptr;
    QPushButton* BitBtn1 = nullptr;
};

// Shows the engine's progress windows (core/progress_window.h) as TFortschritt windows, centred
// on the screen.
void InstallProgressWindowForms();

// Progress of a long operation, in steps of 20 counts; the bar never moves back.
class TFortschritt : public QWidget {
    Q_OBJECT

public:
    explicit TFortschritt(QWidget* parent = nullptr);
    void SetCaption(const QString& text);
    void SetMaximum(int count);
    void SetPosition(int count);
    int Maximum() const;
    int Progress() const;
    QProgressBar* Gauge1 = nullptr;
};

// The level problem window: one or two lines blinking between yellow on red and red on yellow.
class TLevelInfo : public QWidget {
    Q_OBJECT

public:
    explicit TLevelInfo(QWidget* parent = nullptr);
    void ShowText(const QString& text, int lines);
    void Timer1Timer();
    bool BlinkPhase() const { return blink_; }
    QLabel* Label1 = nullptr;
    QTimer* Timer1 = nullptr;

protected:
    // The blinking runs while the window can be seen: a hidden window's timer would wake the
    // program twice a second for nothing.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setColors(const QColor& text, const QColor& back);
    void centre();
    bool blink_ = false;
};

} // namespace quorvel
