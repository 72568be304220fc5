#pragma once

// Measurement macros: twelve stored recipes of one impulse-response measurement (signal, FFT
// size, smoothing, edge window, time window, calibration and microphone correction, repeat,
// fade-in), one ini file per macro ("Makro<n>.ini" in the macro folder). The file also carries the
// signal sections of the signal settings, which a macro run loads. Macros 1 to 4 come with
// factory values when their file holds none.

#include "core/global_settings.h"

#include <cstdint>
#include <string>

namespace quorvel {

inline constexpr std::int32_t kMacroCount = 12;

class TZorMakro {
public:
    // The folder is kept only when it exists. `sampleRate` is the default of the file's rate,
    // `correctionDir` the folder of the factory correction file (empty: the macros' folder,
    // where the program keeps its data).
    explicit TZorMakro(const std::string& folder, std::int32_t sampleRate = 48000,
                       std::string correctionDir = {});

    // Loads macro n (1..12); false, with nothing changed, outside that range, and false when the
    // file cannot be read or holds an FFT size code outside 0..255.
    bool Load(std::int32_t n);
    // Writes the loaded macro; false for no macro or a failed write.
    bool Save() const;
    // The file of macro n.
    std::string FileName(std::int32_t n) const;
    std::string FileName() const { return FileName(Number_); }

    std::int32_t Number() const { return Number_; }
    std::int32_t Modus() const { return Number_ > 0 ? Modus_ : -1; }
    void SetModus(std::int32_t v) { Modus_ = v; }
    std::uint8_t FFTSize() const { return FFTSize_; }
    // False for codes from 256 up (nothing stored).
    bool SetFFTSize(std::int32_t v);
    bool FestesFenster() const { return FestesFenster_; }
    void SetFestesFenster(bool v) { FestesFenster_ = v; }
    bool RoundEdge() const { return RoundEdge_; }
    void SetRoundEdge(bool v) { RoundEdge_ = v; }
    bool UseCal() const { return UseCal_; }
    void SetUseCal(bool v) { UseCal_ = v; }
    bool UseMic() const { return UseMic_; }
    void SetUseMic(bool v) { UseMic_ = v; }
    bool Endlos() const { return Endlos_; }
    void SetEndlos(bool v) { Endlos_ = v; }
    std::int32_t FensterMode() const { return Fenster_.SyncMode; }
    void SetFensterMode(std::int32_t v) { Fenster_.SyncMode = v; }
    std::int32_t FensterStart() const { return Fenster_.Pre; }
    void SetFensterStart(std::int32_t v) { Fenster_.Pre = v; }
    std::int32_t FensterEnde() const { return Fenster_.Post; }
    void SetFensterEnde(std::int32_t v) { Fenster_.Post = v; }
    std::int32_t Glaettung() const { return Glaettung_; }
    void SetGlaettung(std::int32_t v) { Glaettung_ = v; }
    const std::string& GetName() const { return Name_; }
    void SetName(std::string v) { Name_ = std::move(v); }
    const std::string& GetCal() const { return Cal_; }
    void SetCal(std::string v) { Cal_ = std::move(v); }
    const std::string& GetMic() const { return Mic_; }
    void SetMic(std::string v) { Mic_ = std::move(v); }
    std::int32_t FensterRE() const { return FensterRE_; }
    void SetFensterRE(std::int32_t v) { FensterRE_ = v; }
    std::int32_t PComp() const { return PComp_; }
    void SetPComp(std::int32_t v) { PComp_ = v; }
    const std::string& GetKurzname() const { return Kurzname_; }
    void SetKurzname(std::string v) { Kurzname_ = std::move(v); }
    TUserWindow GetFenster() const { return Fenster_; }
    std::int32_t SampleRate() const { return SampleRate_; }
    bool FadeIn() const { return FadeIn_; }

    std::string FFTSizeText() const;
    std::string SignalText() const;

private:
    void applyFactory();

    std::int32_t Number_ = -1;
    std::string Folder_;
    std::string Name_;
    std::string Cal_;
    std::string Mic_;
    bool UseCal_ = false;
    bool UseMic_ = false;
    std::int32_t Modus_ = -1;
    bool FestesFenster_ = false;
    bool RoundEdge_ = false;
    std::uint8_t FFTSize_ = 4;
    bool Endlos_ = false;
    TUserWindow Fenster_{};
    std::int32_t Glaettung_ = 1;
    std::int32_t SampleRate_ = 48000;
    bool FadeIn_ = true;
    std::int32_t FensterRE_ = 4;
    std::int32_t PComp_ = 0;
    std::string Kurzname_;
    std::int32_t defaultRate_;
    std::string correctionDir_;
};

} // namespace quorvel
