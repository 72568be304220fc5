#pragma once

// The live analyser's files: the text and CSV export of the live curve, the import of a CSV
// curve into a memory trace. The file dialogs are the program's (the TraceUi hooks).

#include <QImage>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace quorvel {

class TRTA;
class TMemTrace;

class TRTAFiles {
public:
    explicit TRTAFiles(TRTA& owner);
    ~TRTAFiles();

    // Connects the export and import items of the save menu.
    void ConnectCommands();

    // "Save as ASCII": the live curve of the running mode as .TXT or .CSV. The display holds and
    // the generator is muted while the dialog is open; both come back as they were afterwards,
    // cancelled or not.
    void aSaveAsASCIIExecute();
    // "Import CSV" into memory trace `ImportTarget()`, as a latch stores a curve there (name
    // dialog, sum, file, project); false when nothing was imported (no file, a file without a
    // curve, an overwrite not confirmed, the name dialog cancelled). Refused lines are reported.
    bool aImportCSVExecute();

    // The snapshot (".QLD"): the live curve of the running mode with the analyser's header, or
    // in the impulse view the response around the live delay; in the band modes the picture.
    void SaveitExecute();
    // The picture of the view with its scales, composed in memory.
    void BitmapSave1Click();
    QImage ComposedPicture();
    // The spectrogram with its time and frequency labels.
    void aSaveSpectroExecute();
    QImage SpectrogramPicture();
    // The impulse response as a 16-bit WAV (nothing for a silent response).
    void aSaveIRasWaveExecute();
    // The folders the save dialogs start in and write back: the program's last measurement-data
    // folder ("LASTDATADIR") and its time-file folder ("TimeFiles"), kept over a restart.
    static std::string TimeFileFolder();
    std::int32_t ImportTarget() const { return importTarget_; }

    static std::string FFTFolder();
    const std::string& LastExport() const { return lastExport_; }

    // The memory traces MB1..MB8 the import writes into: the curve of slot n (null: empty).
    // Without the program's memory traces (no main window) the analyser keeps the imported
    // curves itself.
    std::function<const TMemTrace*(std::int32_t n)> memoryTrace;
    // The curve of memory trace n (1..8) as the import sees it; null when empty.
    const TMemTrace* MemoryTrace(std::int32_t n) const { return slot(n); }

private:
    const TMemTrace* slot(std::int32_t n) const;
    void store(std::int32_t n, const TMemTrace& curve);

    TRTA& owner_;
    std::int32_t importTarget_ = 1;
    std::string lastExport_;
    std::array<std::unique_ptr<TMemTrace>, 8> imported_;
};

} // namespace quorvel
