/*
 * Answers Qt's requests for its own dialog texts from the program's language table. A fixed table
 * maps the class that asks and its exact source text to a text number, and the translator scans it
 * on each request, caching nothing. Installation puts one translator on the application object,
 * which must exist by then.
 */
#include "core/ui/qt_texts.h"

#include "core/language_texts.h"

#include <QCoreApplication>

#include <array>
#include <cstring>

namespace quorvel {

namespace {

// Qt's text, by the class that asks for it, and the language text that answers it; a second
// number is a second line (the language files hold no line breaks).
struct QtText {
    const char* context;
    // Compared byte for byte, "&" and line breaks included: "&Open" gives text 3974 but "Open"
    // gives 3990.
    const char* source;
    int text;
    // -1 marks a text of one line.
    int secondLine = -1;
};

constexpr std::array kQtTexts{
    // The file dialogs.
    QtText{"QFileDialog", "Look in:", 3971},
    QtText{"QFileDialog", "File &name:", 3972},
    QtText{"QFileDialog", "Files of type:", 3973},
    QtText{"QFileDialog", "&Open", 3974},
    QtText{"QFileDialog", "&Save", 3975},
    QtText{"QFileDialog", "&Choose", 3974},
    QtText{"QFileDialog", "Open", 3990},
    QtText{"QFileDialog", "Save As", 193},
    QtText{"QFileDialog", "Find Directory", 3993},
    QtText{"QFileDialog", "Directory:", 3991},
    QtText{"QFileDialog", "Back", 1601},
    QtText{"QFileDialog", "Forward", 3976},
    QtText{"QFileDialog", "Parent Directory", 3977},
    QtText{"QFileDialog", "Create New Folder", 3978},
    QtText{"QFileDialog", "List View", 3979},
    QtText{"QFileDialog", "Detail View", 3980},
    QtText{"QFileDialog", "New Folder", 3983},
    QtText{"QFileDialog", "&New Folder", 3983},
    QtText{"QFileDialog", "&Rename", 1035},
    QtText{"QFileDialog", "&Delete", 704},
    QtText{"QFileDialog", "Show &hidden files", 3984},
    QtText{"QFileDialog", "Recent Places", 3987},
    QtText{"QFileDialog", "All Files (*)", 3992},
    QtText{"QFileDialog", "%1 already exists.\nDo you want to replace it?", 3985, 3986},
    QtText{"QFileDialog", "My Computer", 3988},
    QtText{"QFileDialog", "Computer", 3988},
    QtText{"QFileSystemModel", "Name", 932},
    QtText{"QFileSystemModel", "Size", 107},
    QtText{"QFileSystemModel", "Type", 3981},
    QtText{"QFileSystemModel", "Kind", 3981},
    QtText{"QFileSystemModel", "Date Modified", 3982},
    QtText{"QFileSystemModel", "My Computer", 3988},
    QtText{"QFileSystemModel", "Computer", 3988},
    QtText{"QAbstractFileIconProvider", "Folder", 1123},
    QtText{"QAbstractFileIconProvider", "%1 File", 3989},
    // Standard buttons of message boxes, button rows and the file dialogs.
    QtText{"QPlatformTheme", "OK", 830},
    QtText{"QPlatformTheme", "Open", 3990},
    QtText{"QPlatformTheme", "Save", 108},
    QtText{"QPlatformTheme", "Cancel", 408},
    QtText{"QPlatformTheme", "Close", 513},
    QtText{"QPlatformTheme", "Apply", 3994},
    QtText{"QPlatformTheme", "Help", 50},
    QtText{"QPlatformTheme", "&Yes", 3850},
    QtText{"QPlatformTheme", "&No", 3851},
};

} // namespace

// The disambiguation and the plural count are ignored. A "%1" in a language text passes through
// untouched, since Qt fills it in after translating.
QString TQtTexts::translate(const char* context, const char* sourceText, const char*, int) const {
    if (!context || !sourceText) return {};
    for (const QtText& t : kQtTexts) {
        if (std::strcmp(t.context, context) != 0 || std::strcmp(t.source, sourceText) != 0)
            continue;
        const std::string first = LanguageTextOr(t.text, "");
        // A null string makes Qt fall back to its own text, whereas an empty but non-null one
        // would count as a translation and show a blank caption.
        if (first.empty()) return {};
        if (t.secondLine < 0) return QString::fromStdString(first);
        const std::string second = LanguageTextOr(t.secondLine, "");
        // Both lines or neither: with 3985 present and 3986 empty, the whole overwrite question
        // stays Qt's rather than losing its second half.
        if (second.empty()) return {};
        return QString::fromStdString(first + "\n" + second);
    }
    return {};
}

void InstallQtTexts() {
    auto* app = QCoreApplication::instance();
    // The translator is a direct child of the application, so finding one there shows that an
    // earlier call has installed it.
    if (!app || app->findChild<TQtTexts*>(QString(), Qt::FindDirectChildrenOnly)) return;
    // Installing does not pass ownership to Qt; the parent given here deletes the translator along
    // with the application.
    QCoreApplication::installTranslator(new TQtTexts(app));
}

} // namespace quorvel
