#!/usr/bin/python3
"""Inputs and expected results of the live sums (tests/traces/live_traces_test.cpp).

A memory curve on the 310-point grid at 48000 Hz and a live band list on the same grid, with
formulas below; the expected live-add curve is the complex sum, computed with numpy, of the
memory vector (magnitude * memory gain / memory reference, phase) and the live vector
(magnitude * live gain / live reference, phase + pi when inverted - 2 pi tau f), taken where the
live record passes (averaging count n >= 2, 16 when its ring is full or the count is above 16,
coherence above threshold n) and both magnitudes exist; -200 elsewhere from the lower limit up.
The second result is the plain sum of the magnitudes with the second trace's gains (1 here).
The trial sum of the delay search is the same complex sum without gains or references, with the
delay applied to the memory phase, from the larger lower limit to the upper frequency; its power
is the sum of squared magnitudes and its flatness their sample standard deviation over the
power.

Writes tests/data/traces/live_add.txt:
  line 1: "memory" then 310 lines "f mag phase"
  "live" then 310 lines "coherence full count f mag phase"
  per live-add case: "case inverted delay_ms show_delay" then 310 lines "f magA phaseA magB"
  per trial: "trial invert delay_ms f1 f2 power flatness"
Run: /usr/bin/python3 tests/oracles/live_add.py
"""

import math
import os

import numpy as np

FS = 48000.0
THRESHOLDS = [0.3] * 15 + [0.6]
MEMORY_LOWER, MEMORY_REF, MEMORY_OFFSET = 30.0, 0.5, 6.0
LIVE_LOWER, LIVE_REF, LIVE_OFFSET = 50.0, 2.0, -6.0


def grid(k):
    if k < 53:
        return FS * (k + 11) / 32768.0
    if k < 309:
        j, n = divmod(k - 53, 32)
        return FS * (32 + n) / (16384 >> j)
    return FS


def memory_point(k):
    mag = 1 + 0.3 * math.cos(0.02 * k)
    if k == 120:
        mag = -200.0
    return grid(k), mag, math.fmod(0.11 * k, 2 * math.pi) - math.pi


def live_record(k):
    coherence = 0.2 + 0.7 * ((k * 7) % 10) / 10.0
    full = 1 if k % 13 == 0 else 0
    count = k % 20
    mag = 0.5 + 0.4 * math.sin(0.05 * k)
    if k == 100:
        mag = -200.0
    return coherence, full, count, grid(k), mag, math.fmod(0.3 * k, 2 * math.pi) - math.pi


def passes(record):
    coherence, full, count, _, mag, _ = record
    n = 16 if full or count > 16 else count
    return n >= 2 and coherence > THRESHOLDS[n - 1] and mag > -100


def live_add(memory, live, inverted, delay_ms):
    lower = max(MEMORY_LOWER, LIVE_LOWER)
    g_m = 10 ** (MEMORY_OFFSET / 20)
    g_l = 10 ** (LIVE_OFFSET / 20) / LIVE_REF
    k = 2 * math.pi * delay_ms * 0.001
    out = []
    for i in range(310):
        f, m, p = memory[i]
        if f >= FS / 2:
            out.append((FS, 0.0, 0.0, 0.0))
            break
        if f < lower:
            out.append((f, m, p, 0.0))
            continue
        a = m / MEMORY_REF if m > -100 else -200.0
        rec = live[i]
        if passes(rec) and a != -200.0:
            z = a * g_m * np.exp(1j * p) + rec[4] * g_l * np.exp(
                1j * (rec[5] + (math.pi if inverted else 0.0) - k * rec[3]))
            out.append((f, abs(z), float(np.angle(z)), a + rec[4]))
        else:
            out.append((f, -200.0, -9999.0, -200.0))
    return out


def trial(memory, live, invert, delay_ms, f1, f2):
    low = max(max(MEMORY_LOWER, LIVE_LOWER), f1)
    top = min(round(FS / 2), round(f2))
    k = 2 * math.pi * delay_ms * 0.001
    values = []
    for i in range(310):
        f, m, p = memory[i]
        if f < low:
            continue
        if f >= top:
            break
        rec = live[i]
        if m > -100 and passes(rec):
            z = m * np.exp(1j * (p + k * f)) + rec[4] * np.exp(
                1j * (rec[5] + (math.pi if invert else 0.0)))
            values.append(abs(z))
    values = np.array(values)
    power = float(np.sum(values ** 2))
    flatness = float(np.std(values, ddof=1)) / power if power > 0 else 10000.0
    return power, flatness


def main():
    memory = [memory_point(k) for k in range(310)]
    live = [live_record(k) for k in range(310)]
    lines = ["memory"] + [" ".join(repr(v) for v in p) for p in memory]
    lines += ["live"] + [" ".join(repr(v) for v in r) for r in live]
    for inverted, delay_ms, show_delay in [(0, 0.0, 0), (1, 1.0, 1), (0, 2.5, 1)]:
        lines.append(f"case {inverted} {delay_ms!r} {show_delay}")
        result = live_add(memory, live, inverted, delay_ms if show_delay else 0.0)
        lines += [" ".join(repr(float(v)) for v in r) for r in result]
    for invert, delay_ms, f1, f2 in [(0, 0.5, 100.0, 10000.0), (1, 0.0, 10.0, 30000.0)]:
        power, flatness = trial(memory, live, invert, delay_ms, f1, f2)
        lines.append(f"trial {invert} {delay_ms!r} {f1!r} {f2!r} {power!r} {flatness!r}")
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "traces",
                       "live_add.txt")
    with open(out, "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
