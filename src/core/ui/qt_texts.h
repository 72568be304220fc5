#pragma once

// Qt's own dialogs (the file dialogs, the standard buttons of message boxes and button rows)
// speak the program's language: a translator that answers Qt's texts from the language table,
// so that no translation files of Qt's have to come with the program. Installed once on the
// application; a text it does not know, or one the language leaves empty, stays Qt's own.

#include <QTranslator>

namespace quorvel {

class TQtTexts : public QTranslator {
    Q_OBJECT

public:
    using QTranslator::QTranslator;

    QString translate(const char* context, const char* sourceText,
                      const char* disambiguation = nullptr, int n = -1) const override;
    bool isEmpty() const override { return false; }
};

// Installs one TQtTexts on the application (again: nothing).
void InstallQtTexts();

} // namespace quorvel
