/*
 * Runs the program's start-up from the main window's constructor and its shut-down from the
 * destructor. The constructor fills the callbacks the caller left empty, hands the options to
 * MainStartup, runs it and then releases the splash. ShowAsPlaced applies the stored placement and
 * CurrentPlacement reports the present one in the same form. Requests to come to the front arrive
 * through a descriptor watched by the event loop.
 */
#include "core/ui/main_window.h"

#include "core/program_start.h"
#include "core/ui/intro_form.h"

#include <QApplication>
#include <QEventLoop>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>

namespace quorvel {

QPointer<TZORMAT> ZORMAT;

// Waits in a nested event loop, so painting, timers and input go on meanwhile and other handlers
// may run before it returns. Zero or less returns without processing events.
void ProcessingSleep(int milliseconds) {
    if (milliseconds <= 0) return;
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

TZORMAT::TZORMAT(MainStartupOptions options, QWidget* parent) : QMainWindow(parent) {
    ZORMAT = this;
    setWindowTitle(QString::fromLatin1(kApplicationTitle.data(),
                                       static_cast<qsizetype>(kApplicationTitle.size())));
    setCentralWidget(new QWidget(this));

    // A reference into options: everything must be filled in before options is moved into
    // MainStartup.
    SettingsEnvironment& env = options.settings.env;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        env.screenWidth = screen->size().width();
        env.screenHeight = screen->size().height();
    }
    if (!env.sleep) env.sleep = ProcessingSleep;
    if (!env.requestTerminate) env.requestTerminate = [this] { terminateRequested_ = true; };
    if (!env.currentPlacement)
        env.currentPlacement = [this] { return std::optional(CurrentPlacement()); };
    if (!options.sleep) options.sleep = ProcessingSleep;
    // Processing events at each status report lets the splash paint and receive F10 during the
    // start.
    if (!options.status)
        options.status = [](std::string_view) { QCoreApplication::processEvents(); };
    if (!options.splashExists) options.splashExists = IntroExists;

    startup_ = std::make_unique<MainStartup>(std::move(options));
    if (startup_->Run() && !startup_->Settings().Allgemein.Kopfzeile)
        setWindowFlag(Qt::FramelessWindowHint, true);
    // The start-up is through: the splash goes.
    ReleaseIntro();

    if (FrontRequestDescriptor() >= 0) {
        frontRequests_ = new QSocketNotifier(FrontRequestDescriptor(), QSocketNotifier::Read, this);
        connect(frontRequests_, &QSocketNotifier::activated, this, &TZORMAT::onFrontRequest);
    }
}

TZORMAT::~TZORMAT() {
    try {
        // Runs while the window is still whole, so callbacks that use it still work. An exception
        // leaving a destructor would end the program.
        startup_->ShutDown();
    } catch (...) {
        // Shut-down failures are logged where they happen; the window goes in any case.
    }
    if (ZORMAT == this) ZORMAT = nullptr;
}

void TZORMAT::ShowAsPlaced() {
    const TWindowPlacement& p = startup_->Settings().MainPlacement;
    // An empty or reversed rectangle is ignored and the window keeps its default place.
    if (p.right > p.left && p.bottom > p.top) {
        move(p.left, p.top);
        resize(p.right - p.left, p.bottom - p.top);
    }
    switch (p.showCmd) {
    case kShowMaximized:
        showMaximized();
        break;
    case 2:
        showMinimized();
        break;
    default:
        showNormal();
        break;
    }
}

void TZORMAT::BringToFront() {
    // Clears just the minimized bit, so a window that was maximized before comes back maximized.
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

TWindowPlacement TZORMAT::CurrentPlacement() const {
    TWindowPlacement p;
    // For a maximized or minimized window this is the place it returns to, not the one it fills
    // now.
    const QRect normal = normalGeometry().isValid() ? normalGeometry() : geometry();
    p.left = normal.left();
    p.top = normal.top();
    // QRect::right() would be one less. Left 100 and width 800 give 900, from which ShowAsPlaced
    // gets 800 back.
    p.right = normal.left() + normal.width();
    p.bottom = normal.top() + normal.height();
    p.showCmd = isMaximized() ? kShowMaximized : isMinimized() ? 2u : kShowNormal;
    return p;
}

void TZORMAT::onFrontRequest() {
    // Several waiting requests raise the window once.
    if (TakeFrontRequests() > 0) BringToFront();
}

} // namespace quorvel
