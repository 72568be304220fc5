#!/usr/bin/python3
"""Room-acoustic values per octave band of synthetic room responses, evaluated after ISO 3382-1
with numpy, for tests/dsp/room_decay_band_test.cpp and tests/room/room_evaluation_test.cpp.

Responses (rebuilt by the tests from the numbers written here):
- the direct sound 1.0 at 10 ms;
- after it, for each octave band k = 0..7 (centre 62.5 * 2^k Hz), uniform noise u_k (seed
  100 + k) filtered by the band's third-order Butterworth band-pass (edges at centre / and *
  sqrt 2; second-order sections, run forwards), scaled by g_k to an RMS of AMPLITUDE[k] and
  multiplied by 10^(-3 t / T_k) (60 dB of energy per T_k, t from the direct sound);
- white uniform noise (seed 200) with an RMS of NOISE_DB re the direct sound on every sample;
- uniform numbers: the 53 high bits of splitmix64(seed * 2^32 + n), scaled to [-1, 1).

Evaluation of one band signal (ISO 3382-1:2009, 5.3 and annex A; truncation and compensation
after Lundeby, Vigran, Bietz and Vorlaender, Acustica 81 (1995) 344-355):
- onset: the first sample whose square reaches 20 dB below the largest square;
- noise and truncation: intervals of 20 ms, noise from the last tenth, a line through the
  interval levels down to 10 dB above the noise, its crossing with the noise; then repeatedly:
  intervals of a quarter of the time of 10 dB decay, noise from 7.5 dB of decay beyond the
  crossing (at least the last tenth), the late decay fitted on the intervals between 22.5 and
  7.5 dB above the noise, a new crossing; until the crossing stays within one sample;
- Schroeder integration of (h^2 - noise) from the crossing to the onset, plus the energy the
  late-decay line carries beyond the crossing;
- EDT, T20, T30: least-squares lines through the curve between 0 and -10, -5 and -25, -5 and
  -35 dB, the time of 60 dB; no value unless the noise lies 20, 35 and 45 dB under the peak;
- D50, D80: energy from the onset up to 50 / 80 ms over the total; C = 10 lg(D / (1 - D));
- Ts: first moment of the integrand from the onset, the added energy at its own times.

Writes tests/data/room/octave_decay_<fs>.txt; format in write_file().
Run: /usr/bin/python3 tests/oracles/room_octave_decay.py
"""

import math
import os

import numpy as np
from scipy import signal

from room_decay import uniform  # splitmix64 uniform numbers in [-1, 1)

RATES = [44100, 48000]
ONSET_S = 0.01
# Two rooms: decay times per octave band, 63 Hz first.
ROOMS = [
    [2.0, 1.8, 1.6, 1.4, 1.2, 1.1, 0.9, 0.7],
    [0.8, 0.75, 0.7, 0.6, 0.55, 0.5, 0.45, 0.4],
]
# RMS of each band's decaying noise at the start, re the direct sound.
AMPLITUDE = [0.1, 0.1, 0.1, 0.1, 0.12, 0.15, 0.2, 0.3]
NOISES_DB = [-90.0, -50.0]
NO_VALUE = -0.01


def centre(k):
    return 62.5 * 2.0**k


def butterworth(fs, k):
    c = centre(k)
    return signal.butter(3, [c / math.sqrt(2), c * math.sqrt(2)], btype="bandpass", fs=fs,
                         output="sos")


def bank_section(fs, k):
    """The program's band section: B s / (s^2 + B s + w0^2) by the bilinear transform, with
    the centre and the lower -3 dB edge f (sqrt(1 + 1/(4 Q^2)) - 1/(2 Q)) (Q = sqrt 2) both
    pre-warped, so that the digital section has its centre and edges where the analogue one
    (w0/Q) s / (s^2 + (w0/Q) s + w0^2) has them."""
    q = math.sqrt(2.0)
    f0 = centre(k)
    edge = f0 * (math.sqrt(1.0 + 1.0 / (4.0 * q * q)) - 1.0 / (2.0 * q))
    warp = lambda f: 2.0 * fs * math.tan(math.pi * f / fs)
    w0, w1 = warp(f0), warp(edge)
    bandwidth = w0 * w0 / w1 - w1
    b, a = signal.bilinear([0.0, bandwidth, 0.0], [1.0, bandwidth, w0 * w0], fs)
    return np.concatenate([b, a])


def length(fs, times):
    return round((1.6 * max(times) + ONSET_S) * fs)


def response(fs, times, noise_db):
    n = length(fs, times)
    n0 = round(ONSET_S * fs)
    h = np.zeros(n)
    gains = []
    t = np.arange(n - n0) / fs
    for k in range(8):
        band = signal.sosfilt(butterworth(fs, k), uniform(100 + k, n - n0))
        g = AMPLITUDE[k] / math.sqrt(np.mean(band**2))
        gains.append(g)
        h[n0:] += g * band * 10.0 ** (-3.0 * t / times[k])
    h[n0] = 1.0
    h += math.sqrt(3.0) * 10.0 ** (noise_db / 20.0) * uniform(200, n)
    return h, gains


def interval_levels(e, start, width):
    count = (len(e) - start) // width
    blocks = e[start:start + count * width].reshape(count, width).mean(axis=1)
    with np.errstate(divide="ignore"):
        levels = 10.0 * np.log10(blocks)
    centres = start + np.arange(count) * width + (width - 1) / 2.0
    return centres, levels


def line_fit(x, y):
    if len(x) < 2:
        return None
    slope, intercept = np.polyfit(x, y, 1)
    return (slope, intercept) if slope < 0 else None


def lundeby(e, onset, fs):
    n = len(e)
    tenth = round(0.1 * n)
    noise = e[n - tenth:].mean()
    centres, levels = interval_levels(e, onset, round(0.02 * fs))
    above = levels > 10 * math.log10(noise) + 10.0
    last = np.argmin(above) if not above.all() else len(above)
    line = line_fit(centres[:last], levels[:last])
    if line is None:
        return noise, n - 1, None
    crossing = (10 * math.log10(noise) - line[1]) / line[0]
    for _ in range(10):
        slope = -line[0]
        width = max(1, round(10.0 / slope / 4.0))
        begin = int(min(max(crossing + 7.5 / slope, onset + 1), n - tenth))
        noise = e[begin:].mean()
        noise_db = 10 * math.log10(noise)
        centres, levels = interval_levels(e, onset, width)
        top = (noise_db + 22.5 - line[1]) / line[0]
        bottom = (noise_db + 7.5 - line[1]) / line[0]
        use = (centres >= top) & (centres <= bottom)
        late = line_fit(centres[use], levels[use])
        if late is None:
            break
        line = late
        new = (noise_db - line[1]) / line[0]
        settled = abs(new - crossing) < 1.0
        crossing = new
        if settled:
            break
    end = int(math.floor(crossing)) if crossing < n - 1 else n - 1
    return noise, max(end, onset), line


def evaluate(h, fs):
    e = h * h
    e = e / e.max()
    onset = int(np.argmax(e >= 0.01))
    noise, end, line = lundeby(e, onset, fs)
    n = len(e)
    tail = 0.0
    tail_moment = 0.0
    if line is not None and end < n - 1:
        r = 10.0 ** (line[0] / 10.0)
        tail = 10.0 ** ((line[1] + line[0] * (end + 1)) / 10.0) / (1.0 - r)
        # Mean of (t - onset) over the geometric tail beyond `end`.
        tail_moment = tail * ((end + 1 - onset) + r / (1.0 - r))
    net = e[onset:end + 1] - noise
    curve = np.cumsum(net[::-1])[::-1] + tail
    total = curve[0]
    with np.errstate(invalid="ignore", divide="ignore"):
        level = 10.0 * np.log10(curve / total)
    noise_db = 10.0 * math.log10(noise) if noise > 0 else -80.0

    def decay(upper, lower, need):
        if noise_db > need:
            return NO_VALUE
        first = int(np.argmax(level < upper)) if upper < 0 else 0
        if not (level < lower).any():
            return NO_VALUE
        last = int(np.argmax(level < lower))
        x = np.arange(first, last)
        slope, _ = np.polyfit(x, level[first:last], 1)
        return -60.0 / slope / fs

    def definition(ms):
        i = round(ms * fs)
        return 1.0 - (curve[i] / total if i < len(curve) else 0.0)

    d50 = definition(0.05)
    d80 = definition(0.08)
    ts = ((np.arange(len(net)) * net).sum() + tail_moment) / total / fs
    return [decay(0.0, -10.0, -20.0), decay(-5.0, -25.0, -35.0), decay(-5.0, -35.0, -45.0),
            d50, d80, 10 * math.log10(d50 / (1 - d50)), 10 * math.log10(d80 / (1 - d80)), ts,
            noise_db, onset]


def write_file(fs):
    """Lines:
    band K SOS(18 numbers: three sections b0 b1 b2 a0 a1 a2)     (K = 0..7)
    bank K b0 b1 b2 a0 a1 a2                                     (the program's band section)
    case C ROOM NOISE_DB N G0..G7                                 (C = case number)
    value C KIND K EDT T20 T30 D50 D80 C50 C80 TS NOISE ONSET
      KIND 0: band K of the Butterworth bank; 1: band K of the program's bank (two sections);
      2: broadband (K = -1).
    """
    lines = [f"rate {fs}"]
    for k in range(8):
        sos = butterworth(fs, k).ravel()
        lines.append(f"band {k} " + " ".join(f"{v:.17g}" for v in sos))
    for k in range(8):
        lines.append(f"bank {k} " + " ".join(f"{v:.17g}" for v in bank_section(fs, k)))
    case = 0
    for room, times in enumerate(ROOMS):
        for noise_db in NOISES_DB:
            h, gains = response(fs, times, noise_db)
            lines.append(f"case {case} {room} {noise_db:g} {len(h)} " +
                         " ".join(f"{g:.17g}" for g in gains))
            rows = [(2, -1, h)]
            for k in range(8):
                rows.append((0, k, signal.sosfilt(butterworth(fs, k), h)))
                sec = bank_section(fs, k)
                y = signal.lfilter(sec[:3], sec[3:], h)
                rows.append((1, k, signal.lfilter(sec[:3], sec[3:], y)))
            for kind, k, x in rows:
                v = evaluate(x, fs)
                lines.append(f"value {case} {kind} {k} " + " ".join(f"{x:.9g}" for x in v))
            case += 1
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "room",
                       f"octave_decay_{fs}.txt")
    os.makedirs(os.path.dirname(out), exist_ok=True)
    with open(out, "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


def main():
    for fs in RATES:
        write_file(fs)


if __name__ == "__main__":
    main()
