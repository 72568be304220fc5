#pragma once

// A most-recently-used file list: the file names a window opened last, most recent first, kept
// in a section of an ini file (keys <Prefix>1 to <Prefix><MaxItems>), with the numbered captions
// that menus show for them. The menu items themselves belong to the toolbar library, which shows
// Captions() and calls ItemClick.
//
// Names are compared as canonical paths: absolute, "." and ".." resolved, links followed as far
// as the path exists. File names on this system are case-sensitive, so "a.qld" and "A.qld" are
// two files and two entries.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::platform {
class IniFile;
}

namespace quorvel {

class TTBMRUList {
public:
    using ClickEvent = std::function<void(TTBMRUList& sender, const std::string& fileName)>;
    using ChangeEvent = std::function<void(TTBMRUList& sender)>;

    explicit TTBMRUList(int maxItems = 4, std::string prefix = "MRU");

    // Add stores the expanded full path (default true).
    bool AddFullPath() const { return addFullPath_; }
    void SetAddFullPath(bool value) { addFullPath_ = value; }
    // Captions show the file name without its folder and extension (default true).
    bool HidePathExtension() const { return hidePathExtension_; }
    void SetHidePathExtension(bool value);
    // Maximum number of entries and of ini keys; lowering it drops the oldest entries.
    int MaxItems() const { return maxItems_; }
    void SetMaxItems(int value);
    // Ini key prefix (default "MRU").
    const std::string& Prefix() const { return prefix_; }
    void SetPrefix(std::string prefix) { prefix_ = std::move(prefix); }

    // The entries, most recent first.
    const std::vector<std::string>& Items() const { return items_; }
    // Replaces all entries (trimmed to MaxItems).
    void SetItems(std::vector<std::string> items);

    // An entry was chosen (ItemClick); it is the first entry by then.
    ClickEvent OnClick;
    // The entries changed.
    ChangeEvent OnChange;

    // Puts the file at the top: an entry of the same file moves there and takes the new
    // spelling; otherwise a new entry is inserted. The oldest entries beyond MaxItems go.
    void Add(std::string_view fileName);
    // Deletes the entry of the file when there is one.
    void Remove(std::string_view fileName);
    // Index of the entry of the file, -1 when there is none.
    int IndexOf(std::string_view fileName) const;

    // Clears the entries and reads keys 1..MaxItems of the section, skipping empty values.
    void LoadFromIni(const platform::IniFile& ini, std::string_view section);
    // Writes entry n into key n for every n up to MaxItems, deleting the keys that have no
    // entry. The list writes no other keys.
    void SaveToIni(platform::IniFile& ini, std::string_view section) const;

    // Menu captions, one per entry: "&1 name" ... "&9 name", "&A name" ... "&Z name", then the
    // name alone; every "&" of the name doubled so that menus show it.
    std::vector<std::string> Captions() const;
    // The menu entry at `index` was chosen: it moves to the top and OnClick tells its file. A
    // file that cannot be read stays where it is, and a message box says so.
    void ItemClick(int index);

private:
    bool trim();
    void changed();

    bool addFullPath_ = true;
    bool hidePathExtension_ = true;
    int maxItems_ = 4;
    std::string prefix_;
    std::vector<std::string> items_;
};

// The full path Add stores: absolute against the current folder, "." and ".." removed, "\"
// taken as a separator. Links are kept as written.
std::string ExpandFileName(std::string_view fileName);
// The form two names are compared in: ExpandFileName with links resolved as far as they exist.
std::string CanonicalFileName(std::string_view fileName);

} // namespace quorvel
