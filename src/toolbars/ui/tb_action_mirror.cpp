#include "toolbars/ui/tb_action_mirror.h"

#include <QAction>

namespace quorvel {

TActionMirror::TActionMirror(QAction* action)
    : QObject(action), action_(action), tb_(std::make_unique<TTBAction>()) {
    tb_->OnExecute = [this](TTBAction&) {
        if (action_->isEnabled()) action_->trigger();
    };
    connect(action, &QAction::changed, this, &TActionMirror::follow);
    follow();
}

TActionMirror::~TActionMirror() = default;

void TActionMirror::follow() {
    tb_->SetCaption(action_->text().toStdString());
    tb_->SetHint(action_->toolTip().toStdString());
    tb_->SetChecked(action_->isChecked());
    tb_->SetEnabled(action_->isEnabled());
    tb_->SetVisible(action_->isVisible());
}

TTBAction& MirrorOf(QAction* action) {
    if (auto* m = action->findChild<TActionMirror*>(QString(), Qt::FindDirectChildrenOnly))
        return m->Action();
    return (new TActionMirror(action))->Action();
}

} // namespace quorvel
