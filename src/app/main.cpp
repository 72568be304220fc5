// Program entry: until the full start-up sequence exists, an empty main window.
#include "platform/qt/message_bridge.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    quorvel::platform::InstallQtMessageBridge();
    QApplication::setApplicationName(QStringLiteral("QUORVEL V 1.40"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("QUORVEL V 1.40"));
    window.resize(1024, 700);
    window.show();
    return app.exec();
}
