// The main window's keyboard and mouse-wheel input: the short-cuts of the main window, and every
// other key handed to the open measurement window's key entry, as the window previews all keys.
// A control that takes typed input keeps the keys it types and moves with, and its clipboard,
// select-all and undo keys.

#include "app/settings_pages.h"
#include "app/system_mixer.h"
#include "app/ui/level_bar.h"
#include "app/ui/main_window.h"
#include "audio/main_window_codes.h"
#include "core/error_log.h"
#include "core/hot_keys.h"
#include "core/language_texts.h"
#include "core/message_box.h"
#include "core/program_constants.h"
#include "platform/qt/virtual_keys.h"
#include "rta/ui/rta_open.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QTextEdit>
#include <QUrl>
#include <QWheelEvent>

#include <cstdlib>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quorvel {

using namespace platform;

namespace {

// The keys a text, list or spin control uses itself: characters, the cursor and editing keys.
bool typingKey(std::uint16_t key, int shift) {
    if (shift & (kCtrlState | kAltState)) return false;
    if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) return true;
    switch (key) {
    case VK_SPACE:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_END:
    case VK_HOME:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_ADD:
    case VK_SUBTRACT:
    case VK_OEM_5:
        return true;
    default:
        return false;
    }
}

// The clipboard, select-all and undo keys of a text or number box: the box's own, as they are in
// a box anywhere else.
bool editingKey(std::uint16_t key, int shift) {
    if (shift != kCtrlState) return false;
    return key == 'A' || key == 'C' || key == 'V' || key == 'X' || key == 'Z';
}

// Said when the desktop has nothing that shows a folder.
constexpr int kTextNoFileManager = 3340;

void tellNoFileManager(const std::string& folder) {
    MessageBoxRequest box;
    box.text = LanguageTextOr(kTextNoFileManager,
                              "The folder could not be opened: no file manager is set up.") +
               "\r" + folder;
    box.icon = MessageIcon::Warning;
    ShowMessageBox(box);
}

// The desktop's opener, started for the data folder: it tells whether it found a file manager
// only by how it ends, and it may run as long as the file manager it started. Its end is
// awaited in the event loop (the process's descriptor becomes readable), so the window goes on
// meanwhile; an opener still running when the program ends is left to itself.
class DataFolderOpener final : public QObject {
public:
    DataFolderOpener(pid_t pid, int processFd, std::string folder)
        : QObject(QCoreApplication::instance()), pid_(pid), fd_(processFd),
          folder_(std::move(folder)) {
        setObjectName(QStringLiteral("dataFolderOpener"));
        auto* ended = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
        connect(ended, &QSocketNotifier::activated, this, [this, ended] {
            ended->setEnabled(false);
            int status = 0;
            const bool shown = waitpid(pid_, &status, WNOHANG) == pid_ && WIFEXITED(status) &&
                               WEXITSTATUS(status) == 0;
            deleteLater();
            if (!shown) tellNoFileManager(folder_);
        });
    }
    ~DataFolderOpener() override { ::close(fd_); }

private:
    pid_t pid_;
    int fd_;
    std::string folder_;
};

// Starts `opener` for `folder` with its output discarded; false when it could not be started.
bool startOpener(const std::string& opener, const std::string& folder) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv = {const_cast<char*>(opener.c_str()), const_cast<char*>(folder.c_str()),
                               nullptr};
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, opener.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return false;
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) {
        new DataFolderOpener(pid, fd, folder);
    } else {
        // A system that cannot watch the process: it is only reaped when it ends.
        std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    }
    return true;
}

// The data folder in the desktop's file manager; without one the user is told where it lies.
// A desktop without the usual opener is asked through Qt's own services.
void openDataFolder() {
    const std::string folder = DataDir();
    const char* path = std::getenv("PATH");
    const std::string opener = FindProgram("xdg-open", path ? path : "/usr/bin:/bin");
    if (opener.empty()) {
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder))))
            tellNoFileManager(folder);
        return;
    }
    if (!startOpener(opener, folder)) tellNoFileManager(folder);
}

} // namespace

bool FocusTakesTypedInput() {
    const QWidget* focus = QApplication::focusWidget();
    return focus &&
           (qobject_cast<const QLineEdit*>(focus) || qobject_cast<const QAbstractSpinBox*>(focus) ||
            qobject_cast<const QTextEdit*>(focus) || qobject_cast<const QPlainTextEdit*>(focus) ||
            qobject_cast<const QAbstractItemView*>(focus));
}

void TZORMAT::triggerNamedAction(const char* name) {
    if (auto* action = findChild<QAction*>(QString::fromLatin1(name));
        action && action->isEnabled())
        action->trigger();
}

bool TZORMAT::FormKeyDown(std::uint16_t key, int shift) {
    const std::int32_t current = CurrentWindow();
    const bool typing = FocusTakesTypedInput() && (typingKey(key, shift) || editingKey(key, shift));
    try {
        // The live analyser's channel keys work on the meters' channel panels.
        if (current == kModeAnalyser && shift == 0 && (key == VK_F(8) || key == VK_F(9))) {
            if (key == VK_F(8))
                pLLClick();
            else
                pLRClick();
            return true;
        }
        // Backspace opens the small ASIO selector over any window, wherever the focus is.
        if (key == VK_BACK && HotKeysEnabled) {
            triggerNamedAction("aSASS");
            return true;
        }
        if (!IsSettingsPage(current)) {
            if (shift == (kCtrlState | kAltState)) {
                switch (key) {
                case 'F':
                    openDataFolder();
                    break;
                case 'M':
                    triggerNamedAction("aResetPos");
                    break;
                case 'S':
                    aSetEXExecute();
                    break;
                case 'V':
                    SystemInfoText();
                    break;
                default:
                    break;
                }
            }
            // Space goes between the MLS window and the transfer-function window; the window the
            // switch opens does not take the key as well.
            if (key == VK_SPACE && shift == 0 && !typing) {
                if (current == kModeMls) {
                    PostMessage(Handle(), WM_AUDIOCMD, kAudioCmdTransfer, 0);
                    return true;
                }
                if (current == kModeTransfer) {
                    LeftBySpaceKey = true;
                    if (aMLS->isEnabled()) aMLS->trigger();
                    return true;
                }
            }
        }
        if (key <= 20 || typing) return false;
        ModeWindow* window = modes_->Window();
        if (!window) return false;
        window->KeyDown(key, shift);
        return true;
    } catch (...) {
        ReportError("Main window key " + std::to_string(key));
        return true;
    }
}

QAction* TZORMAT::ownShortcut(const QKeyEvent& event) const {
    const QKeySequence pressed(
        QKeyCombination(event.modifiers() & ~Qt::KeypadModifier, Qt::Key(event.key())));
    for (QAction* action : actions())
        if (action->isEnabled() && !action->shortcut().isEmpty() && action->shortcut() == pressed)
            return action;
    return nullptr;
}

bool TZORMAT::openWindowTakes(QObject* watched, const QKeyEvent& event) const {
    const auto* target = static_cast<const QWidget*>(watched);
    if (target->window() != this || QApplication::activeModalWidget()) return false;
    const QWidget* focus = QApplication::focusWidget();
    if (watched != (focus ? focus : this) || FocusTakesTypedInput()) return false;
    const ModeWindow* window = modes_ ? modes_->Window() : nullptr;
    if (!window || !ownShortcut(event)) return false;
    const std::uint16_t key = VirtualKeyOf(event);
    return key != 0 && window->TakesKey(key, ShiftStateFromQt(event.modifiers()));
}

bool TZORMAT::routeKeyPress(QObject* watched, QKeyEvent* event) {
    const QWidget* target = static_cast<QWidget*>(watched);
    if (target->window() != this || QApplication::activeModalWidget()) return false;
    // A key not taken travels from the focus widget up to its parents; each is looked at once.
    const QWidget* first = QApplication::focusWidget();
    if (watched != (first ? first : this)) return false;
    if (!event->isAutoRepeat() && event->modifiers() == Qt::NoModifier &&
        HandleHotKey(event->key()))
        return true;
    const std::uint16_t key = VirtualKeyOf(*event);
    if (key == 0) return false;
    return FormKeyDown(key, ShiftStateFromQt(event->modifiers()));
}

void TZORMAT::pLLClick() {
    if (pLL->Selectable()) toggleMeterChannel(1);
}

void TZORMAT::pLRClick() {
    if (pLR->Selectable()) toggleMeterChannel(2);
}

void TZORMAT::toggleMeterChannel(int bit) {
    const int channels = MeterChannels ^ bit;
    // Switching off the only channel shown selects the other one.
    MeterChannels = channels != 0 ? channels : (bit == 1 ? 2 : 1);
    if (QWidget* rta = FindLiveAnalyser(pLeftArea)) LiveAnalyserLevelChannelsChanged(rta);
    QCoreApplication::processEvents();
}

void TZORMAT::ShowLevelPanels(const LevelPanels& p) {
    const auto bevel = [&p](int bit) {
        if (!p.on) return TLevelBar::Bevel::None;
        return (p.channels & bit) ? TLevelBar::Bevel::Lowered : TLevelBar::Bevel::Raised;
    };
    pLL->SetSelectable(p.on);
    pLR->SetSelectable(p.on);
    pLL->SetBevel(bevel(1));
    pLR->SetBevel(bevel(2));
}

void TZORMAT::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    if (delta == 0) {
        QMainWindow::wheelEvent(event);
        return;
    }
    if (ModeWindow* window = modes_->Window()) window->MouseWheel(delta > 0);
    event->accept();
}

} // namespace quorvel
