#!/usr/bin/python3
"""What the settings files and the registry hold after a first start and exit, written down
independently of the program's key tables.

Usage:
  settings_first_start.py main-ini OUT.json DATADIR CWD WIDTH HEIGHT WINDOWTEXT
      Writes the expected content of ZORSettings140.ini (for ini_oracle.py): every key with its
      default; DATADIR and CWD stand for the data folder and the current folder, WIDTH x HEIGHT
      for the screen, WINDOWTEXT for language text 321 (the user windows' names).
  settings_first_start.py audio-ini OUT.json
      The same for AudioSettings140.ini.
  settings_first_start.py steps OUT
      The texts the settings load's status label shows, one a line, in their order.
  settings_first_start.py registry-save-order OUT
      The registry values the exit writes, one a line, in their order.
  settings_first_start.py registry REGFILE KEY VERSION REGTIME
      Reads the registry file and checks every value under KEY (e.g. Software\\Dravwerk\\ZOR140):
      exactly the values the exit writes, with their defaults, plus VERSION; prints every mismatch
      and exits with 1 on any.
"""
import json
import struct
import sys


def main_ini(datadir, cwd, width, height, window_text):
    e = []

    def add(section, key, kind, value):
        e.append([section, key, kind, value])

    def ints(section, pairs):
        for key, value in pairs:
            add(section, key, "int", value)

    def floats(section, pairs):
        for key, value in pairs:
            add(section, key, "float", value)

    # Allgemein: GUI is saved from the scheme's preset (the factory scheme 0 at a first start);
    # Fehler is the error log's line count (no log file: -1).
    ints("Allgemein", [("GUI", 0), ("SampleRate", 48000), ("Kopfzeile", 1), ("Left", 0),
                       ("Right", width), ("Top", 0), ("Bottom", height), ("Mode", 1),
                       ("StartUp", 3), ("EnableOtherM", 1), ("MemTraceWidth", 1),
                       ("Fehler", -1)])
    add("Allgemein", "Sprache", "text", "")
    ints("CD", [("Flip Display", 0), ("Stop CD", 1), ("Show Bar", 0)])
    ints("PEQ", [("useRope", 0), ("BW", 0), ("QMode", 2), ("PosX", 200), ("PosY", 200)])
    ints("CurrentFFT", [("Modus", 1), ("Laenge", 32768), ("Win Mode", 1), ("Win Start", 200),
                        ("Win End", 40000)])
    for n in range(3, 13):
        section = "IR Window %d" % n
        add(section, "Name", "text", ("%s %d" % (window_text, n - 2))[:30])
        ints(section, [("Starts", 400), ("Ends", 3000 * n + 6600), ("Mode", 1)])
    ints("Einstellung", [("IsFastPC", 1), ("ModeRTA", 1), ("ModeFFT", 1)])
    ints("RTA", [("Delaymodus", 0), ("THDOrder", 7), ("DFRange", 0), ("rmsFullAuto", 1),
                 ("fftPeakAV", 1), ("peakUseSmooth", 0), ("FFTwindow", 2), ("RTAwindow", 2),
                 ("IMPwindow", 2), ("Transwindow", 5), ("Delaywindow", 2), ("LowLimit", 0),
                 ("Seite", 2), ("SideToSave", 0)])
    # The remembered dialog folders start in the data folder, not where the program was started.
    add("Laden", "Bild", "text", datadir)
    add("Project", "Datei", "text", "")
    add("Project", "Pfad", "text", cwd)
    ints("Project", [("Autosave", 1), ("selectedLS", -1)])
    ints("IR", [("FFT SIZE", 32768), ("ROOMSIZESF", 1000)])
    ints("Auswertung", [("ShowPhaseWrap", 1)])
    ints("Save", [("PicType", 0)])
    ints("Sound", [("Inputflip", 0), ("FlipMeters", 0), ("Setuptime", 500)])
    ints("MLS", [("ShowRE", 1), ("ShowDelayLines", 1), ("RoundWin", 3), ("USE ROUND WIN", 1)])
    ints("Gitter", [("Immer 0db", 1)])
    ints("Makro", [("Mode", -1)])
    add("Makro", "Filename", "text", "")
    ints("Output", [("ShowAllSignals", 0)])
    ints("Option", [("ShowOverlay", 0)])
    ints("FFT", [("Low", -40)])
    ints("Quicktraces", [("ShowDelay", 1)])
    ints("Quicktrace", [("Editname", 1), ("ShowCohGlobal", 1)])
    ints("Priority", [("Sampling", 2), ("Calculation", 2)])
    ints("Anzeige", [("Plupf", 0), ("Update Speed", 100), ("mPer", 0), ("JPEG", 75),
                     ("FillTrace", 0), ("ShowTraceLabels", 1), ("EQ Modus", 2), ("Name", 1),
                     ("CUINFMODE", 2), ("FFT DMode", 1), ("UseRefDB", 0), ("ACI", 1),
                     ("TOPFFT", 0), ("TOPEQ", 0), ("StaticGap", 0), ("SW", 2), ("SWO", 1),
                     ("SWRTAIR", 1), ("RangeEQ", 80), ("RangeRTAFFT", 80), ("RangeTrans", 40),
                     ("FilterModeDisplay", 0), ("RMSTimeMS", 100), ("FilterModeVU", 1),
                     ("ShowAbsVal", 1), ("PeakFallTime", 10), ("LinkClockColor", 1),
                     ("cClock", 0), ("cClockFont", 16777215), ("IRShowModeLeft", 0),
                     ("IRShowModeRight", 1), ("ShowModeIRMain", 0), ("ShowModeIRSecond", 0),
                     ("MLSHighVertical", 0), ("Overlay An", 0),
                     ("FQ1Low", 16), ("FQ1High", 200), ("FQ2Low", 150), ("FQ2High", 2000),
                     ("FQ3LOW", 1500), ("FQ3High", 20500), ("FQ4Low", 16), ("FQ4High", 20500),
                     ("FQ5Low", 16), ("FQ5High", 20500)])
    # HighFFT 0 becomes half the sample rate at the end of loading.
    floats("Anzeige", [("Cursor Range", 0.0), ("LowFFT", 30.0), ("HighFFT", 24000.0),
                       ("RefDB", 120.0)])
    add("Anzeige", "Overlay Name", "text", "")
    add("Anzeige", "Over IMP", "text", "")
    ints("Messung", [("Art", 0), ("MAT", 0), ("Ignore MLS", 1), ("LazzyDel", 5), ("OsziMic", 2),
                     ("OsziRef", 2), ("OsziTSource", 0), ("OsziTLevel", 50), ("OsziX", 2),
                     ("OsziOffMic", 0), ("OsziOffRef", 0), ("OsziTDelay", 0), ("FFTSM", 2),
                     ("ShowInfoOnSave", 1), ("Live", 1), ("LiveDirect", 0),
                     ("UnwrappedPhase", 0), ("Use Mic Corr", 0)])
    floats("Messung", [("AutoXLow", 40.0), ("ImpedanzRef", 10.0)])
    ints("ASIO", [("Taste %d" % n, -1) for n in range(1, 5)])
    ints("STI", [("ColorIT", 1), ("ShowGrid", 1), ("Gender", 0)])
    floats("STI", [("LowColorBorder", 0.4), ("Smooth", 0.2)])
    ints("Sweep", [("DelayMS", 30), ("SizeTotal", 131072), ("Output", 1)])
    floats("Sweep", [("Start", 100.0), ("Stop", 15000.0)])
    ints("TAT", [("RangeID", 0), ("Bereich", 0), ("Start", 0), ("Optionen", 0), ("Zusatz", 0),
                 ("Range", -3), ("Benutzer", -5), ("Stift", 2), ("FARBE", 16777215)])
    add("TAT", "Name", "text", "Default")
    for section, colour, weight, width in (("BewertungP", 255, 10, 3),
                                           ("BewertungS", 32768, 4, 2),
                                           ("BewertungT", 8388608, 1, 1)):
        ints(section, [("Farbe", colour), ("Gewicht", weight), ("Dicke", width)])
    for n in range(1, 9):
        ints("Quicktrace %d" % n, [("Width FFT", 1), ("Width Trans", 1)])
    ints("Sumtrace", [("Width Trans", 1), ("Width FFT", 1), ("Farbe", 8388608),
                      ("KillOnSum", 0)])
    ints("SumTraceFFT", [("Farbe", 8388608)])
    ints("SumTraceFFTIR", [("Farbe", 8388608)])
    ints("PeakTraceFFT", [("Width", 1)])
    ints("PEQTrace", [("Width", 1), ("Farbe", 65535)])
    floats("Marker", [("FQ %d" % n, -1.0) for n in range(1, 6)] +
           [("Time %d" % n, -33333.0) for n in range(1, 6)])
    # No band corrections: the band levels are powers.
    eq32 = [0.0] * 34
    eq15 = [0.0] * 17
    eq10 = [0.0] * 12
    for section, bands in (("EQ Corr 32", eq32), ("EQ Corr 15", eq15), ("EQ Corr 10", eq10)):
        floats(section, [("Band %d" % (i + 1), v) for i, v in enumerate(bands)])
    ints("EQ Corr 32", [("New Pink", 1), ("Power Bands", 1)])
    ints("Dateien", [("Trace Dir Update", 1)])
    add("Dateien", "Traces", "text", datadir + "/TraceLatch")
    for key in ("TimeFiles", "LastCalDir", "LastMicDir"):
        add("Dateien", key, "text", datadir)
    add("FILES", "LASTDATADIR", "text", datadir)
    return e


# The texts of the settings load's status label, in their order: its first text, then the steps.
LOAD_STEPS = [
    "Start loading",
    "Common data file okay", "Error report file checked", "Reading from Inifile",
    "Get window size and position", "Load trace settings", "Start init windows",
    "Adapt user window settings", "User window settings loaded", "Load frequency ranges",
    "Load Trace Settings", "Load clock color configuration", "Load STI settings",
    "Load FQ Marker Settings", "Load Time Marker Settings", "Load FFT Display configuration",
    "Load Priority Settings", "Load and set trace colors", "Load EQ correction 32 Band",
    "Load EQ correction 15 Band", "Load EQ correction 10 Band", "Load weighting values",
    "Load PEQ settings", "Load MRU lists", "Loading ini part one finished",
    "Checking File Version", "Update version information", "Load Project Settings",
    "Load Audio Interface Settings", "Load Audio Output Singnal Settings",
    "Registry information", "Load Feedbackfinder Configuration", "Setting FBF Defaults",
    "Validate Directory Information", "Load Time Infos", "Load other informations",
    "Read Mic Cal Data", "Read Performance Settings", "Check for version change",
    "Check File Extensions", "Calculate ABS Win 2", "Setting Samplerate and Sweepinfo",
    "Done load settings",
]

# The registry values the exit writes, in the order it writes them.
REGISTRY_SAVE_ORDER = [
    "TFL", "Delaytime", "Timinginfo", "ABSWINEX", "FBF", "DirectAsked", "Autofit", "Peaksync",
    "Showze", "Opromt", "ShowHwInfo", "Temperatur", "Start R", "Start L", "OSmoothmodus",
    "Longshow", "MATDelay", "Debug MAT", "RSD", "Syncmode", "Synctime", "SMOOTHING", "ASCII 1",
    "Time Offset", "EQBands", "NGRes", "OFrames", "RegTime", "HauptMenu", "DoResync", "CafterM",
    "WAV", "WCAL", "WDR", "ISO", "ALGS", "AVERAGES RESET", "QDELAY", "ASCII 2", "FlipStart",
    "Sync Start", "Status An", "LFDB", "Overlay Gain", "MIC Cal DATA", "FILEMODE", "Bewertung",
]


def write_lines(path, lines):
    with open(path, "w", encoding="utf-8") as handle:
        handle.write("".join(line + "\n" for line in lines))


def audio_ini():
    return [["Output", "Frequenz", "int", 1000], ["Common", "Audio Mode", "int", 0],
            ["Common", "Volume", "int", -25]]


def registry_expected(version, regtime):
    def i32(v):
        return ("int", v)

    zeros = lambda n: ("binary", bytes(n))
    return {
        "tfl": zeros(13),
        "delaytime": zeros(90),
        "timinginfo": ("clock", None),
        "abswinex": ("binary", struct.pack("<4q", 0, 10000, 20000, 0)),
        "fbf": ("binary", struct.pack("<iiiBi", 1, -20, 1, 1, 1)),
        "directasked": i32(0), "autofit": i32(0), "peaksync": i32(1), "showze": i32(0),
        "opromt": i32(1), "showhwinfo": i32(1),
        "temperatur": ("binary", struct.pack("<d", 20.0)),
        "start r": i32(480), "start l": i32(200), "osmoothmodus": i32(2), "longshow": i32(1),
        "matdelay": i32(100), "debug mat": i32(2048), "rsd": i32(10000), "syncmode": i32(0),
        "synctime": i32(20), "smoothing": i32(1), "ascii 1": i32(80), "time offset": i32(0),
        "eqbands": i32(3), "ngres": i32(3), "oframes": i32(0), "regtime": i32(regtime),
        "hauptmenu": i32(0), "doresync": i32(1), "cafterm": i32(0), "wav": i32(1),
        "wcal": i32(1), "wdr": i32(1), "iso": i32(1), "algs": i32(1),
        "averages reset": i32(0), "qdelay": i32(0), "ascii 2": i32(0), "flipstart": i32(0),
        "sync start": i32(1), "status an": i32(1), "lfdb": i32(-50), "overlay gain": i32(0),
        "mic cal data": ("text", ""), "filemode": i32(2),
        "bewertung": ("binary", struct.pack("<9i", 255, 32768, 8388608, 10, 4, 1, 3, 2, 1)),
        "version": ("text", version),
    }


def unescape(text):
    out = bytearray()
    i = 0
    while i < len(text):
        c = text[i]
        if c == "\\":
            n = text[i + 1]
            if n == "x":
                out.append(int(text[i + 2:i + 4], 16))
                i += 4
                continue
            out += {"\\": b"\\", '"': b'"', "n": b"\n", "r": b"\r", "t": b"\t"}[n]
            i += 2
            continue
        out += c.encode("utf-8")
        i += 1
    return out.decode("utf-8", "surrogateescape")


def read_registry_key(path, wanted):
    values = {}
    current = None
    with open(path, encoding="utf-8") as handle:
        for line in handle:
            line = line.rstrip("\n")
            if line.startswith("[") and line.endswith("]"):
                current = line[1:-1]
                continue
            if current is None or current.lower() != wanted.lower() or not line.startswith('"'):
                continue
            end = 1
            while line[end] != '"':
                end += 2 if line[end] == "\\" else 1
            name = unescape(line[1:end])
            kind, _, data = line[end + 2:].partition(":")
            if kind == "int":
                value = int(data)
            elif kind == "text":
                value = unescape(data[1:-1])
            else:
                value = bytes(int(h, 16) for h in data.split()) if data else b""
            values[name.lower()] = (kind, value)
    return values


def check_registry(path, key, version, regtime):
    actual = read_registry_key(path, key)
    expected = registry_expected(version, int(regtime))
    problems = []
    for name, (kind, value) in expected.items():
        if name not in actual:
            problems.append("missing %s" % name)
            continue
        got_kind, got = actual[name]
        if kind == "clock":
            # Time (now) is free; mode 0, flags 1 and an empty sound file follow it.
            ok = (got_kind == "binary" and len(got) == 270 and
                  struct.unpack("<d", got[:8])[0] > 36526 and
                  got[8:] == struct.pack("<HI", 0, 1) + bytes(256))
        else:
            ok = got_kind == kind and got == value
        if not ok:
            problems.append("%s: %r %r, expected %r %r" % (name, got_kind, got, kind, value))
    for name in actual:
        if name not in expected:
            problems.append("unexpected %s" % name)
    for problem in problems:
        print(problem)
    print("%d checked, %d problems" % (len(expected), len(problems)))
    return 1 if problems else 0


def main(argv):
    if argv[1] == "main-ini":
        out, datadir, cwd, width, height, text = argv[2:8]
        with open(out, "w", encoding="utf-8") as handle:
            json.dump(main_ini(datadir, cwd, int(width), int(height), text), handle)
        return 0
    if argv[1] == "audio-ini":
        with open(argv[2], "w", encoding="utf-8") as handle:
            json.dump(audio_ini(), handle)
        return 0
    if argv[1] == "steps":
        write_lines(argv[2], LOAD_STEPS)
        return 0
    if argv[1] == "registry-save-order":
        write_lines(argv[2], REGISTRY_SAVE_ORDER)
        return 0
    if argv[1] == "registry":
        return check_registry(*argv[2:6])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
