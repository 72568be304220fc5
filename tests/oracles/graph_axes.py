#!/usr/bin/python3
"""Expected axis positions and grid sets for tests/graphics/graph_axes_test.cpp.

Closed forms of the frequency graphs, written independently of the program:
- logarithmic axis: s = width / ln(fEnd / fStart), x = round(ln(f / fStart) * s);
- linear axis: s = width / (fEnd - fStart), x = round((f - round(fStart)) * s);
- value axis: y = round(h - (v - vmin) * h / (vmax - vmin));
- linear grid step: 2000 Hz halved (integer division) while the range holds fewer than 8 steps,
  never below 1 Hz; lines at the multiples strictly inside the range;
- band grids: octave centres 7.8125 * 2^n (n = 1..11), two-thirds-octave centres
  15.625 * 2^(2(n - 1)/3) (n = 1..17), third-octave centres 15.625 * 2^(n/3) (n = 1..32), and
  their lower band edges, the geometric means of neighbouring centres.
Rounding is half to even (Python's round).

Writes tests/data/graphics/graph_axes_cases.txt, one case per line:
  logx fStart fEnd width f x
  linx fStart fEnd width f x
  valy h vmin vmax v y
  linstep fStart fEnd step halvings f1 f2 ... (the grid frequencies)
  band mode centres|edges f1 f2 ...
Run: /usr/bin/python3 tests/oracles/graph_axes.py
"""

import math
import os


def log_x(f_start, f_end, width, f):
    s = width / math.log(f_end / f_start)
    return round(math.log(f / f_start) * s)


def lin_x(f_start, f_end, width, f):
    s = width / (f_end - f_start)
    return round((f - round(f_start)) * s)


def lin_step(f_start, f_end):
    step, halvings = 2000, 0
    while step > 1 and (f_end - f_start) / step < 8:
        step //= 2
        halvings += 1
    lines = [m * step for m in range(1, int(f_end // step) + 2)
             if f_start < m * step < f_end]
    return step, halvings, lines


def band_frequencies(mode, centres):
    if mode == 0:
        count, centre = 11, lambda n: 7.8125 * 2.0 ** n
    elif mode == 1:
        count, centre = 17, lambda n: 15.625 * 2.0 ** (2.0 * (n - 1) / 3.0)
    else:
        count, centre = 32, lambda n: 15.625 * 2.0 ** (n / 3.0)
    if centres:
        return [centre(n) for n in range(1, count + 1)]
    return [math.sqrt(centre(n - 1) * centre(n)) for n in range(1, count + 1)]


def main():
    lines = []
    for f_start, f_end, width in ((20.0, 20000.0, 1000), (20.0, 20000.0, 1600),
                                  (10.0, 22000.0, 517), (40.0, 22000.0, 300),
                                  (1.5, 100.0, 800)):
        for f in (21.0, 31.5, 100.0, 997.0, 1000.0, 1234.5, 6300.0, 19999.0):
            if f_start < f < f_end:
                lines.append(f"logx {f_start!r} {f_end!r} {width} {f!r} "
                             f"{log_x(f_start, f_end, width, f)}")
    for f_start, f_end, width in ((20.0, 1020.0, 1000), (10.0, 1000.0, 640),
                                  (0.0, 24000.0, 1600), (100.5, 300.25, 777)):
        for f in (125.0, 250.0, 500.0, 997.0, 12000.0, 200.0):
            if f_start < f < f_end:
                lines.append(f"linx {f_start!r} {f_end!r} {width} {f!r} "
                             f"{lin_x(f_start, f_end, width, f)}")
    for h, vmin, vmax in ((600, -40.0, 20.0), (333, -120.0, 0.0), (900, -6.5, 33.0)):
        for v in (-40.0, -6.0, 0.0, 3.25, 20.0):
            lines.append(f"valy {h} {vmin!r} {vmax!r} {v!r} "
                         f"{round(h - (v - vmin) * h / (vmax - vmin))}")
    for f_start, f_end in ((20.0, 1020.0), (10.0, 1000.0), (0.0, 24000.0), (1000.0, 1003.0),
                           (500.0, 500.5), (20.0, 20000.0)):
        step, halvings, grid = lin_step(f_start, f_end)
        lines.append(f"linstep {f_start!r} {f_end!r} {step} {halvings} " +
                     " ".join(repr(float(g)) for g in grid))
    for mode in (0, 1, 2):
        for centres in (True, False):
            lines.append(f"band {mode} {'centres' if centres else 'edges'} " +
                         " ".join(repr(f) for f in band_frequencies(mode, centres)))
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "graphics",
                       "graph_axes_cases.txt")
    os.makedirs(os.path.dirname(out), exist_ok=True)
    with open(out, "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
