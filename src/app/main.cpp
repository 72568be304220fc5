// Program entry.
#include "core/program_start.h"
#include "core/ui/program_runner.h"
#include "graphics/ui/qt_text_renderer.h"
#include "platform/qt/message_bridge.h"

#include <QApplication>
#include <QString>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    quorvel::platform::InstallQtMessageBridge();
    quorvel::InstallQtBitmapTextRenderer();
    QApplication::setApplicationName(
        QString::fromUtf8(quorvel::kApplicationTitle.data(),
                          static_cast<qsizetype>(quorvel::kApplicationTitle.size())));
    return quorvel::RunQuorvel(app);
}
