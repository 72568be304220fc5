#pragma once

// The live analyser's loudspeaker list `cbLautsprecher`: in the transfer mode, with a project
// that keeps its quick traces per loudspeaker, the user picks a loudspeaker and the eight memory
// traces and the sum become that loudspeaker's; latched and saved traces go into the project
// under it. The list sits on the memory-trace toolbar.

#include <QObject>

#include <cstdint>
#include <string>

class QComboBox;
class QWidget;

namespace quorvel {

class TRTA;
class TMemTrace;
class TTBCustomItem;
class TTBMRUListMenu;

class TRTALoudspeakers : public QObject {
public:
    explicit TRTALoudspeakers(TRTA& rta);
    ~TRTALoudspeakers() override;

    QComboBox* cbLautsprecher = nullptr;

    // At start-up and on every live-mode change: the list is offered in the transfer mode with a
    // project that keeps quick traces per loudspeaker, and hidden otherwise.
    void CheckProjekt();
    // After the project changed: the list filled anew with every loudspeaker.
    void FillLautsprecherCombo();
    // The user chose an entry: that loudspeaker's traces replace the memory traces.
    void cbLautsprecherChange();
    // A project file chosen for memory trace n: loaded and registered under the loudspeaker.
    bool LoadTraceIntoProject(int n, const std::string& file);

    // The list is shown and an entry chosen: that entry's loudspeaker; else -1.
    std::int32_t SelectedSpeaker() const;
    bool ListShown() const;
    // Remembers the chosen loudspeaker for the next start ("selectedLS").
    void RememberSelection() const;

    // What the memory traces report: trace n was latched, saved under a name, or filled from the
    // sum; all were cleared.
    void TraceLatched(int n);
    void TraceSaved(int n);
    void TraceFromSum(int n);
    void TracesCleared();

private:
    void showList(bool shown);
    void selectSpeaker(std::int32_t speaker);
    void applyColours();

    TRTA& rta_;
    TTBCustomItem* listItem_ = nullptr;
    TTBCustomItem* loadFromProject_ = nullptr;
    bool filling_ = false;
};

// The main window's entries (they take the window as the main window knows it): false without
// a running analyser.
bool LiveAnalyserFillLautsprecherCombo(QWidget* rta);
bool LiveAnalyserLoadTraceIntoProject(QWidget* rta, int n, const std::string& file);
bool LiveAnalyserOpenOverlay(QWidget* rta, const std::string& file);
// The main window's recent-file menus of overlays (the impedance mode's apart) that the
// analysers show under "Load overlay"; none while no main window offers them.
void SetLiveAnalyserOverlayLists(TTBMRUListMenu* overlayFiles, TTBMRUListMenu* impedanceFiles);

} // namespace quorvel
