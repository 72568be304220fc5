/*
 * Keeps the recent file names in a vector, most recent first, and turns it into menu captions and
 * numbered ini values. Every search goes through IndexOf, which compares canonical paths, so Add
 * and Remove find a file under another spelling of its path. Methods that alter the entries end in
 * changed(), which fires OnChange, so a menu can rebuild itself from Captions(). ItemClick takes
 * an index into that same order, so it must come from captions that are still current.
 */
#include "core/mru_list.h"

#include "core/language_texts.h"
#include "core/message_box.h"
#include "platform/ini.h"
#include "platform/paths.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

namespace quorvel {

namespace {

// Position in the list picks the key: entry 0 gets "1", entry 8 "9", entry 9 "A" and entry 34 "Z".
// Entries from 35 on have none.
constexpr std::string_view kAccelerators = "123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

std::string doubleAmpersands(std::string_view text) {
    std::string out;
    for (const char c : text) {
        out += c;
        if (c == '&') out += '&';
    }
    return out;
}

// A regular file this user may open for reading.
bool readable(const std::string& fileName) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(platform::NativePath(fileName), error)) return false;
    std::ifstream file(platform::NativePath(fileName), std::ios::binary);
    return file.is_open();
}

} // namespace

// Works on the text alone after the current folder is put in front, so the file need not exist.
// Because ".." is removed lexically, "a/link/../b" becomes "a/b" wherever the link points. If no
// absolute path can be made, the name is normalised as given.
std::string ExpandFileName(std::string_view fileName) {
    if (fileName.empty()) return {};
    std::error_code error;
    std::filesystem::path path(platform::NativePath(fileName));
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) absolute = path;
    std::string text = absolute.lexically_normal().string();
    // "dir/.." leaves a trailing "/" that a file name never has.
    if (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// Unlike ExpandFileName this asks the file system, so the result can change when links or folders
// do. On an error the expanded name stands in, which keeps the comparison in IndexOf working.
std::string CanonicalFileName(std::string_view fileName) {
    const std::string expanded = ExpandFileName(fileName);
    if (expanded.empty()) return {};
    std::error_code error;
    std::string text = std::filesystem::weakly_canonical(expanded, error).string();
    if (error) return expanded;
    if (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

TTBMRUList::TTBMRUList(int maxItems, std::string prefix)
    : maxItems_(maxItems), prefix_(std::move(prefix)) {}

// The entries stay the same, but their captions do not, so listeners are told as well.
void TTBMRUList::SetHidePathExtension(bool value) {
    if (hidePathExtension_ == value) return;
    hidePathExtension_ = value;
    changed();
}

void TTBMRUList::SetMaxItems(int value) {
    maxItems_ = value;
    if (trim()) changed();
}

void TTBMRUList::SetItems(std::vector<std::string> items) {
    items_ = std::move(items);
    trim();
    changed();
}

// The old entry is erased before the new one goes in; otherwise, re-adding a file to a full list
// would push out an unrelated oldest entry. The name is copied first, so fileName may point into
// an entry of this list.
void TTBMRUList::Add(std::string_view fileName) {
    std::string name = addFullPath_ ? ExpandFileName(fileName) : std::string(fileName);
    const int index = IndexOf(name);
    if (index >= 0) items_.erase(items_.begin() + index);
    items_.insert(items_.begin(), std::move(name));
    trim();
    changed();
}

void TTBMRUList::Remove(std::string_view fileName) {
    const int index = IndexOf(fileName);
    if (index < 0) return;
    items_.erase(items_.begin() + index);
    changed();
}

int TTBMRUList::IndexOf(std::string_view fileName) const {
    const std::string wanted = CanonicalFileName(fileName);
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (CanonicalFileName(items_[i]) == wanted) return static_cast<int>(i);
    }
    return -1;
}

// Gaps close up: with only keys 1 and 3 filled, the entries get indexes 0 and 1.
void TTBMRUList::LoadFromIni(const platform::IniFile& ini, std::string_view section) {
    items_.clear();
    for (int n = 1; n <= maxItems_; ++n) {
        std::string value = ini.ReadString(section, prefix_ + std::to_string(n));
        if (!value.empty()) items_.push_back(std::move(value));
    }
    changed();
}

void TTBMRUList::SaveToIni(platform::IniFile& ini, std::string_view section) const {
    for (int n = 1; n <= maxItems_; ++n) {
        const std::string key = prefix_ + std::to_string(n);
        if (static_cast<std::size_t>(n) <= items_.size())
            ini.WriteString(section, key, items_[static_cast<std::size_t>(n - 1)]);
        else
            ini.DeleteKey(section, key);
    }
}

std::vector<std::string> TTBMRUList::Captions() const {
    std::vector<std::string> captions;
    captions.reserve(items_.size());
    for (std::size_t n = 0; n < items_.size(); ++n) {
        const std::string& entry = items_[n];
        std::string shown =
            hidePathExtension_
                ? platform::ChangeFileExt(platform::ExtractFileName(entry), std::string_view())
                : entry;
        if (shown.empty()) shown = entry;
        // Doubling comes before the accelerator is added, so that one keeps its single "&": "R&D"
        // as entry 0 gives "&1 R&&D".
        shown = doubleAmpersands(shown);
        if (n < kAccelerators.size())
            captions.push_back(std::string("&") + kAccelerators[n] + " " + shown);
        else
            captions.push_back(std::move(shown));
    }
    return captions;
}

void TTBMRUList::ItemClick(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) return;
    // A file that went away or cannot be opened is not moved up: the user is told instead, and
    // the entry stays where it is in case the file comes back (a drive not mounted).
    if (!readable(items_[static_cast<std::size_t>(index)])) {
        MessageBoxRequest box;
        box.caption = LanguageTextOr(2200, "Recent files");
        box.text = LanguageTextOr(2981, "This file cannot be read:") + "\r" +
                   items_[static_cast<std::size_t>(index)];
        box.icon = MessageIcon::Warning;
        ShowMessageBox(box);
        return;
    }
    if (index > 0) {
        // Moves one entry to the front and keeps the order of the rest: index 2 of A B C D gives C
        // A B D.
        std::rotate(items_.begin(), items_.begin() + index, items_.begin() + index + 1);
        changed();
    }
    // A copy: the handler may change the list.
    const std::string fileName = items_.front();
    if (OnClick) OnClick(*this, fileName);
}

// Cuts from the end, where the oldest entries are, and tells whether any went. A zero or negative
// maximum empties the list.
bool TTBMRUList::trim() {
    const std::size_t limit = maxItems_ > 0 ? static_cast<std::size_t>(maxItems_) : 0;
    if (items_.size() <= limit) return false;
    items_.resize(limit);
    return true;
}

void TTBMRUList::changed() {
    if (OnChange) OnChange(*this);
}

} // namespace quorvel
