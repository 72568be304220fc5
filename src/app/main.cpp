// Program entry.
#include "core/ui/program_runner.h"
#include "graphics/ui/qt_text_renderer.h"
#include "platform/qt/message_bridge.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    quorvel::platform::InstallQtMessageBridge();
    quorvel::InstallQtBitmapTextRenderer();
    QApplication::setApplicationName(QStringLiteral("QUORVEL V 1.40"));
    return quorvel::RunQuorvel(app);
}
