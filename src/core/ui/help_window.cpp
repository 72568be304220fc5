#include "core/ui/help_window.h"

#include "core/language_texts.h"
#include "core/message_box.h"
#include "core/ui/settings_page.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace quorvel {

namespace {

constexpr const char* kContextProperty = "helpContext";
constexpr const char* kOwnsHelpKeyProperty = "ownsHelpKey";

bool OwnsHelpKey(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (w->property(kOwnsHelpKeyProperty).toBool()) return true;
    return false;
}
constexpr const char* kContentsPage = "index.html";

} // namespace

void SetHelpContext(QObject* object, int context) {
    if (object) object->setProperty(kContextProperty, context);
}

void SetOwnsHelpKey(QWidget* window) {
    if (window) window->setProperty(kOwnsHelpKeyProperty, true);
}

// ---- window -----------------------------------------------------------------------------------

THelpWindow::THelpWindow(QWidget* parent) : QDialog(parent) {
    setWindowTitle(PageText(1600, "Quorvel Help"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    resize(640, 560);
    auto* layout = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout;
    bBack = new QPushButton(PageText(1601, "Back"), this);
    bContents = new QPushButton(PageText(1602, "Contents"), this);
    bBrowser = new QPushButton(PageText(1603, "Open in browser"), this);
    bClose = new QPushButton(PageText(830, "OK"), this);
    buttons->addWidget(bBack);
    buttons->addWidget(bContents);
    buttons->addStretch(1);
    buttons->addWidget(bBrowser);
    buttons->addWidget(bClose);
    Browser = new QTextBrowser(this);
    // Links to other pages of the help stay in the window; web links go to the browser.
    Browser->setOpenExternalLinks(true);
    layout->addLayout(buttons);
    layout->addWidget(Browser, 1);
    connect(bBack, &QPushButton::clicked, Browser, &QTextBrowser::backward);
    connect(Browser, &QTextBrowser::backwardAvailable, bBack, &QWidget::setEnabled);
    bBack->setEnabled(false);
    connect(bContents, &QPushButton::clicked, this, [this] { ShowPage(kContentsPage); });
    connect(bBrowser, &QPushButton::clicked, this, [this] { OpenInBrowser(); });
    connect(bClose, &QPushButton::clicked, this, &QDialog::close);
    openExternal = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

bool THelpWindow::ShowPage(const std::string& file) {
    const QString path = QString::fromStdString(folder_ + "/" + file);
    if (!QFileInfo::exists(path)) return false;
    Browser->setSource(QUrl::fromLocalFile(path));
    return true;
}

QString THelpWindow::CurrentFile() const {
    return Browser->source().toLocalFile();
}

void THelpWindow::OpenInBrowser() {
    if (!openExternal || Browser->source().isEmpty()) return;
    // Without a program of the desktop that opens the page the click would end in nothing.
    if (!openExternal(Browser->source())) HHShowError(kHelpViewerFailed);
}

// ---- hook -------------------------------------------------------------------------------------

THookHelpSystem::THookHelpSystem(HelpLocation location, std::function<int()> fallbackContext)
    : location_(std::move(location)), fallbackContext_(std::move(fallbackContext)) {
    map_.Load(location_.root + "/contexts.txt");
    HelpDebugOut("THookHelpSystem.Create(\"" + location_.folder + "\", \"\", 2)");
    if (qApp) qApp->installEventFilter(this);
}

THookHelpSystem::~THookHelpSystem() {
    if (qApp) qApp->removeEventFilter(this);
    delete window_.data();
    HelpDebugOut("THookHelpSystem.Destroy");
}

int THookHelpSystem::ContextOf(const QWidget* widget) const {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant context = w->property(kContextProperty);
        if (context.isValid()) return context.toInt();
    }
    return fallbackContext_ ? fallbackContext_() : 1;
}

bool THookHelpSystem::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Hide && window_ && watched == window_->parentWidget()) {
        leaveClosingDialog(window_->parentWidget());
        return false;
    }
    if (event->type() != QEvent::KeyPress) return false;
    // The key reaches the window first, then the widget that takes the keys: answered at the
    // widget, so that whatever holds the keyboard (a menu loop, whose F1 asks for the help of
    // the highlighted entry) sees it before the help does.
    if (!watched->isWidgetType()) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_F1) return false;
    // Help is F1 alone: with a modifier the key is the windows' own (Shift+F1 runs a macro in the
    // MLS window), and one press must not do both.
    if (key->modifiers() &
        (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    // Answered once, for the widget with the focus.
    QWidget* focus = QApplication::focusWidget();
    if (!focus) focus = static_cast<QWidget*>(watched);
    if (OwnsHelpKey(focus) || OwnsHelpKey(static_cast<QWidget*>(watched))) return false;
    HelpHook(kHelpContext, ContextOf(focus));
    return true;
}

bool THookHelpSystem::HelpHook(int command, long data) {
    HelpDebugOut("THookHelpSystem.HelpHook(" + HelpCommandName(command) + ", " +
                 std::to_string(data) + ")");
    switch (command) {
    case kHelpContext:
    case kHelpContextPopup:
        if (data < 0) return false; // no context of that number
        HHShowError(HHHelpContext(static_cast<int>(data)));
        return true;
    case kHelpContents:
        HHShowError(HHHelpContext(1));
        return true;
    case kHelpSetPopupPos:
        popup_ = {static_cast<std::int16_t>(data & 0xFFFF),
                  static_cast<std::int16_t>((data >> 16) & 0xFFFF)};
        return true;
    default:
        return false;
    }
}

int THookHelpSystem::HHHelpContext(int context) {
    HelpDebugOut("HHHelpContext(\"" + location_.folder + "\", " + std::to_string(context) + ")");
    if (!window_) {
        window_ = new THelpWindow();
        window_->folder_ = location_.folder;
    }
    followModalWindow();
    int result = kHelpShown;
    const std::optional<std::string> page = map_.PageOf(context);
    if (!page || !window_->ShowPage(*page)) {
        // A context without a page of its own shows the contents.
        if (!window_->ShowPage(kContentsPage)) result = kHelpNotInstalled;
    }
    if (result == kHelpShown) {
        window_->show();
        window_->raise();
        window_->activateWindow();
    }
    HelpDebugOut("  returned - " + std::to_string(result));
    return result;
}

void THookHelpSystem::followModalWindow() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == window_ || modal == window_->parentWidget()) return;
    // Only a window that a modal one blocks moves; the help stays where it is otherwise.
    if (!modal) return;
    const QRect placed = window_->geometry();
    const bool wasVisible = window_->isVisible();
    window_->setParent(modal, window_->windowFlags());
    if (wasVisible) window_->setGeometry(placed);
}

void THookHelpSystem::leaveClosingDialog(QWidget* dialog) {
    // The dialog has left the list of modal windows when it is hidden: the one below it, if
    // any, is the help's next owner.
    QWidget* next = QApplication::activeModalWidget();
    if (next == dialog || next == window_) next = nullptr;
    const bool wasVisible = window_->isVisible();
    const QRect placed = window_->geometry();
    window_->setParent(next, window_->windowFlags());
    if (!wasVisible) return;
    window_->setGeometry(placed);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void HHShowError(int code) {
    if (code == kHelpShown) return;
    const std::string text = PageText(1603 + code, HelpErrorText(code).c_str()).toStdString();
    MessageBoxRequest box;
    box.caption = LanguageText(1273).empty() ? std::string("Quorvel") : LanguageText(1273);
    box.text = text;
    box.icon = MessageIcon::Warning;
    HelpDebugOut("HHShowError(" + std::to_string(code) + "), \"" + text + "\"");
    ShowMessageBox(box);
}

void HHCloseAll() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* help = qobject_cast<THelpWindow*>(w)) help->close();
}

} // namespace quorvel
