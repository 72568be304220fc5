#!/usr/bin/python3
"""Brute-force window means for tests/dsp/smoothing_test.cpp.

Three input curves on a logarithmic grid of 150 points from 20 Hz to 23 kHz (fs = 48000), each
closed by a point at fs, and one spectrum of 200 bins. For every output point the expected value
is recomputed from scratch over the whole input with numpy (no running sums):
- window of a point at f: [f/k, f*k) with k = 2^(a/24), or for a = 7 one ERB of
  24.7 * (4.37 f/1000 + 1) Hz whose geometric centre is f; the upper bound is capped at fs/2;
- magnitudes (and levels in dB) are arithmetic means over the window; phases are the angle of the
  sum of unit phasors (circular mean);
- the magnitude smoother uses only points with positive magnitude and leaves out the leading
  points between 5 Hz and fmin; an empty window gives -200 and the point's own phase; every output
  point competes for the peak, the mean covers the points with a non-empty window;
- the transfer smoother uses only valid points (averaging count >= 1 or the complete flag,
  coherence above the threshold of its count, level not -200), leaves out the leading points
  between 5 Hz and fmin, and averages phases unwrapped by numpy.unwrap over the valid points; the
  mean is compared modulo 2 pi;
- the spectrum smoother averages the one-based bins round(i/k) <= j < round(i*k) (upper capped at
  n - 1, at least one bin), rounding halves to even; for the bins from the first valid one on
  (zero-based min_bin) the window starts no lower than it, and an empty window keeps its bin;
- the "validtrace" cases are curves valid from their limit: points below it are copied, and the
  windows of the others take in only points at or above it;
- the "bandtrace" and "bandspectrum" cases are curves measured within a band (from a lower to an
  upper limit, or bin): points above it are copied too, and no window of a point within it takes
  in a point above it; the windows of the bins above the band stay above it.

Writes tests/data/smoothing_cases.txt (inputs with 17 significant digits, results with 11).
Run: /usr/bin/python3 tests/oracles/smoothing.py
"""

import math
import os

import numpy as np

FS = 48000.0
THRESHOLDS = [1.0, 0.909, 0.87, 0.85, 0.7, 0.62, 0.59, 0.54, 0.5, 0.47, 0.45, 0.42, 0.4, 0.35,
              0.3, 0.2]


def window(f, a):
    if a == 7:
        e = 24.7 * (4.37 * f / 1000.0 + 1.0) / 2.0
        lower = math.sqrt(e * e + f * f) - e
        upper = lower + 2 * e
    else:
        k = 2.0 ** (a / 24.0)
        lower, upper = f / k, f * k
    return lower, min(upper, FS / 2)


def grid(n=150):
    return 20.0 * (23000.0 / 20.0) ** (np.arange(n) / (n - 1))


def wrap(p):
    return (p + np.pi) % (2 * np.pi) - np.pi


def make_trace():
    f = grid()
    i = np.arange(len(f))
    mag = 1.0 + 0.5 * np.sin(0.37 * i) + 0.25 * np.cos(1.3 * i)
    mag[i % 11 == 4] = -1.0  # invalid points: skipped by the magnitude smoother only
    phase = wrap(-2 * np.pi * f * 0.0013 + 0.4 * np.sin(0.2 * i))
    return np.column_stack([np.append(f, FS), np.append(mag, 0.0), np.append(phase, 0.0)])


def make_transfer():
    f = grid()
    n = len(f)
    i = np.arange(n)
    count = (i * 7) % 23
    valid = (i % 13 == 5).astype(int)
    coherence = 0.55 + 0.45 * np.abs(np.sin(0.9 * i))
    level = -20.0 + 6.0 * np.sin(0.15 * i) + 2.0 * np.cos(0.8 * i)
    level[i % 17 == 9] = -200.0
    count[60:63] = 0  # a gap narrower than the windows
    valid[60:63] = 0
    count[100:112] = 0  # a gap wider than the windows
    valid[100:112] = 0
    phase = wrap(-2 * np.pi * f * 0.0009 + 0.3 * np.cos(0.25 * i))
    rows = [(coherence[j], valid[j], count[j], f[j], level[j], phase[j]) for j in range(n)]
    rows.append((0.0, 0, 0, FS, -200.0, 0.0))
    return rows


def make_spectrum(n=200):
    i = np.arange(n)
    return np.column_stack([1.0 + np.sin(0.1 * i) + 0.3 * np.cos(2.1 * i), np.cos(0.05 * i)])


def curve_length(freqs):
    n = 0
    while n < len(freqs) and 0 < freqs[n] < FS / 2:
        n += 1
    return n


def peak_and_mean(values, no_average):
    if not values:
        return -1, 0.0, no_average
    best = max(range(len(values)), key=lambda j: (values[j][1], -j))
    return values[best][0], values[best][1], float(np.mean([v for _, v in values]))


def smooth_trace(points, a, fmin, valid_from=0.0, valid_to=0.0):
    f, mag, ph = points[:, 0], points[:, 1], points[:, 2]
    n = curve_length(f)
    top = valid_to if valid_to > 0 else math.inf
    out = []
    taken = []
    for i in range(n):
        if f[i] < valid_from or f[i] > top:
            value = (f[i], mag[i], ph[i])  # no measurement: left as it is
            out.append(value)
            if f[i] > fmin:
                taken.append((i, value[1]))
            continue
        lo, hi = window(f[i], max(a, 0))
        m = (f[:n] >= max(lo, valid_from)) & (f[:n] < hi) & (f[:n] <= top)
        value = (f[i], mag[:n][m].mean(), np.angle(np.exp(1j * ph[:n][m]).sum()))
        out.append(value)
        if f[i] > fmin:
            taken.append((i, value[1]))
    out.append((FS, 0.0, 0.0))
    return peak_and_mean(taken, -1000.0), out


def smooth_magnitude(points, a, fmin):
    f, mag, ph = points[:, 0], points[:, 1], points[:, 2]
    n = curve_length(f)
    first = 0
    while first < n and 5 < f[first] < fmin:
        first += 1
    use = np.zeros(len(f), dtype=bool)
    use[first:n] = mag[first:n] > 0
    out = []
    taken = []
    every = []
    for i in range(first, n):
        lo, hi = window(f[i], a)
        m = use & (f >= lo) & (f < hi)
        if m.any():
            value = (f[i], mag[m].mean(), np.angle(np.exp(1j * ph[m]).sum()))
            taken.append((i - first, value[1]))
        else:
            value = (f[i], -200.0, ph[i])
        every.append((i - first, value[1]))
        out.append(value)
    out.append(tuple(points[n]))
    peak_index, peak_value, _ = peak_and_mean(every, 1.0)
    _, _, average = peak_and_mean(taken, 1.0)
    return (peak_index, peak_value, average), out


def is_valid(coherence, complete, count, level):
    if count < 1 and not complete:
        return False
    m = 16 if complete else min(count, 16)
    return coherence > THRESHOLDS[m - 1] and level != -200.0


def smooth_transfer(rows, a, fmin):
    coh = np.array([r[0] for r in rows])
    complete = np.array([r[1] for r in rows])
    count = np.array([r[2] for r in rows])
    f = np.array([r[3] for r in rows])
    level = np.array([r[4] for r in rows])
    phase = np.array([r[5] for r in rows])
    n = curve_length(f)
    valid = np.array([is_valid(coh[j], complete[j], count[j], level[j]) for j in range(n)])
    unwrapped = np.zeros(n)
    unwrapped[valid] = np.unwrap(phase[:n][valid])
    first = 0
    while first < n and 5 < f[first] < fmin:
        first += 1
    use = np.zeros(n, dtype=bool)
    use[first:] = valid[first:]
    out = []
    taken = []
    for i in range(first, n):
        lo, hi = window(f[i], a)
        m = use & (f[:n] >= lo) & (f[:n] < hi)
        c, lv, ph = count[i], level[i], phase[i]
        if m.any():
            lv = level[:n][m].mean()
            ph = wrap(unwrapped[m].mean())
        else:
            c = 0
        out.append((c, lv, ph))
        if is_valid(coh[i], complete[i], c, lv):
            taken.append((i - first, lv))
    return peak_and_mean(taken, 1.0), out


def bin_window(i, n, a):
    k = 2.0 ** (a / 24.0)
    lower = min(max(round(i / k), 1), n)
    upper = min(round(i * k), n - 1)
    if upper <= lower:
        upper = lower + 1
    return lower, upper


def smooth_spectrum(bins, a, min_bin, max_bin=-1):
    n = len(bins)
    end = n if max_bin < 0 else min(max_bin + 1, n)
    out = np.zeros_like(bins)
    for i in range(1, n + 1):
        lo, hi = bin_window(i, n, a)
        start, stop = lo - 1, hi - 1
        if i - 1 >= min_bin:
            # the bins below min_bin hold no measurement: the window stops at the first valid one
            start = max(start, min_bin)
        if i - 1 < end:
            # nor do the bins above max_bin: the window stops at the last valid one
            stop = min(stop, end)
        else:
            # and the windows above it stay above it
            start = max(start, end)
        if stop > start:
            out[i - 1] = bins[start:stop].mean(axis=0)
        else:
            out[i - 1] = bins[i - 1]
    candidates = [(j, out[j, 0]) for j in range(n) if j + 1 > min_bin]
    best = peak_and_mean(candidates, 0.0)[0]
    return best, out


def g17(x):
    return repr(float(x))


def g11(x):
    return f"{float(x):.11g}"


def main():
    trace = make_trace()
    transfer = make_transfer()
    spectrum = make_spectrum()
    lines = [f"trace {len(trace)}"]
    lines += [" ".join(g17(v) for v in p) for p in trace]
    lines.append(f"transfer {len(transfer)}")
    lines += [f"{g17(c)} {v} {n} {g17(f)} {g17(lv)} {g17(ph)}" for c, v, n, f, lv, ph in transfer]
    lines.append(f"spectrum {len(spectrum)}")
    lines += [f"{g17(re)} {g17(im)}" for re, im in spectrum]

    for a in (1, 4, 12, 7):
        (pi, pv, avg), out = smooth_trace(trace, a, 100.0)
        lines.append(f"case trace {a} 100 {pi} {g11(pv)} {g11(avg)} {len(out)}")
        lines += [f"{g11(m)} {g11(p)}" for _, m, p in out]
    # Curves valid from a lower limit (their points below it hold no measurement).
    for a, limit in ((4, 100.0), (12, 250.0), (7, 1000.0)):
        (pi, pv, avg), out = smooth_trace(trace, a, limit, limit)
        lines.append(f"case validtrace {a} {limit:g} {pi} {g11(pv)} {g11(avg)} {len(out)}")
        lines += [f"{g11(m)} {g11(p)}" for _, m, p in out]
    # Curves measured within a band (their points outside it hold no measurement).
    for a, low, high in ((2, 100.0, 20000.0), (12, 30.0, 5000.0), (7, 250.0, 12000.0)):
        (pi, pv, avg), out = smooth_trace(trace, a, low, low, high)
        lines.append(f"case bandtrace {a} {low:g} {high:g} {pi} {g11(pv)} {g11(avg)} {len(out)}")
        lines += [f"{g11(m)} {g11(p)}" for _, m, p in out]
    for a, fmin in ((4, 50.0), (7, 1000.0), (12, 3.0)):
        (pi, pv, avg), out = smooth_magnitude(trace, a, fmin)
        lines.append(f"case magnitude {a} {fmin:g} {pi} {g11(pv)} {g11(avg)} {len(out)}")
        lines += [f"{g11(m)} {g11(p)}" for _, m, p in out]
    for a, fmin in ((4, 40.0), (12, 0.0), (7, 200.0)):
        (pi, pv, avg), out = smooth_transfer(transfer, a, fmin)
        lines.append(f"case transfer {a} {fmin:g} {pi} {g11(pv)} {g11(avg)} {len(out)}")
        lines += [f"{c} {g11(lv)} {g11(ph)}" for c, lv, ph in out]
    for a, min_bin in ((4, 0), (12, 30), (7, 5), (24, 60)):
        best, out = smooth_spectrum(spectrum, a, min_bin)
        lines.append(f"case spectrum {a} {min_bin} {best} 0 0 {len(out)}")
        lines += [f"{g11(re)} {g11(im)}" for re, im in out]
    for a, min_bin, max_bin in ((4, 0, 150), (12, 30, 120), (2, 5, 198), (24, 60, 100)):
        best, out = smooth_spectrum(spectrum, a, min_bin, max_bin)
        lines.append(f"case bandspectrum {a} {min_bin} {max_bin} {best} 0 0 {len(out)}")
        lines += [f"{g11(re)} {g11(im)}" for re, im in out]

    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data",
                        "smoothing_cases.txt")
    with open(path, "w", encoding="ascii", newline="\n") as out_file:
        out_file.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
