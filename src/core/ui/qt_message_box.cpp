#include "core/ui/qt_message_box.h"

#include "core/language_texts.h"
#include "core/ui/dialog_stacking.h"
#include "core/ui/intro_form.h"
#include "platform/sync/synchronize.h"

#include <QAbstractButton>
#include <QApplication>
#include <QString>
#include <QTimer>

namespace quorvel {

namespace {

QMessageBox::Icon iconOf(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::None:
        return QMessageBox::NoIcon;
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Question:
        return QMessageBox::Question;
    case MessageIcon::Stop:
        return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

} // namespace

void SetMessageBoxButtonTexts(QMessageBox& box) {
    struct Caption {
        QMessageBox::StandardButton button;
        int text;
    };
    for (const Caption& c : {Caption{QMessageBox::Yes, kYesText}, Caption{QMessageBox::No, kNoText},
                             Caption{QMessageBox::Ok, 830}, Caption{QMessageBox::Cancel, 408}})
        if (QAbstractButton* button = box.button(c.button)) {
            const std::string text = LanguageTextOr(c.text, "");
            if (text.empty()) continue;
            // Alt and the first letter press the button, as on the system's own buttons.
            const QString caption = QString::fromStdString(text);
            button->setText(caption.contains(u'&') ? caption : u'&' + caption);
        }
}

std::unique_ptr<QMessageBox> CreateMessageBox(const MessageBoxRequest& request) {
    auto box = std::make_unique<QMessageBox>();
    box->setIcon(iconOf(request.icon));
    box->setWindowTitle(QString::fromStdString(request.caption));
    QString text = QString::fromStdString(request.text);
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    box->setText(text);
    box->setTextFormat(Qt::PlainText);
    if (request.buttons == MessageButtons::YesNo) {
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box->setDefaultButton(request.secondButtonDefault ? QMessageBox::No : QMessageBox::Yes);
        // Escape answers as closing the box does, whichever button Enter presses.
        box->setEscapeButton(QMessageBox::No);
    } else if (request.buttons == MessageButtons::YesNoCancel) {
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box->setDefaultButton(QMessageBox::Yes);
        box->setEscapeButton(QMessageBox::Cancel);
    } else {
        box->setStandardButtons(QMessageBox::Ok);
        box->setDefaultButton(QMessageBox::Ok);
    }
    SetMessageBoxButtonTexts(*box);
    if (request.systemModal) {
        box->setWindowModality(Qt::ApplicationModal);
        box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    }
    // While a window of the program stays on top (a tool window such as the trace manager, a
    // modal measurement window) the box stays on top too: below that window's layer it could open
    // behind it, its buttons hidden, whichever window asked for it.
    if (StayOnTopWindowShown()) box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    return box;
}

MessageAnswer ExecMessageBox(const MessageBoxRequest& request) {
    // The splash stays on top of every window: a box behind it could never be answered.
    ReleaseIntro();
    const auto box = CreateMessageBox(request);
    // Answerable from the keyboard at once, also when no other window of the program is up.
    QTimer::singleShot(0, box.get(), [b = box.get()] {
        b->raise();
        b->activateWindow();
    });
    const int result = box->exec();
    if (request.buttons == MessageButtons::Ok) return MessageAnswer::Ok;
    if (result == QMessageBox::Yes) return MessageAnswer::Yes;
    if (result == QMessageBox::No) return MessageAnswer::No;
    if (result == QMessageBox::Cancel) return MessageAnswer::Cancel;
    // Closed without a button: the cancelling answer, never the default Yes.
    return request.buttons == MessageButtons::YesNoCancel ? MessageAnswer::Cancel
                                                          : MessageAnswer::No;
}

void InstallQtMessageBoxHandler() {
    SetMessageBoxHandler([](const MessageBoxRequest& request) {
        MessageAnswer answer = DefaultAnswer(request);
        platform::Synchronize([&] { answer = ExecMessageBox(request); });
        return answer;
    });
}

} // namespace quorvel
