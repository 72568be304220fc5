#include "toolbars/ui/tb_action_mirror.h"

#include <QAction>
#include <QDynamicPropertyChangeEvent>
#include <QEvent>

namespace quorvel {

namespace {
// The property the program's help reads a window's, control's or action's help context from.
constexpr const char* kHelpContextProperty = "helpContext";
} // namespace

TActionMirror::TActionMirror(QAction* action)
    : QObject(action), action_(action), tb_(std::make_unique<TTBAction>()) {
    tb_->OnExecute = [this](TTBAction&) {
        if (action_->isEnabled()) action_->trigger();
    };
    connect(action, &QAction::changed, this, &TActionMirror::follow);
    // A help context given to the action later reaches its items too.
    action->installEventFilter(this);
    follow();
}

TActionMirror::~TActionMirror() = default;

bool TActionMirror::eventFilter(QObject* watched, QEvent* event) {
    if (watched == action_ && event->type() == QEvent::DynamicPropertyChange &&
        static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == kHelpContextProperty)
        follow();
    return false;
}

void TActionMirror::follow() {
    tb_->SetCaption(action_->text().toStdString());
    tb_->SetHint(action_->toolTip().toStdString());
    tb_->SetChecked(action_->isChecked());
    tb_->SetEnabled(action_->isEnabled());
    tb_->SetVisible(action_->isVisible());
    tb_->SetHelpContext(action_->property(kHelpContextProperty).toInt());
}

TTBAction& MirrorOf(QAction* action) {
    if (auto* m = action->findChild<TActionMirror*>(QString(), Qt::FindDirectChildrenOnly))
        return m->Action();
    return (new TActionMirror(action))->Action();
}

} // namespace quorvel
