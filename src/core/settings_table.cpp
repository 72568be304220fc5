/*
 * Describes the keys of the settings files as a table and gives defaults, reads, checks and writes
 * single keys by their table entry. The table is built once, at first use, from short chained
 * expressions; each entry holds the names, an accessor to its member, a default or a rule for one,
 * and the limits for values read. Reading works out the default first and uses it both for a
 * missing key and for a refused value. ApplyDefaults fills a whole settings structure without any
 * file: the key defaults first, then the registry defaults, which need the sample rate from the
 * first step.
 */
#include "core/settings_table.h"

#include "core/os_info.h"
#include "core/program_constants.h"
#include "core/settings_field.h"
#include "platform/ini.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>
#include <utility>

namespace quorvel {

namespace {

// ---------------------------------------------------------------------------------------------
// Building entries

class Entry {
public:
    // A builder for one entry. The modifiers below can be called on temporaries only and hand the
    // same object on, so an entry is written as one chain and moved, not copied, into the list.
    Entry(std::string section, std::string key, SettingRef ref, SettingValue value) {
        e_.section = std::move(section);
        e_.key = std::move(key);
        e_.ref = ref;
        e_.defaultValue = std::move(value);
    }
    // The name used for writing, where its spelling differs from the one used for reading.
    Entry&& savedAs(std::string key) && {
        e_.savedKey = std::move(key);
        return std::move(*this);
    }
    // Same for the section: reading still goes to the section given to the constructor.
    Entry&& savedIn(std::string section) && {
        e_.savedSection = std::move(section);
        return std::move(*this);
    }
    // With any rule but Fixed the default comes from DefaultOf, and the value given to the
    // constructor is only a placeholder of the right type.
    Entry&& rule(DefaultRule rule) && {
        e_.defaultRule = rule;
        return std::move(*this);
    }
    // The two bounds count for Clamp and Within only; NotNegative and Word carry their own limits,
    // so they are used without bounds.
    Entry&& range(RangeRule rule, std::int32_t low = 0, std::int32_t high = 0) && {
        e_.range = rule;
        e_.low = low;
        e_.high = high;
        return std::move(*this);
    }
    // The length applies to texts as they are read; 0, the value of an entry without this call,
    // means no limit.
    Entry&& cut(std::size_t length) && {
        e_.maxLength = length;
        return std::move(*this);
    }
    // The index reaches the accessor as its parameter i. It counts from 0, while the numbered keys
    // and sections count from 1, hence the many n - 1 below.
    Entry&& at(int index) && {
        e_.index = index;
        return std::move(*this);
    }
    // Names a key of the same section that has to exist. Without it ReadSettingKey skips the
    // entry, and ApplyDefaults passes over it in any case.
    Entry&& onlyWith(std::string key) && {
        e_.readOnlyWith = std::move(key);
        return std::move(*this);
    }
    // Only a mark: ReadSettingKey does not test it, so the caller going through the table has to.
    // ApplyDefaults looks at it for texts alone.
    Entry&& notRead() && {
        e_.read = false;
        return std::move(*this);
    }
    // Also a mark for the callers; WriteSettingKey writes the key whoever the writer is.
    Entry&& writtenByLoading() && {
        e_.writer = KeyWriter::Loading;
        return std::move(*this);
    }
    // Assigns the entry to the audio settings file. FindSettingKey needs this to tell the two
    // files apart, as both have a section "Output".
    Entry&& audio() && {
        e_.file = SettingsFileId::Audio;
        return std::move(*this);
    }
    // Ends the chain and moves the entry out, so the builder must not be used afterwards.
    SettingKey take() && { return std::move(e_); }

private:
    SettingKey e_;
};

// The four makers pair each kind of default with the accessor of the same type. That pairing lets
// ReadSettingKey take the default out with std::get, which throws on a mismatch.
Entry Int(std::string section, std::string key, std::int32_t value, IntRef ref) {
    return Entry(std::move(section), std::move(key), ref, value);
}
Entry Bool(std::string section, std::string key, bool value, BoolRef ref) {
    return Entry(std::move(section), std::move(key), ref, value);
}
Entry Dbl(std::string section, std::string key, double value, DoubleRef ref) {
    return Entry(std::move(section), std::move(key), ref, value);
}
Entry Text(std::string section, std::string key, std::string value, TextRef ref) {
    return Entry(std::move(section), std::move(key), ref, std::move(value));
}

// Adds no separator, so the text has to bring its own blank: "Taste " and 1 give "Taste 1".
std::string numbered(std::string_view text, int n) {
    return std::string(text) + std::to_string(n);
}

// Band corrections in dB, none by default: the band levels are the powers in the bands, so pink
// noise reads alike in every band of a resolution without a correction.
constexpr std::array<double, 34> kEQCorr32{};
// The array lengths are also the limits of the loops that build the "EQ Corr" keys; change both
// together, or a loop indexes past the end.
constexpr std::array<double, 17> kEQCorr15{};
constexpr std::array<double, 12> kEQCorr10{};

// Section name and defaults of one weight class.
struct WeightClass {
    const char* section;
    std::int32_t farbe;
    std::int32_t gewicht;
    std::int32_t dicke;
};
// The position is the index into the Bewertung member, and with it the order in which the registry
// block writes the classes.
constexpr std::array<WeightClass, 3> kWeightClasses{{
    {"BewertungP", 255, 10, 3},
    {"BewertungS", 32768, 4, 2},
    {"BewertungT", 8388608, 1, 1},
}};

// Lists every key with its default and rules. When two entries answer to the same names,
// FindSettingKey returns the earlier one, so the order is not quite free.
std::vector<SettingKey> buildKeys() {
    std::vector<Entry> k;
    // Entries are collected as builders and turned into plain table entries at the end.
    const auto add = [&](Entry&& entry) { k.push_back(std::move(entry)); };

    // "Allgemein"
    add(Int("Allgemein", "GUI", 255, FIELD(Allgemein.GUI)));
    // ApplyDefaults takes this default over into the context for the registry values, where it
    // decides the default of "Start R".
    add(Int("Allgemein", "SampleRate", 48000, FIELD(Allgemein.SampleRate)));
    add(Bool("Allgemein", "Kopfzeile", true, FIELD(Allgemein.Kopfzeile)));
    add(Int("Allgemein", "Left", 0, FIELD(Allgemein.Left)));
    // The 0 is not used: the rule takes the width from the context. "Bottom" does the same with
    // the height.
    add(Int("Allgemein", "Right", 0, FIELD(Allgemein.Right)).rule(DefaultRule::ScreenWidth));
    add(Int("Allgemein", "Top", 0, FIELD(Allgemein.Top)));
    add(Int("Allgemein", "Bottom", 0, FIELD(Allgemein.Bottom)).rule(DefaultRule::ScreenHeight));
    // ApplyDefaults casts this member to an unsigned show command, where -1 would turn into
    // 4294967295. A negative number in the file is therefore refused and 1 taken.
    add(Int("Allgemein", "Mode", 1, FIELD(Allgemein.Mode)).range(RangeRule::NotNegative));
    add(Int("Allgemein", "StartUp", 3, FIELD(Allgemein.StartUp)));
    add(Bool("Allgemein", "EnableOtherM", true, FIELD(Allgemein.EnableOtherM)));
    add(Int("Allgemein", "MemTraceWidth", 1, FIELD(Allgemein.MemTraceWidth)));
    // Read by the main window's start-up before the settings, written here at exit.
    add(Text("Allgemein", "Sprache", "", FIELD(Allgemein.Sprache)).notRead());
    // Read and rewritten by the loading itself.
    add(Int("Allgemein", "Fehler", 0, FIELD(Allgemein.Fehler)).notRead().writtenByLoading());

    // "CD"
    add(Bool("CD", "Flip Display", false, FIELD(CD.FlipDisplay)));
    add(Bool("CD", "Stop CD", true, FIELD(CD.StopCD)));
    // Although it is not read, this key gets its default from ApplyDefaults, which leaves out
    // unread entries only if they are texts.
    add(Bool("CD", "Show Bar", false, FIELD(CD.ShowBar)).notRead());

    // "PEQ"
    add(Bool("PEQ", "useRope", false, FIELD(PEQ.useRope)));
    add(Int("PEQ", "BW", 0, FIELD(PEQ.BW)));
    add(Int("PEQ", "QMode", 2, FIELD(PEQ.QMode)).savedAs("Qmode"));
    add(Int("PEQ", "PosX", 200, FIELD(PEQ.PosX)));
    add(Int("PEQ", "PosY", 200, FIELD(PEQ.PosY)));

    // "CurrentFFT"
    add(Int("CurrentFFT", "Modus", 1, FIELD(CurrentFFT.Modus)));
    add(Int("CurrentFFT", "Laenge", 32768, FIELD(CurrentFFT.Laenge)));
    add(Int("CurrentFFT", "Win Mode", 1, FIELD(CurrentFFT.WinMode)));
    add(Int("CurrentFFT", "Win Start", 200, FIELD(CurrentFFT.WinStart)));
    add(Int("CurrentFFT", "Win End", 40000, FIELD(CurrentFFT.WinEnd)));

    // "IR Window 3" to "IR Window 12": read only when the section names the window.
    for (int n = kFirstStoredUserWindow; n <= kUserWindowCount; ++n) {
        // The number in the section is one above the array index: "IR Window 3" fills
        // UserWindows[2].
        const std::string section = numbered("IR Window ", n);
        // The name is its own condition. A section without it leaves the whole window as
        // InitDefaultUserWindows made it; a section that has it but lacks "Ends", for example,
        // gets the 5000 given below.
        add(Text(section, "Name", "Leer", FIELD(UserWindows[i].Name))
                .at(n - 1)
                .cut(kUserWindowNameLength)
                .onlyWith("Name"));
        add(Int(section, "Starts", -1, FIELD(UserWindows[i].Pre)).at(n - 1).onlyWith("Name"));
        add(Int(section, "Ends", 5000, FIELD(UserWindows[i].Post)).at(n - 1).onlyWith("Name"));
        add(Int(section, "Mode", 0, FIELD(UserWindows[i].SyncMode)).at(n - 1).onlyWith("Name"));
    }

    // "Einstellung"
    add(Bool("Einstellung", "IsFastPC", true, FIELD(Einstellung.IsFastPC))
            .rule(DefaultRule::XPOrLater));
    add(Int("Einstellung", "ModeRTA", 1, FIELD(Einstellung.ModeRTA)));
    add(Int("Einstellung", "ModeFFT", 1, FIELD(Einstellung.ModeFFT)));

    // "RTA" (the live analyser keeps further keys there)
    add(Int("RTA", "Delaymodus", 0, FIELD(RTA.Delaymodus)));
    add(Int("RTA", "THDOrder", 7, FIELD(RTA.THDOrder)));
    add(Int("RTA", "DFRange", 0, FIELD(RTA.DFRange)));
    add(Bool("RTA", "rmsFullAuto", true, FIELD(RTA.rmsFullAuto)));
    add(Bool("RTA", "fftPeakAV", true, FIELD(RTA.fftPeakAV)));
    add(Bool("RTA", "peakUseSmooth", false, FIELD(RTA.peakUseSmooth)));
    add(Int("RTA", "FFTwindow", 2, FIELD(RTA.FFTwindow)));
    add(Int("RTA", "RTAwindow", 2, FIELD(RTA.RTAwindow)));
    add(Int("RTA", "IMPwindow", 2, FIELD(RTA.IMPwindow)));
    // Read from "Rta" but written to "RTA", so after a save the key stands with its neighbours.
    add(Int("Rta", "Transwindow", 5, FIELD(RTA.Transwindow)).savedIn("RTA"));
    add(Int("RTA", "Delaywindow", 2, FIELD(RTA.Delaywindow)));
    add(Int("RTA", "LowLimit", 0, FIELD(RTA.LowLimit)));
    add(Int("RTA", "Seite", 2, FIELD(RTA.Seite)));
    add(Int("RTA", "SideToSave", 0, FIELD(RTA.SideToSave)));

    // Sections with a few keys each
    add(Text("Laden", "Bild", "", FIELD(Laden.Bild)).rule(DefaultRule::DataFolder));
    add(Text("Project", "Datei", "", FIELD(Project.Datei)));
    // Unlike the remembered dialog folders further down, this path defaults to the current
    // directory.
    add(Text("Project", "Pfad", "", FIELD(Project.Pfad)).rule(DefaultRule::CurrentDirectory));
    add(Bool("Project", "Autosave", true, FIELD(Project.Autosave)).savedAs("AutoSave"));
    add(Int("Project", "selectedLS", -1, FIELD(Project.selectedLS)));
    add(Int("IR", "FFT SIZE", 32768, FIELD(IR.FFTSize)));
    add(Int("IR", "ROOMSIZESF", 1000, FIELD(IR.ROOMSIZESF)));
    add(Bool("Auswertung", "ShowPhaseWrap", true, FIELD(Auswertung.ShowPhaseWrap)));
    add(Int("Save", "PicType", 0, FIELD(Save.PicType)));
    add(Bool("Sound", "Inputflip", false, FIELD(Sound.Inputflip)));
    add(Bool("Sound", "FlipMeters", false, FIELD(Sound.FlipMeters)));
    add(Int("Sound", "Setuptime", 500, FIELD(Sound.Setuptime)).savedAs("SetUpTime"));
    add(Bool("MLS", "ShowRE", true, FIELD(MLS.ShowRE)));
    add(Bool("MLS", "ShowDelayLines", true, FIELD(MLS.ShowDelayLines)));
    add(Int("MLS", "RoundWin", 3, FIELD(MLS.RoundWin)));
    add(Bool("MLS", "USE ROUND WIN", true, FIELD(MLS.UseRoundWin)).savedAs("Use Round Win"));
    add(Bool("Gitter", "Immer 0db", true, FIELD(Gitter.Immer0db)));
    add(Int("Makro", "Mode", -1, FIELD(Makro.Mode)));
    add(Text("Makro", "Filename", "", FIELD(Makro.Filename)));
    add(Bool("Output", "ShowAllSignals", false, FIELD(Output.ShowAllSignals)));
    add(Bool("Option", "ShowOverlay", false, FIELD(Option.ShowOverlay)));
    add(Int("FFT", "Low", -40, FIELD(FFT.Low)).savedAs("LOW"));
    add(Bool("Quicktraces", "ShowDelay", true, FIELD(Quicktraces.ShowDelay)));
    // Both names change on writing: read as "Editname" in "Quicktrace", written as "EditName" in
    // "QuickTrace".
    add(Bool("Quicktrace", "Editname", true, FIELD(Quicktrace.Editname))
            .savedIn("QuickTrace")
            .savedAs("EditName"));
    add(Bool("Quicktrace", "ShowCohGlobal", true, FIELD(Quicktrace.ShowCohGlobal))
            .savedIn("QuickTrace"));
    add(Int("Priority", "Sampling", 2, FIELD(Priority.Sampling)));
    add(Int("Priority", "Calculation", 2, FIELD(Priority.Calculation)));

    // "Anzeige": display ranges and layout
    add(Bool("Anzeige", "Plupf", false, FIELD(Anzeige.Plupf)));
    // The registry value "MATDelay" is written from this same member but not read back, so the ini
    // key alone decides.
    add(Int("Anzeige", "Update Speed", 100, FIELD(Anzeige.UpdateSpeed)));
    add(Bool("Anzeige", "mPer", false, FIELD(Anzeige.mPer)));
    add(Int("Anzeige", "JPEG", 75, FIELD(Anzeige.JPEG)));
    add(Bool("Anzeige", "FillTrace", false, FIELD(Anzeige.FillTrace)));
    add(Bool("Anzeige", "ShowTraceLabels", true, FIELD(Anzeige.ShowTraceLabels)));
    add(Int("Anzeige", "EQ Modus", 2, FIELD(Anzeige.EQModus)).savedAs("Eq Modus"));
    add(Bool("Anzeige", "Name", true, FIELD(Anzeige.Name)));
    add(Dbl("Anzeige", "Cursor Range", 0.0, FIELD(Anzeige.CursorRange)));
    add(Int("Anzeige", "CUINFMODE", 2, FIELD(Anzeige.CUINFMODE)));
    add(Int("Anzeige", "FFT DMode", 1, FIELD(Anzeige.FFTDMode)));
    add(Dbl("Anzeige", "LowFFT", 30.0, FIELD(Anzeige.LowFFT)));
    add(Dbl("Anzeige", "HighFFT", 0.0, FIELD(Anzeige.HighFFT)));
    add(Dbl("Anzeige", "RefDB", 120.0, FIELD(Anzeige.RefDB)));
    add(Bool("Anzeige", "UseRefDB", false, FIELD(Anzeige.UseRefDB)));
    add(Int("Anzeige", "ACI", 1, FIELD(Anzeige.ACI)));
    add(Int("Anzeige", "TOPFFT", 0, FIELD(Anzeige.TOPFFT)).savedAs("TopFFT"));
    add(Int("Anzeige", "TOPEQ", 0, FIELD(Anzeige.TOPEQ)).savedAs("TopEQ"));
    add(Bool("Anzeige", "StaticGap", false, FIELD(Anzeige.StaticGap)));
    // Word allows 0 to 65535. A file value of -1 or 70000 is refused and replaced by the default
    // 2, not cut to the nearest limit.
    add(Int("Anzeige", "SW", 2, FIELD(Anzeige.SW)).range(RangeRule::Word));
    add(Int("Anzeige", "SWO", 1, FIELD(Anzeige.SWO)).range(RangeRule::Word));
    add(Int("Anzeige", "SWRTAIR", 1, FIELD(Anzeige.SWRTAIR)).savedAs("swRTAIR"));
    add(Int("Anzeige", "RangeEQ", 80, FIELD(Anzeige.RangeEQ)));
    add(Int("Anzeige", "RangeRTAFFT", 80, FIELD(Anzeige.RangeRTAFFT)));
    add(Int("Anzeige", "RangeTrans", 40, FIELD(Anzeige.RangeTrans)));
    add(Int("Anzeige", "FilterModeDisplay", 0, FIELD(Anzeige.FilterModeDisplay)));

    // "Anzeige": meters, clock, impulse display and overlay
    add(Int("Anzeige", "RMSTimeMS", 100, FIELD(Anzeige.RMSTimeMS)));
    add(Int("Anzeige", "FilterModeVU", 1, FIELD(Anzeige.FilterModeVU)));
    add(Bool("Anzeige", "ShowAbsVal", true, FIELD(Anzeige.ShowAbsVal)));
    add(Int("Anzeige", "PeakFallTime", 10, FIELD(Anzeige.PeakFallTime)));
    add(Bool("Anzeige", "LinkClockColor", true, FIELD(Anzeige.LinkClockColor)));
    add(Int("Anzeige", "cClock", 0, FIELD(Anzeige.cClock)));
    add(Int("Anzeige", "cClockFont", 16777215, FIELD(Anzeige.cClockFont)));
    add(Int("Anzeige", "IRShowModeLeft", 0, FIELD(Anzeige.IRShowModeLeft)));
    add(Int("Anzeige", "IRShowModeRight", 1, FIELD(Anzeige.IRShowModeRight)));
    add(Int("Anzeige", "ShowModeIRMain", 0, FIELD(Anzeige.ShowModeIRMain)));
    add(Int("Anzeige", "ShowModeIRSecond", 0, FIELD(Anzeige.ShowModeIRSecond)));
    add(Bool("Anzeige", "MLSHighVertical", false, FIELD(Anzeige.MLSHighVertical)));
    add(Bool("Anzeige", "Overlay An", false, FIELD(Anzeige.OverlayAn)));
    add(Text("Anzeige", "Overlay Name", "", FIELD(Anzeige.OverlayName)));
    add(Text("Anzeige", "Over IMP", "", FIELD(Anzeige.OverIMP)));

    // "Anzeige": the five frequency ranges
    struct Range {
        // Keys and defaults of one range. An empty savedLow stands for a low key that is written
        // under the name it is read by; the high keys need no such field.
        const char* low;
        const char* savedLow;
        std::int32_t lowValue;
        const char* high;
        std::int32_t highValue;
    };
    constexpr std::array<Range, 5> kRanges{{
        {"FQ1Low", "", 16, "FQ1High", 200},
        {"FQ2Low", "", 150, "FQ2High", 2000},
        {"FQ3LOW", "", 1500, "FQ3High", 20500},
        {"FQ4Low", "FQ4LOW", 16, "FQ4High", 20500},
        {"FQ5Low", "FQ5LOW", 16, "FQ5High", 20500},
    }};
    // The count has to match the array above, and n is also the index into FQLow and FQHigh.
    for (int n = 0; n < 5; ++n) {
        const Range& r = kRanges[static_cast<std::size_t>(n)];
        // For n = 3 this reads "FQ4Low" with default 16 into FQLow[3] and writes it as "FQ4LOW".
        add(Int("Anzeige", r.low, r.lowValue, FIELD(Anzeige.FQLow[i])).at(n).savedAs(r.savedLow));
        add(Int("Anzeige", r.high, r.highValue, FIELD(Anzeige.FQHigh[i])).at(n));
    }

    // "Messung"
    add(Int("Messung", "Art", 0, FIELD(Messung.Art)));
    add(Int("Messung", "MAT", 0, FIELD(Messung.MAT)));
    add(Int("Messung", "Ignore MLS", 1, FIELD(Messung.IgnoreMLS)));
    add(Int("Messung", "LazzyDel", 5, FIELD(Messung.LazzyDel)));
    add(Int("Messung", "OsziMic", 2, FIELD(Messung.OsziMic)));
    add(Int("Messung", "OsziRef", 2, FIELD(Messung.OsziRef)));
    add(Int("Messung", "OsziTSource", 0, FIELD(Messung.OsziTSource)));
    add(Int("Messung", "OsziTLevel", 50, FIELD(Messung.OsziTLevel)));
    add(Int("Messung", "OsziX", 2, FIELD(Messung.OsziX)));
    add(Int("Messung", "OsziOffMic", 0, FIELD(Messung.OsziOffMic)));
    add(Int("Messung", "OsziOffRef", 0, FIELD(Messung.OsziOffRef)));
    add(Int("Messung", "OsziTDelay", 0, FIELD(Messung.OsziTDelay)));
    add(Int("Messung", "FFTSM", 2, FIELD(Messung.FFTSM)));
    add(Bool("Messung", "ShowInfoOnSave", true, FIELD(Messung.ShowInfoOnSave)));
    add(Dbl("Messung", "AutoXLow", 40.0, FIELD(Messung.AutoXLow)));
    add(Int("Messung", "Live", 1, FIELD(Messung.Live)));
    add(Bool("Messung", "LiveDirect", false, FIELD(Messung.LiveDirect)).savedAs("Livedirect"));
    add(Dbl("Messung", "ImpedanzRef", 10.0, FIELD(Messung.ImpedanzRef)));
    add(Bool("Messung", "UnwrappedPhase", false, FIELD(Messung.UnwrappedPhase)));
    // Read at the end of loading, and only when the correction file exists.
    add(Bool("Messung", "Use Mic Corr", false, FIELD(Messung.UseMicCorr)).notRead());

    // "ASIO"
    for (int n = 1; n <= 4; ++n)
        add(Int("ASIO", numbered("Taste ", n), -1, FIELD(ASIO.Taste[i])).at(n - 1));

    // "STI"
    add(Bool("STI", "ColorIT", true, FIELD(STI.ColorIT)));
    add(Dbl("STI", "LowColorBorder", 0.4, FIELD(STI.LowColorBorder)).savedAs("Lowcolorborder"));
    add(Bool("STI", "ShowGrid", true, FIELD(STI.ShowGrid)));
    add(Int("STI", "Gender", 0, FIELD(STI.Gender)));
    add(Dbl("STI", "Smooth", 0.2, FIELD(STI.Smooth)));

    // "Sweep"
    add(Int("Sweep", "DelayMS", 30, FIELD(Sweep.DelayMS)));
    add(Dbl("Sweep", "Start", 100.0, FIELD(Sweep.Start)));
    add(Dbl("Sweep", "Stop", 15000.0, FIELD(Sweep.Stop)));
    add(Int("Sweep", "SizeTotal", 131072, FIELD(Sweep.SizeTotal)));
    add(Int("Sweep", "Output", 1, FIELD(Sweep.Output)));

    // "TAT"
    add(Int("TAT", "RangeID", 0, FIELD(TAT.RangeID)));
    add(Int("TAT", "Bereich", 0, FIELD(TAT.Bereich)));
    add(Int("TAT", "Start", 0, FIELD(TAT.Start)));
    // The cut to 40 is made after reading, so it shortens longer names from the file; the default
    // is far below it.
    add(Text("TAT", "Name", "Default", FIELD(TAT.Name)).cut(40));
    add(Int("TAT", "Optionen", 0, FIELD(TAT.Optionen)));
    add(Int("TAT", "Zusatz", 0, FIELD(TAT.Zusatz)));
    add(Int("TAT", "Range", -3, FIELD(TAT.Range)));
    add(Int("TAT", "Benutzer", -5, FIELD(TAT.Benutzer)));
    add(Int("TAT", "Stift", 2, FIELD(TAT.Stift)));
    add(Int("TAT", "FARBE", 16777215, FIELD(TAT.FARBE)).savedAs("Farbe"));

    // The trace manager's weight classes
    for (int n = 0; n < 3; ++n) {
        // Each class gives three keys in its own section, all with the same index n.
        const WeightClass& w = kWeightClasses[static_cast<std::size_t>(n)];
        add(Int(w.section, "Farbe", w.farbe, FIELD(Bewertung[i].Farbe)).at(n));
        add(Int(w.section, "Gewicht", w.gewicht, FIELD(Bewertung[i].Gewicht)).at(n));
        add(Int(w.section, "Dicke", w.dicke, FIELD(Bewertung[i].Dicke)).at(n));
    }

    // Quick traces, sum traces and special traces
    for (int n = 1; n <= 8; ++n) {
        // "Quicktrace 1" to "Quicktrace 8" go to the elements 0 to 7.
        const std::string section = numbered("Quicktrace ", n);
        add(Int(section, "Width FFT", 1, FIELD(QuickTraceWidths[i].WidthFFT)).at(n - 1));
        add(Int(section, "Width Trans", 1, FIELD(QuickTraceWidths[i].WidthTrans)).at(n - 1));
    }
    // The section is spelled "Sumtrace" here and "SumTrace" further down. Each key hands its own
    // spelling to the file object, while FindSettingKey treats the two as one section.
    add(Int("Sumtrace", "Width Trans", 1, FIELD(SumTrace.WidthTrans)));
    add(Int("Sumtrace", "Width FFT", 1, FIELD(SumTrace.WidthFFT)));
    add(Int("SumTrace", "Farbe", 8388608, FIELD(SumTrace.Farbe)));
    add(Int("SumTraceFFT", "Farbe", 8388608, FIELD(SumTrace.FarbeFFT)).savedIn("SumtraceFFT"));
    add(Int("SumTraceFFTIR", "Farbe", 8388608, FIELD(SumTrace.FarbeFFTIR))
            .savedIn("SumtraceFFTIR"));
    add(Bool("SumTrace", "KillOnSum", false, FIELD(SumTrace.KillOnSum)));
    add(Int("PeakTraceFFT", "Width", 1, FIELD(PeakTraceFFT.Width)));
    add(Int("PEQTrace", "Width", 1, FIELD(PEQTrace.Width)).savedIn("PeqTrace"));
    add(Int("PEQTrace", "Farbe", 65535, FIELD(PEQTrace.Farbe)));

    // "Marker"
    for (int n = 1; n <= 5; ++n) {
        // Five pairs of keys, "FQ 1" and "Time 1" up to "FQ 5" and "Time 5", fill the elements 0
        // to 4 of the two arrays.
        add(Dbl("Marker", numbered("FQ ", n), -1.0, FIELD(Marker.FQ[i])).at(n - 1));
        add(Dbl("Marker", numbered("Time ", n), -33333.0, FIELD(Marker.Time[i])).at(n - 1));
    }

    // Pink-noise band corrections of the 32-, 15- and 10-band analysers
    for (int n = 1; n <= 34; ++n)
        add(Dbl("EQ Corr 32", numbered("Band ", n), kEQCorr32[static_cast<std::size_t>(n - 1)],
                FIELD(EQCorr32[i]))
                .at(n - 1));
    // The loading writes this key, but it is still read and defaulted like the bands around it.
    add(Bool("EQ Corr 32", "New Pink", false, FIELD(NewPink)).writtenByLoading());
    for (int n = 1; n <= 17; ++n)
        add(Dbl("EQ Corr 15", numbered("Band ", n), kEQCorr15[static_cast<std::size_t>(n - 1)],
                FIELD(EQCorr15[i]))
                .at(n - 1));
    for (int n = 1; n <= 12; ++n)
        add(Dbl("EQ Corr 10", numbered("Band ", n), kEQCorr10[static_cast<std::size_t>(n - 1)],
                FIELD(EQCorr10[i]))
                .at(n - 1));

    // Folders. The remembered dialog folders start in the data folder: the folder the program
    // happened to be started from would collect the user's files.
    add(Bool("Dateien", "Trace Dir Update", false, FIELD(Dateien.TraceDirUpdate))
            .writtenByLoading());
    // The default is a subfolder of the data folder; the four entries below start in the data
    // folder itself.
    add(Text("Dateien", "Traces", "", FIELD(Dateien.Traces)).rule(DefaultRule::TraceLatchFolder));
    add(Text("Dateien", "TimeFiles", "", FIELD(Dateien.TimeFiles)).rule(DefaultRule::DataFolder));
    add(Text("Dateien", "LastCalDir", "", FIELD(Dateien.LastCalDir)).rule(DefaultRule::DataFolder));
    add(Text("Dateien", "LastMicDir", "", FIELD(Dateien.LastMicDir)).rule(DefaultRule::DataFolder));
    add(Text("FILES", "LASTDATADIR", "", FIELD(Dateien.LASTDATADIR)).rule(DefaultRule::DataFolder));

    // The main window's keys of the audio settings file; the generator's two spin edits hold
    // 10..22000 Hz and -80..0 dB.
    add(Int("Output", "Frequenz", 1000, FIELD(Audio.Frequenz))
            .audio()
            .range(RangeRule::Clamp, 10, 22000));
    // -1: no driver configured (after a crashed driver); 0 wave, 1 DirectSound, 2 ASIO. Any
    // other number names no driver: the default driver type is taken.
    add(Int("Common", "Audio Mode", 0, FIELD(Audio.AudioMode))
            .audio()
            .rule(DefaultRule::AudioDriverType)
            .range(RangeRule::Within, -1, 2));
    // Clamp moves a value to the nearer bound and keeps it: 10 becomes 0 and -100 becomes -80.
    // "Audio Mode" above uses Within, because a driver number out of range has no sensible
    // neighbour.
    add(Int("Common", "Volume", -25, FIELD(Audio.Volume)).audio().range(RangeRule::Clamp, -80, 0));

    // Strips the builders. Each entry is moved out of k, which is of no use afterwards and ends
    // with the function.
    std::vector<SettingKey> keys;
    keys.reserve(k.size());
    for (Entry& entry : k)
        keys.push_back(std::move(entry).take());
    return keys;
}

#undef FIELD

} // namespace

// ---------------------------------------------------------------------------------------------

std::string SettingsDefaultsContext::CurrentDirectory() const {
    // A folder given in the context wins. Otherwise the process is asked at each call, so the
    // answer can change while the program runs.
    if (!currentDirectory.empty()) return currentDirectory;
    std::error_code error;
    // The overload with an error code does not throw for a folder that cannot be determined; the
    // caller then gets an empty text.
    const auto folder = std::filesystem::current_path(error);
    return error ? std::string() : folder.string();
}

// Both sources are looked at on each call and nothing is kept, so a data folder that becomes known
// later is picked up. The result may be empty, which TraceLatchFolder has to allow for.
std::string SettingsDefaultsContext::DataFolder() const {
    return dataDir.empty() ? quorvel::DataDir() : dataDir;
}

const std::vector<SettingKey>& SettingsKeys() {
    // Built at the first call and constant afterwards. The pointers that FindSettingKey returns
    // stay valid until the program ends.
    static const std::vector<SettingKey> keys = buildKeys();
    return keys;
}

// Finds an entry by its read or its written names, ignoring case, within one file. Returns null
// when there is none.
const SettingKey* FindSettingKey(std::string_view section, std::string_view key,
                                 SettingsFileId file) {
    for (const SettingKey& entry : SettingsKeys()) {
        if (entry.file != file) continue;
        // Section and key are matched independently, so a read section together with a written key
        // is found as well: "Quicktrace" with "EditName" gives the same entry as "QuickTrace" with
        // "Editname".
        const bool sectionMatches = platform::EqualsIgnoreCase(entry.section, section) ||
                                    platform::EqualsIgnoreCase(entry.WrittenSection(), section);
        const bool keyMatches = platform::EqualsIgnoreCase(entry.key, key) ||
                                platform::EqualsIgnoreCase(entry.WrittenKey(), key);
        if (sectionMatches && keyMatches) return &entry;
    }
    return nullptr;
}

// Works the default out for the given context. The type returned has to be the entry's own,
// because ReadSettingKey takes it out with std::get; a rule such as ScreenWidth therefore suits
// integer entries only, and DataFolder only texts.
SettingValue DefaultOf(const SettingKey& entry, const SettingsDefaultsContext& context) {
    switch (entry.defaultRule) {
    case DefaultRule::Fixed:
        return entry.defaultValue;
    case DefaultRule::ScreenWidth:
        return context.screenWidth;
    case DefaultRule::ScreenHeight:
        return context.screenHeight;
    case DefaultRule::CurrentDirectory:
        return context.CurrentDirectory();
    case DefaultRule::DataFolder:
        return context.DataFolder();
    // Gives a bool, so the rule belongs on Bool entries.
    case DefaultRule::XPOrLater:
        return IsXPOrLater();
    case DefaultRule::TraceLatchFolder: {
        // No folder rather than one in the root while the data folder is not known.
        const std::string folder = context.DataFolder();
        return folder.empty() ? std::string() : folder + "/TraceLatch";
    }
    case DefaultRule::AudioDriverType:
        // By the numbering at the "Audio Mode" entry this is wave when IsWindows7 says yes and
        // DirectSound otherwise. The explicit type makes sure that the integer member of the
        // variant is chosen.
        return std::int32_t{IsWindows7() ? 0 : 1};
    }
    // Reached only by a rule that the switch does not name.
    return entry.defaultValue;
}

SettingValue ValueOf(const SettingKey& entry, const TGlobalSettings& settings) {
    // The accessors take a non-const reference because Assign uses them for writing; nothing is
    // changed here.
    auto& s = const_cast<TGlobalSettings&>(settings);
    // The return type is spelled out because std::visit needs the same one for all kinds of
    // accessor, while the members have different types. The value returned is a copy.
    return std::visit([&](auto ref) -> SettingValue { return ref(s, entry.index); }, entry.ref);
}

// Stores a value in the entry's member, applying no limits; those are the business of
// ReadSettingKey.
void Assign(const SettingKey& entry, TGlobalSettings& settings, const SettingValue& value) {
    std::visit(
        [&](auto ref) {
            auto& member = ref(settings, entry.index);
            using Member = std::remove_reference_t<decltype(member)>;
            // A value of another type is dropped without notice and the member stays as it was. No
            // conversion takes place, not even from integer to double.
            if (const auto* v = std::get_if<Member>(&value)) member = *v;
        },
        entry.ref);
}

// Reads one key into its member. Skipped is the only result that leaves the member alone; Refused
// means that the default was stored in place of a value outside the limits.
KeyRead ReadSettingKey(const platform::IniFile& ini, const SettingKey& entry,
                       TGlobalSettings& settings, const SettingsDefaultsContext& context) {
    // The condition is looked up under the names used for reading. Skipping keeps what the member
    // had, which for the time windows is the table set up by InitDefaultUserWindows.
    if (!entry.readOnlyWith.empty() && !ini.ValueExists(entry.section, entry.readOnlyWith))
        return KeyRead::Skipped;
    // Worked out before reading because it serves twice: as the answer for a missing key and as
    // the replacement for a refused one.
    const SettingValue fallback = DefaultOf(entry, context);
    switch (entry.Type()) {
    case SettingType::Int: {
        const std::int32_t def = std::get<std::int32_t>(fallback);
        // The limits below also apply when the key is missing and this is the default, so a
        // default has to lie within its own limits.
        std::int32_t value = ini.ReadInteger(entry.section, entry.key, def);
        switch (entry.range) {
        case RangeRule::None:
            break;
        case RangeRule::NotNegative:
            if (value < 0) {
                // The default is stored explicitly, so the result does not depend on what the
                // member held before the call.
                Assign(entry, settings, fallback);
                return KeyRead::Refused;
            }
            break;
        case RangeRule::Word:
            if (value < 0 || value > 65535) {
                Assign(entry, settings, fallback);
                return KeyRead::Refused;
            }
            break;
        case RangeRule::Clamp:
            // A corrected value still counts as read: 30000 for "Frequenz" becomes 22000 and the
            // result is Value.
            value = std::clamp(value, entry.low, entry.high);
            break;
        case RangeRule::Within:
            // Both bounds are allowed values. For "Audio Mode" -1 passes, whereas 3 is refused and
            // the default driver type taken.
            if (value < entry.low || value > entry.high) {
                Assign(entry, settings, fallback);
                return KeyRead::Refused;
            }
            break;
        }
        Assign(entry, settings, value);
        break;
    }
    case SettingType::Bool:
        Assign(entry, settings, ini.ReadBool(entry.section, entry.key, std::get<bool>(fallback)));
        break;
    case SettingType::Double:
        Assign(entry, settings,
               ini.ReadFloat(entry.section, entry.key, std::get<double>(fallback)));
        break;
    case SettingType::Text: {
        std::string value =
            ini.ReadString(entry.section, entry.key, std::get<std::string>(fallback));
        // A default text would be cut as well, since it arrives through the same variable.
        if (entry.maxLength > 0) value = platform::Utf8Left(value, entry.maxLength);
        Assign(entry, settings, std::move(value));
        break;
    }
    }
    // Value also covers a missing key, so the caller cannot tell from the result whether the
    // default was used.
    return KeyRead::Value;
}

// Writes one key under its written names and passes on the success of the file object. Which
// entries are due, and in which file, is up to the caller: neither the file, the writer nor the
// read mark is tested.
bool WriteSettingKey(platform::IniFile& ini, const SettingKey& entry,
                     const TGlobalSettings& settings) {
    const std::string& section = entry.WrittenSection();
    const std::string& key = entry.WrittenKey();
    // ValueOf returns the type of the member, which is the one each case below takes out. Limits
    // are not applied on writing, so a member out of range reaches the file and is dealt with at
    // the next read.
    const SettingValue value = ValueOf(entry, settings);
    switch (entry.Type()) {
    case SettingType::Int:
        return ini.WriteInteger(section, key, std::get<std::int32_t>(value));
    case SettingType::Bool:
        return ini.WriteBool(section, key, std::get<bool>(value));
    case SettingType::Double:
        return ini.WriteFloat(section, key, std::get<double>(value));
    case SettingType::Text:
        return ini.WriteString(section, key, std::get<std::string>(value));
    }
    return false;
}

// Brings a settings structure to the state it has without any stored values. The steps build on
// each other: windows, key defaults, registry defaults, and last the window placement.
void ApplyDefaults(TGlobalSettings& settings, const SettingsDefaultsContext& context) {
    // Comes first because the loop below leaves the window entries out; without this call those
    // members would keep their old content.
    InitDefaultUserWindows(settings);
    // Runs over the entries of both files, so the audio settings get their defaults here too.
    for (const SettingKey& entry : SettingsKeys()) {
        // The time-window entries keep the table of InitDefaultUserWindows until a section
        // names its window; the language file is set by the start-up before the settings load.
        if (!entry.readOnlyWith.empty() || (!entry.read && entry.Type() == SettingType::Text))
            continue;
        Assign(entry, settings, DefaultOf(entry, context));
    }
    // The context passed in is constant and may carry another rate, so a copy takes the default
    // rate just assigned. With 48000 the default of "Start R" becomes 480.
    SettingsDefaultsContext withRate = context;
    withRate.sampleRate = settings.Allgemein.SampleRate;
    for (const RegistryValueDefinition& definition : RegistryValues())
        ApplyRegistryDefault(definition, settings, withRate);
    // Its registry entry is only written and has no default applied to it, so the loop above did
    // not set it.
    settings.Reg.QDELAY = false;
    // Starts from an empty placement and takes over three of the defaults assigned above, so these
    // lines have to stay behind the loop over the keys.
    settings.MainPlacement = TWindowPlacement{};
    settings.MainPlacement.showCmd = static_cast<std::uint32_t>(settings.Allgemein.Mode);
    settings.MainPlacement.right = settings.Allgemein.Right;
    settings.MainPlacement.bottom = settings.Allgemein.Bottom;
}

} // namespace quorvel
