#pragma once

// The help window and the help hook. The hook (THookHelpSystem) catches F1 anywhere in the
// program, finds the help context of the control with the focus (the "helpContext" property of
// it or of the nearest parent that has one, else the context of what the main window shows) and
// shows the mapped page of the help folder in the help window, a QTextBrowser with Back,
// Contents and "open in browser".

#include "core/help_system.h"

#include <QDialog>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QPushButton;
class QTextBrowser;

namespace quorvel {

// Gives a widget its help context (what F1 on it shows), or an action the context F1 shows
// while its entry is highlighted in an open menu or its toolbar button is held down.
void SetHelpContext(QObject* object, int context);

// A window whose own command sits on F1 (the room window's EDT curve) keeps the key: F1 reaches
// the window, as a form's short-cut comes before the help there, and opens no help page.
void SetOwnsHelpKey(QWidget* window);

class THelpWindow : public QDialog {
    Q_OBJECT

public:
    explicit THelpWindow(QWidget* parent = nullptr);
    // Shows the page file of the folder; false when it does not exist.
    bool ShowPage(const std::string& file);
    QString CurrentFile() const;
    void OpenInBrowser();
    // Opens a URL outside the program (tests replace it).
    std::function<bool(const QUrl&)> openExternal;

    QTextBrowser* Browser = nullptr;
    QPushButton* bBack = nullptr;
    QPushButton* bContents = nullptr;
    QPushButton* bBrowser = nullptr;
    QPushButton* bClose = nullptr;

private:
    std::string folder_;
    friend class THookHelpSystem;
};

class THookHelpSystem : public QObject {
    Q_OBJECT

public:
    // The help of `location`; `fallbackContext` answers for F1 where no control names a context.
    THookHelpSystem(HelpLocation location, std::function<int()> fallbackContext);
    ~THookHelpSystem() override;

    // The help event: command and data. True when the program handled it.
    bool HelpHook(int command, long data);
    // Shows the page of a context; the error code of HHHelpContext.
    int HHHelpContext(int context);
    // The context F1 on this widget asks for.
    int ContextOf(const QWidget* widget) const;
    THelpWindow* Window() const { return window_.data(); }
    const THelpContextMap& Map() const { return map_; }
    std::pair<int, int> PopupPosition() const { return popup_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // While a modal dialog runs, every other window is blocked and may lie behind the main
    // window: the help window then belongs to the dialog, in front of it and answering the
    // user, and goes back to the modal window below, or to none, as the dialog closes.
    void followModalWindow();
    void leaveClosingDialog(QWidget* dialog);

    HelpLocation location_;
    THelpContextMap map_;
    std::function<int()> fallbackContext_;
    // Owned by the hook; a dialog that holds it when it is destroyed takes it along, and the
    // next request makes a new one.
    QPointer<THelpWindow> window_;
    std::pair<int, int> popup_{0, 0};
};

// The warning box of an error code of a help request (nothing for 0).
void HHShowError(int code);

// Closes every help window of the program ("close all"), so that none keeps the program running
// after its main window has gone.
void HHCloseAll();

} // namespace quorvel
