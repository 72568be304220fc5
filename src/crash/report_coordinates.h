#pragma once

// What the crash dialogs remember between errors, in "ZidezoVer.ini": the detailed dialog's size,
// place and state, the column widths of its three list pages, and the last valid e-mail address.

#include <array>
#include <filesystem>
#include <string>

namespace quorvel::crash {

struct DialogCoordinates {
    int width = 745;
    int height = 468;
    int left = -1; // -1: centred in the work area
    int top = -1;
    int windowState = 1; // 1 normal, 3 maximised, 6 minimised
    std::array<int, 6> callStackColumns{89, 92, 126, 126, 200, 61};
    std::array<int, 7> moduleColumns{80, 96, 175, 50, 54, 712, 80};
    std::array<int, 8> processColumns{48, 134, 232, 56, 57, 47, 52, 330};
    std::string email;
};

// Section "Coordinates" (Width, Height, Left, Top, WindowsState, Col0-5, ColMod0-6, ColPro0-7) and
// section "User" (Email); missing or unreadable values keep their defaults.
DialogCoordinates LoadDialogCoordinates(const std::filesystem::path& iniFile);
bool SaveDialogCoordinates(const std::filesystem::path& iniFile, const DialogCoordinates& c);

} // namespace quorvel::crash
