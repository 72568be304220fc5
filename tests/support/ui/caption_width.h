#pragma once

// The width a window needs for its whole title bar: the window system shows the caption followed
// by the program's name, in a bold face, beside the bar's buttons.

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QString>
#include <QWidget>

namespace quorvel::test {

// The caption and the program's name, bold, and three buttons of the title bar at least.
inline int CaptionWidth(const QWidget& window) {
    const QString caption = window.windowTitle() + QStringLiteral(" \u2014 ") +
                            QGuiApplication::applicationDisplayName();
    QFont bold = QApplication::font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    return metrics.horizontalAdvance(caption) + 3 * metrics.height();
}

// The program's name as the title bar shows it, for as long as the object lives.
class ProgramDisplayName {
public:
    explicit ProgramDisplayName(const QString& name)
        : saved_(QGuiApplication::applicationDisplayName()) {
        QGuiApplication::setApplicationDisplayName(name);
    }
    ~ProgramDisplayName() { QGuiApplication::setApplicationDisplayName(saved_); }
    ProgramDisplayName(const ProgramDisplayName&) = delete;
    ProgramDisplayName& operator=(const ProgramDisplayName&) = delete;

private:
    QString saved_;
};

} // namespace quorvel::test
