#pragma once

// The small windows around the MLS window: its side frame with the dockable toolbars for the
// cursor, cuts, time windows, edge window and lock and the compact live toolbar (Tmlsframe), the
// list of the user time windows (TUserMakroPop) and the status lines of repeated measurements
// (TMLSStatus).

#include "mls/time_window.h"

#include <QDialog>
#include <QListWidget>
#include <QWidget>

#include <functional>
#include <string>

class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;

namespace quorvel {

class TMLS;
class TTBCustomItem;
class TTBDock;
class TTBToolbar;

class TUserMakroPop;

// Where the MLS window and its side frame keep their toolbar layouts.
inline constexpr const char* kMlsToolbarLayoutKey = "Software\\Dravwerk\\Quorvel\\Toolbar";

class Tmlsframe final : public QWidget {
    Q_OBJECT
public:
    explicit Tmlsframe(TMLS& window, QWidget* parent = nullptr);
    ~Tmlsframe() override;

    void SetCaptions();
    // The width the side panel needs to show the widest caption of the five toolbars whole.
    int CaptionWidth() const;
    // 0: the compact live toolbar; 1: the five toolbars.
    void SetLayout(int layout);
    int Layout() const { return layout_; }
    void DockAll();
    void SetLocked(bool locked);
    // A run greys out the cursor tools, the window tools and the presets; a locked window keeps
    // those that move it greyed out after the run.
    void EnableTools(bool enable);
    // The peak commands, while there is a response to find the peak in.
    void EnablePeak(bool enable);
    void SetRoundEdge(bool on);
    void SetTool(TTimeTool tool);
    void ShowLatchedTime(double seconds);
    void ShowUserWindows(bool show);
    TUserMakroPop* UserWindows() const { return userWindows_; }
    void LoadLayout();
    void SaveLayout();

    TTBDock* MLSFrameDock = nullptr;
    TTBDock* LiveDock = nullptr;
    QWidget* Panel2 = nullptr;
    TTBToolbar* MFTBToolbar1 = nullptr;
    TTBToolbar* MFTBToolbar2 = nullptr;
    TTBToolbar* MFTBToolbar3 = nullptr;
    TTBToolbar* TBToolbar1 = nullptr;
    TTBToolbar* TBToolbar2 = nullptr;
    TTBToolbar* TBLive = nullptr;
    // Opens the delay memories at the mouse.
    TTBCustomItem* SaveDelay = nullptr;
    TTBCustomItem* Win10 = nullptr;
    TTBCustomItem* win20 = nullptr;
    TTBCustomItem* WinUser = nullptr;
    TTBCustomItem* SetCursor = nullptr;
    TTBCustomItem* CutLeft = nullptr;
    TTBCustomItem* cutRight = nullptr;
    TTBCustomItem* SetOnPeak = nullptr;
    TTBCustomItem* RoundEdge = nullptr;
    TTBCustomItem* LockW = nullptr;
    TTBCustomItem* MoveLeft = nullptr;
    TTBCustomItem* MoveRight = nullptr;
    TTBCustomItem* SetFull = nullptr;
    TTBCustomItem* TBLivePeak = nullptr;
    TTBCustomItem* TBliveLatch = nullptr;
    TTBCustomItem* dValues = nullptr;
    TTBCustomItem* LiveFull = nullptr;
    TTBCustomItem* Live10 = nullptr;
    TTBCustomItem* Live20 = nullptr;
    TTBCustomItem* LiveUserWin = nullptr;

private:
    TMLS& window_;
    int layout_ = -1;
    TUserMakroPop* userWindows_ = nullptr;
    bool toolsEnabled_ = true;
};

// A caption longer than 17 characters is cut to its first 15 followed by "..".
std::string LiveCaption(const std::string& caption);

// The list of the twelve user time windows; choosing one applies it in the MLS window.
class TUserMakroPop final : public QDialog {
    Q_OBJECT
public:
    TUserMakroPop(std::function<void(int)> choose, QWidget* parent = nullptr);
    static std::string WindowDescription(const TUserWindow& w);
    void Refresh();
    QListWidget* ListBox1 = nullptr;
    // Called when the list closes.
    std::function<void()> onClose;
    // Shift+F1..F10 run the user macros 3..12, as the MLS window's keys do.
    std::function<void(int)> runMacro;
    // The macro Shift+F`fkey` runs (3..12), 0 for other keys.
    static int MacroOfShiftF(int fkey) { return fkey >= 1 && fkey <= 10 ? fkey + 2 : 0; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void choose(int n, bool close);
    std::function<void(int)> choose_;
};

// The status lines of repeated measurements.
class TMLSStatus final : public QWidget {
    Q_OBJECT
public:
    explicit TMLSStatus(QWidget* parent = nullptr);
    void Clear();
    void AddLine(const std::string& text);
    void AutoHideAfter(int ms);
    QListWidget* ListBox1 = nullptr;
    QPushButton* SpeedButton1 = nullptr;
    QPushButton* Button1 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QTimer* faT = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
};

} // namespace quorvel
