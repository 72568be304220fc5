// The MLS window's macro actions: the room and the electrical macro, each a toggle of its own
// fixed macro, and the user-macro action, which runs the last user macro again, or opens the
// macro pop-up to choose one, and shows which macro that is.

#include "core/error_log.h"
#include "core/language_texts.h"
#include "core/ui/screen_placement.h"
#include "mls/macro.h"
#include "mls/ui/mls_window.h"
#include "mls/ui/user_macro_popup.h"
#include "platform/paths.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_action_mirror.h"
#include "toolbars/ui/tb_image_list.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QPainter>

#include <cctype>

namespace quorvel {

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// The action's face by the macro's signal: a letter on the signal's colour, or the plain macro
// face without a last user macro.
// The face's index (also its place in the toolbar's image list): by signal white MLS, pink MLS,
// MIR, (oscilloscope), sweep; the plain macro face for anything else.
int macroFace(std::int32_t signal) {
    return signal >= kMeasureWhiteMls && signal <= kMeasureSweep ? signal : 3;
}

QPixmap macroPixmap(int faceIndex) {
    struct Face {
        QColor colour;
        const char* letter;
    };
    static const Face kFaces[] = {{QColor(235, 235, 235), "W"}, {QColor(255, 150, 200), "P"},
                                  {QColor(255, 180, 80), "I"},  {QColor(150, 150, 150), "M"},
                                  {QColor(110, 200, 255), "S"}, {QColor(140, 220, 120), "R"},
                                  {QColor(255, 225, 90), "E"}};
    const Face face = kFaces[faceIndex];
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(face.colour.darker(160), 1.2));
    p.setBrush(face.colour);
    p.drawEllipse(QRectF(2, 2, 18, 18));
    QFont font = p.font();
    font.setPixelSize(11);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(30, 30, 30));
    p.drawText(QRect(2, 2, 18, 18), Qt::AlignCenter, QString::fromLatin1(face.letter));
    return pixmap;
}

QIcon macroIcon(std::int32_t signal) {
    return QIcon(macroPixmap(macroFace(signal)));
}

constexpr int kMacroFaces = 7;
// The faces of the room and the electrical macro.
constexpr int kRoomFace = 5;
constexpr int kElectricalFace = 6;

constexpr int kTextRoomMacro = 3440;
constexpr int kTextElectricalMacro = 3441;
constexpr int kTextRoomMacroHint = 3442;
constexpr int kTextElectricalMacroHint = 3443;

} // namespace

TMakroinfo* TMLS::MacroInfo() const {
    return macroInfo_.data();
}

TZorMakro& TMLS::Macro() {
    if (!macro_)
        // The macros and their factory correction file lie with the program's data.
        macro_ = std::make_unique<TZorMakro>(platform::ExtractFileDir(settingsFile_), sampleRate_);
    return *macro_;
}

// A fixed macro's toggle: a click while it runs stops the run, else macro n runs.
QAction* TMLS::makeFixedMacroAction(const char* name, std::int32_t n, int caption, int hint,
                                    char key, int face) {
    auto* action = new QAction(QIcon(macroPixmap(face)), qs(LanguageText(caption)), this);
    action->setObjectName(QString::fromLatin1(name));
    action->setProperty("category", QStringLiteral("Messungen"));
    action->setToolTip(qs(LanguageText(hint)));
    action->setCheckable(true);
    // The check shows the run; a click decides from the state before it.
    connect(action, &QAction::triggered, this, [this, action, n](bool checked) {
        if (!checked) {
            action->setChecked(false);
            platform::PostMessage(Handle(), platform::WM_VIEWCMD, kMlsStop, 0);
            return;
        }
        action->setChecked(false);
        SelectUserMacro(n);
    });
    // The window's keys run it; its toolbar items name the key. The macro bar shows its face.
    MirrorOf(action).SetShortCut(ShortCut(key, ssCtrl));
    MirrorOf(action).SetImageIndex(face);
    return action;
}

QAction* TMLS::macroAction(std::int32_t n) const {
    if (n == 1) return Raummessung;
    if (n == 2) return EQMessung;
    return n >= 3 && n <= kMacroCount ? aUserMakro : nullptr;
}

void TMLS::buildUserMacroAction(TTBCustomItem& bar) {
    macroImages_ = std::make_unique<TTBCustomImageList>(22, 22);
    for (int face = 0; face < kMacroFaces; ++face)
        macroImages_->Add(macroPixmap(face));
    Raummessung =
        makeFixedMacroAction("Raummessung", 1, kTextRoomMacro, kTextRoomMacroHint, 'R', kRoomFace);
    EQMessung = makeFixedMacroAction("EQMessung", 2, kTextElectricalMacro, kTextElectricalMacroHint,
                                     'E', kElectricalFace);
    // On the macro bar the two fixed macros show their faces only; their hints name them.
    SmoothMakro = bar.AddNew<TTBItem>();
    SmoothMakro->SetName("SmoothMakro");
    SmoothMakro->SetImages(macroImages_.get());
    SmoothMakro->SetAction(&MirrorOf(Raummessung));
    DirectElectric = bar.AddNew<TTBItem>();
    DirectElectric->SetName("DirectElectric");
    DirectElectric->SetImages(macroImages_.get());
    DirectElectric->SetAction(&MirrorOf(EQMessung));
    aUserMakro = new QAction(this);
    aUserMakro->setObjectName(QStringLiteral("aUserMakro"));
    aUserMakro->setProperty("category", QStringLiteral("Messungen"));
    aUserMakro->setCheckable(true);
    // The action's check shows a running user macro; a click decides from the state before it.
    connect(aUserMakro, &QAction::triggered, this, [this](bool checked) {
        aUserMakro->setChecked(!checked);
        aUserMakroExecute();
    });
    tbSMM = bar.AddNew<TTBItem>();
    tbSMM->SetName("tbSMM");
    tbSMM->SetImages(macroImages_.get());
    tbSMM->SetDisplayMode(nbdmImageAndText);
    tbSMM->SetAction(&MirrorOf(aUserMakro));
    updateUserMacroAction();
}

void TMLS::updateUserMacroAction() {
    const std::int32_t n = LastUserMacro();
    TZorMakro& macro = Macro();
    const std::int32_t previous = macro.Number();
    if (n >= 3 && macro.Load(n)) {
        std::string caption = macro.GetKurzname();
        for (char& c : caption)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        aUserMakro->setText(qs(caption));
        aUserMakro->setIcon(macroIcon(macro.Modus()));
        MirrorOf(aUserMakro).SetImageIndex(macroFace(macro.Modus()));
        aUserMakro->setToolTip(qs(LanguageText(48) + macro.GetName()));
    } else {
        aUserMakro->setText(qs(LanguageText(7)));
        aUserMakro->setIcon(macroIcon(-1));
        MirrorOf(aUserMakro).SetImageIndex(macroFace(-1));
        aUserMakro->setToolTip(qs(LanguageText(7)));
    }
    if (previous >= 1 && previous != macro.Number()) macro.Load(previous);
}

void TMLS::aUserMakroExecute() {
    try {
        if (aUserMakro->isChecked() || measurementActive_) {
            platform::PostMessage(Handle(), platform::WM_VIEWCMD, kMlsStop, 0);
            return;
        }
        const std::int32_t n = LastUserMacro();
        if (n >= 3 && n <= 12) {
            SelectUserMacro(n);
            return;
        }
        TPopUserMakro popUp(Macro(), sampleRate_, activeMacro_, this);
        popUp.showInfo = [this](std::int32_t m) { ShowMacroInfo(m); };
        popUp.infoShown = [this] { return macroInfo_ && macroInfo_->isVisible(); };
        MoveInsideScreen(popUp, QCursor::pos());
        const int result = popUp.exec();
        if (macroInfo_) macroInfo_->hide();
        if (result >= 100) SelectUserMacro(result - 99);
    } catch (...) {
        ReportError("User Makro");
    }
}

void TMLS::SelectUserMacro(std::int32_t n) {
    if (measurementActive_) {
        platform::PostMessage(Handle(), platform::WM_VIEWCMD, kMlsStop, 0);
        return;
    }
    if (n < 1 || n > kMacroCount) return;
    if (macroInfo_) macroInfo_->hide();
    // Checked once the run is under way: choosing the macro's signal resets the macro actions.
    if (RunMacro(n, Macro())) macroAction(n)->setChecked(true);
}

void TMLS::ShowMacroInfo(std::int32_t n) {
    // Beside an open macro pop-up the window belongs to it, so that the pop-up's modality leaves
    // it clickable (a click closes it); otherwise to this window.
    auto* popUp = qobject_cast<TPopUserMakro*>(QApplication::activeModalWidget());
    QWidget* owner = popUp ? static_cast<QWidget*>(popUp) : this;
    if (macroInfo_ && macroInfo_->parentWidget() != owner) {
        macroInfo_->hide();
        macroInfo_->setParent(owner, macroInfo_->windowFlags());
    }
    if (!macroInfo_) macroInfo_ = new TMakroinfo(owner);
    macroInfo_->ShowMacro(Macro(), n);
    MoveInsideScreen(*macroInfo_, QCursor::pos() + QPoint(16, 16));
    macroInfo_->show();
    macroInfo_->raise();
}

} // namespace quorvel
