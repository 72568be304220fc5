#pragma once

// Pictures of the forms for a person to look at: saved into $QUORVEL_SCREENSHOT_DIR when it is
// set, else nowhere.

#include <QImage>
#include <QString>
#include <QWidget>

#include <cstdlib>

namespace quorvel::test {

inline void SaveScreenshot(const QImage& image, const char* name) {
    const char* folder = std::getenv("QUORVEL_SCREENSHOT_DIR");
    if (folder == nullptr || *folder == '\0') return;
    image.save(QString::fromLocal8Bit(folder) + "/" + QString::fromLatin1(name) + ".png");
}

inline void SaveScreenshot(QWidget& widget, const char* name) {
    SaveScreenshot(widget.grab().toImage(), name);
}

} // namespace quorvel::test
