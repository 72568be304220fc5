#pragma once

// The start-up splash: a borderless picture over every window, slightly translucent, shown from
// the program start until the main window's start-up releases it. F10 pressed while it has the
// focus asks for a start without audio driver (SafeAudioStart).

#include <QImage>
#include <QPointer>
#include <QWidget>

namespace quorvel {

class TFIntro : public QWidget {
    Q_OBJECT

public:
    static constexpr int kClientWidth = 736;
    static constexpr int kClientHeight = 275;
    static constexpr int kPictureWidth = 734;
    static constexpr int kPictureHeight = 273;
    // Opacity of the splash: 200 of 255.
    static constexpr int kAlpha = 200;

    explicit TFIntro(QWidget* parent = nullptr);

    const QImage& Picture() const { return picture_; }

protected:
    // A window that closed over the splash (the language dialog of the start) leaves its image
    // on the screen until the splash paints again: it paints at once.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;    // FormShow: translucency
    void keyPressEvent(QKeyEvent* event) override; // FormKeyDown: F10

private:
    QImage picture_;
};

// The program's splash; null once released.
extern QPointer<TFIntro> FIntro;

// Creates and shows the splash, brings it to the front, gives it the focus and lets it paint.
void ShowIntro();
// Releases the splash (deferred, through the event queue) when it is still there.
void ReleaseIntro();
bool IntroExists();

// The splash picture: the program's name on a dark panel with a response curve, transparent
// around it.
QImage DrawIntroPicture();

} // namespace quorvel
