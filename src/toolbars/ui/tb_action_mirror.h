#pragma once

// A window's QAction shown through the toolbar library: a toolbar action follows the window
// action (caption, hint, check mark, enabled and visible state, help context) and a click on an
// item linked to it triggers the window action. The window's actions stay the program's actions.

#include "toolbars/tb_item.h"

#include <QObject>

#include <memory>

class QAction;

namespace quorvel {

// The toolbar action that follows a window action for as long as both live.
class TActionMirror : public QObject {
public:
    explicit TActionMirror(QAction* action);
    ~TActionMirror() override;
    TTBAction& Action() { return *tb_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();
    QAction* action_;
    std::unique_ptr<TTBAction> tb_;
};

// The toolbar action of a window action, made on first use.
TTBAction& MirrorOf(QAction* action);

} // namespace quorvel
