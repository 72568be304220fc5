// The generator panel's popup with the choice between the short and the long signal list, and
// the panel's keyboard rules: the signal combo takes no keys, and a click into a spin edit hands
// the focus to the combo, so that Up, Down and G always reach the level and the generator.

#include "app/ui/audio_commands.h"
#include "app/ui/main_window.h"
#include "audio/output_signal.h"
#include "core/language_texts.h"
#include "toolbars/ui/tb_popup.h"

#include <QComboBox>
#include <QCursor>
#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimer>

namespace quorvel {

namespace {

// Swallows what would change the combo's choice from the keyboard and moves the focus out of
// the spin edits after a click into them.
class GeneratorInputFilter final : public QObject {
public:
    GeneratorInputFilter(TZORMAT& main, QComboBox* combo) : QObject(&main), main_(main) {
        combo->installEventFilter(this);
    }
    void watchSpinEdit(QSpinBox* spin) {
        spin->installEventFilter(this);
        if (auto* edit = spin->findChild<QLineEdit*>()) edit->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == main_.cbOutMode && event->type() == QEvent::KeyPress)
            return main_.cbOutModeKeyPress(*static_cast<QKeyEvent*>(event));
        if (event->type() == QEvent::MouseButtonPress && watched != main_.cbOutMode)
            // After the press has done its work (a spin arrow steps the value).
            QTimer::singleShot(0, &main_, [main = &main_] { main->seVolClick(); });
        return false;
    }

private:
    TZORMAT& main_;
};

} // namespace

void TZORMAT::buildSignalPopup() {
    pSigGen = new TTBPopupMenu(this);
    pmiShowAllSignals = pSigGen->Items().AddNew<TTBItem>();
    pmiShowAllSignals->SetName("pmiShowAllSignals");
    pmiShowAllSignals->SetCaption("Show all signals");
    pmiShowAllSignals->OnClick = [this](TTBCustomItem&) { pmiShowAllSignalsClick(); };
    if (audioCommands_) audioCommands_->AddPopupItems(pSigGen->Items());
    pSigGen->OnPopup = [this](TTBPopupMenu&) { pSigGenPopup(); };
    // The popup of the generator panel: a right click on the panel or its signal choice.
    for (QWidget* w : std::initializer_list<QWidget*>{gbSignal, cbOutMode}) {
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this, [this, w](const QPoint& at) {
            const QPoint global = w->mapToGlobal(at);
            pSigGen->Popup(global.x(), global.y());
        });
    }
    auto* filter = new GeneratorInputFilter(*this, cbOutMode);
    filter->watchSpinEdit(seVol);
    filter->watchSpinEdit(seFrequenz);
}

void TZORMAT::setSignalPopupCaptions() {
    pmiShowAllSignals->SetCaption(LanguageTextOr(1244, "Show all signals"));
}

void TZORMAT::pSigGenPopup() {
    pmiShowAllSignals->SetChecked(startup_ && startup_->Settings().Output.ShowAllSignals);
    if (audioCommands_) audioCommands_->pSigGenPopup();
}

void TZORMAT::pmiShowAllSignalsClick() {
    if (!startup_) return;
    const bool wasMuted = IsOutputMuted();
    const QVariant kind = cbOutMode->currentData();
    if (!wasMuted) SetOutputMuted(true);
    bool& showAll = startup_->Settings().Output.ShowAllSignals;
    showAll = !showAll;
    pmiShowAllSignals->SetChecked(showAll);
    FillOutputModeList();
    // A kind the list no longer offers gives way to pink noise, silent.
    const bool stillOffered = kind.isValid() && cbOutMode->findData(kind) >= 0;
    if (!wasMuted && stillOffered) SetOutputMuted(false);
    cbOutModeChange();
}

bool TZORMAT::cbOutModeKeyPress(const QKeyEvent& key) {
    // Moving on with the Tab keys stays possible; every other key is the main window's.
    return key.key() != Qt::Key_Tab && key.key() != Qt::Key_Backtab;
}

void TZORMAT::seVolClick() {
    if (cbOutMode->isVisible() && cbOutMode->isEnabled() && cbOutMode->focusPolicy() != Qt::NoFocus)
        cbOutMode->setFocus(Qt::OtherFocusReason);
}

} // namespace quorvel
