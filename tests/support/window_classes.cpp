/*
 * Works on source text alone, without a compiler: ui files are read, stripped of comments and
 * literals, and searched with regular expressions for class declarations. These go into a map from
 * class name to direct bases, from which the full set of bases is worked out on demand and a
 * window kind chosen. Plain widgets need a further look at their constructors in the kept .cpp
 * texts. A last pass marks shared bases and needs the complete set of window names, so it runs
 * after the choosing loop.
 */
#include "support/window_classes.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace quorvel::test {

namespace {

namespace fs = std::filesystem;

// The widget classes of Qt a window of the program may be made from; QMainWindow and QDialog are
// windows by themselves.
const std::set<std::string> kQtWidgets = {
    "QWidget",    "QFrame",    "QLabel",       "QScrollArea",         "QSplitter",
    "QTabWidget", "QGroupBox", "QTextBrowser", "QAbstractScrollArea", "QStackedWidget"};
// Compared with the names a class derives from, which don't include its own, so the base itself is
// not taken for a settings page.
constexpr const char* kSettingsPageBase = "TSettingsPage";

// Binary mode keeps the bytes as stored; a file that can't be opened reads as empty text and so
// declares nothing.
std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The text without comments and string literals (a caption may hold "class A : B {").
std::string code(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (c == '/' && next == '/') {
            while (i < text.size() && text[i] != '\n')
                ++i;
            // The loop above stops on the newline, which is put back here: later searches need "}"
            // to stay at a line's start.
            out += '\n';
        } else if (c == '/' && next == '*') {
            i += 2;
            while (i + 1 < text.size() && !(text[i] == '*' && text[i + 1] == '/')) {
                if (text[i] == '\n') out += '\n';
                ++i;
            }
            // Steps onto the closing slash; the outer loop's increment then passes it.
            ++i;
        } else if (c == '"' || c == '\'') {
            // Both quotes stay and the contents go, so "class A : B {" becomes "". A backslash
            // skips the character after it, so an escaped quote does not end the literal.
            out += c;
            for (++i; i < text.size() && text[i] != c; ++i)
                if (text[i] == '\\') ++i;
            out += c;
        } else {
            out += c;
        }
    }
    return out;
}

// What one class declaration gives: the last names of its direct bases, the first folder below
// src, and the declaring file, which may be a .cpp.
struct Declared {
    std::vector<std::string> bases;
    std::string folder;
    std::string header;
};

// The last name of a base clause: "public quorvel::TTBView" gives "TTBView".
std::string baseName(std::string clause) {
    // Template arguments go first, or "public Base<int>" would give "int" instead of "Base". A
    // clause without a name gives an empty string, which the caller drops.
    static const std::regex templateArgs("<[^<>]*>");
    clause = std::regex_replace(clause, templateArgs, "");
    static const std::regex word("[A-Za-z_][A-Za-z_0-9]*");
    std::string last;
    for (auto it = std::sregex_iterator(clause.begin(), clause.end(), word);
         it != std::sregex_iterator(); ++it)
        last = it->str();
    return last;
}

// Compares whole path parts at any depth, so "rta/ui/a.h" matches and "rta/gui/a.h" does not.
bool inUiFolder(const fs::path& relative) {
    for (const auto& part : relative)
        if (part == "ui") return true;
    return false;
}

} // namespace

std::vector<WindowClass> ScanWindowClasses(const fs::path& sourceRoot) {
    const fs::path root = sourceRoot.empty() ? fs::path(QUORVEL_SOURCE_DIR) : sourceRoot;
    const fs::path src = root / "src";
    std::map<std::string, Declared> declared;
    // The text of every source of a ui folder, where the constructors are.
    std::vector<std::string> sources;
    // Group 1 is the class name, group 2 the base clause up to the brace. The colon is required,
    // so forward declarations and classes without bases don't match. An enum class with an
    // underlying type does, but falls out later since its base is no window type.
    static const std::regex declaration(
        R"(\bclass\s+([A-Za-z_][A-Za-z_0-9]*)\s*(?:final\s*)?:\s*([^{;()]*)\{)");
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file()) continue;
        const fs::path ext = entry.path().extension();
        if ((ext == ".h" || ext == ".cpp") && inUiFolder(entry.path().lexically_relative(src)))
            files.push_back(entry.path());
    }
    // Directory iteration has no fixed order; sorting makes the result the same on each run, as
    // the first declaration of a name wins below.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        const std::string text = code(read(file));
        const fs::path relative = file.lexically_relative(src);
        for (auto it = std::sregex_iterator(text.begin(), text.end(), declaration);
             it != std::sregex_iterator(); ++it) {
            Declared d;
            std::stringstream clauses((*it)[2].str());
            for (std::string clause; std::getline(clauses, clause, ',');)
                if (const std::string b = baseName(clause); !b.empty()) d.bases.push_back(b);
            d.folder = relative.begin()->string();
            d.header = (fs::path("src") / relative).generic_string();
            // emplace keeps an existing entry, so a second class of the same name is ignored.
            declared.emplace((*it)[1].str(), std::move(d));
        }
        if (file.extension() == ".cpp") sources.push_back(text);
    }

    // What a class derives from, through the program's classes, ends in.
    std::map<std::string, std::set<std::string>> roots;
    // Gives the names of all direct and indirect bases, remembered in `roots`: for A : B and B :
    // QDialog, A yields {B, QDialog}. Names not declared in the scanned files, such as QDialog,
    // yield an empty set. The lambda gets itself as `self` to recurse, and the returned references
    // stay valid because a std::map does not move its elements on insertion.
    const auto rootsOf = [&](const std::string& name, auto& self) -> const std::set<std::string>& {
        if (auto found = roots.find(name); found != roots.end()) return found->second;
        std::set<std::string>& out = roots[name]; // an empty answer breaks a cycle
        const auto d = declared.find(name);
        if (d == declared.end()) return out;
        std::set<std::string> all;
        for (const std::string& b : d->second.bases) {
            all.insert(b);
            const std::set<std::string>& further = self(b, self);
            all.insert(further.begin(), further.end());
        }
        roots[name] = std::move(all);
        return roots[name];
    };

    // A widget that makes itself a window: a window type among its constructor's flags. The
    // sources are formatted, so a constructor's body ends with the first brace at a line's start.
    static const std::regex windowFlag(
        R"(\bQt::(Window|Tool|Popup|Dialog|SplashScreen|ToolTip)\b)");
    // Looks at each place where "Name::Name" is followed by "(", so any one of several
    // constructors is enough. The character before must not belong to an identifier:
    // "quorvel::TFoo::TFoo(" counts for TFoo, "XTFoo::TFoo(" does not.
    const auto makesItselfAWindow = [&](const std::string& name) {
        const std::string constructor = name + "::" + name;
        for (const std::string& text : sources)
            for (std::size_t at = text.find(constructor); at != std::string::npos;
                 at = text.find(constructor, at + 1)) {
                const std::size_t open = text.find_first_not_of(" \t\n", at + constructor.size());
                const bool wholeName =
                    at == 0 || !(std::isalnum(static_cast<unsigned char>(text[at - 1])) ||
                                 text[at - 1] == '_');
                if (!wholeName || open == std::string::npos || text[open] != '(') continue;
                // The range starts at the name, so flags handed to the base in the initialiser
                // list are seen as well as those set in the body. Without a closing brace `end` is
                // npos and substr takes the rest of the text.
                const std::size_t end = text.find("\n}", at);
                if (std::regex_search(text.substr(at, end - at), windowFlag)) return true;
            }
        return false;
    };

    std::vector<WindowClass> out;
    std::set<std::string> windowNames;
    // The map is ordered by name, which gives the result its sorting. The first matching kind
    // wins, and the constructor search runs only for widgets that matched none of the earlier
    // kinds.
    for (const auto& [name, d] : declared) {
        const std::set<std::string>& bases = rootsOf(name, rootsOf);
        WindowClass w{name, d.folder, d.header, WindowClassKind::Dialog, false};
        if (bases.count("QMainWindow")) {
            w.kind = WindowClassKind::MainWindow;
        } else if (bases.count("QDialog")) {
            w.kind = WindowClassKind::Dialog;
        } else if (bases.count(kSettingsPageBase)) {
            w.kind = WindowClassKind::SettingsPage;
        } else if (std::any_of(bases.begin(), bases.end(),
                               [](const std::string& b) { return kQtWidgets.count(b) > 0; }) &&
                   makesItselfAWindow(name)) {
            w.kind = WindowClassKind::TopLevelWidget;
        } else {
            continue;
        }
        windowNames.insert(name);
        out.push_back(std::move(w));
    }
    // Looks at direct bases only, and only an heir that is itself listed marks its base.
    for (WindowClass& w : out)
        for (const auto& [name, d] : declared)
            if (windowNames.count(name) &&
                std::find(d.bases.begin(), d.bases.end(), w.name) != d.bases.end())
                w.base = true;
    return out;
}

std::vector<std::string> WindowClassNames(const std::vector<WindowClass>& classes) {
    std::vector<std::string> names;
    names.reserve(classes.size());
    for (const WindowClass& w : classes)
        names.push_back(w.name);
    return names;
}

const char* WindowClassKindName(WindowClassKind kind) {
    switch (kind) {
    case WindowClassKind::MainWindow:
        return "main window";
    case WindowClassKind::Dialog:
        return "dialog";
    case WindowClassKind::SettingsPage:
        return "settings page";
    case WindowClassKind::TopLevelWidget:
        return "top-level widget";
    }
    // Reached only by a value outside the enumerators. Leaving out a default case lets a compiler
    // warn when a new kind has no name here.
    return "?";
}

} // namespace quorvel::test
