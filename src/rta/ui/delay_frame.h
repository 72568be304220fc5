#pragma once

// The side panel of the live analyser's impulse view: the visible delay range, the averaging
// progress and the amplitude factor, a hold button and a restart button.

#include "platform/messages/window_messages.h"

#include <QFrame>

#include <cstdint>
#include <functional>

class QLabel;
class QToolButton;

namespace quorvel {

class TDFrame : public QFrame {
    Q_OBJECT

public:
    explicit TDFrame(QWidget* parent = nullptr);

    void ApplyColours();
    void ShowRange(double ms);
    void ShowAverageCount(std::int32_t n);
    void ShowDVer(double x);
    void ShowGoState(bool hold);
    void ShowAverageProgress(std::int32_t n);

    // The analyser the panel talks to: its window (for WM_VIEWCMD 3), its hold setter and its
    // three value menus (0 range, 1 averaging, 2 amplitude) popped up at a screen point.
    platform::WindowHandle analyser = platform::kNoWindow;
    std::function<void(bool hold)> setHold;
    std::function<void(int which, QPoint at)> popupMenu;

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Panel1 = nullptr;
    QLabel* Panel2 = nullptr;
    QLabel* Panel3 = nullptr;
    QToolButton* sbGo = nullptr;
    QToolButton* sbNew = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sbGoClick();
    void sbNewClick();

    std::int32_t total_ = 0;
};

} // namespace quorvel
