#!/usr/bin/python3
"""STI of any impulse response, by the same independent numpy transcription as
sti_octave_room.py (band sections, modulation transfer, revised weights).

Input: a file of little-endian 64-bit floats (the response) and its sample rate.
Output: one line "MALE_STI FEMALE_STI MTI_125 .. MTI_8000" written to OUT.
Run: /usr/bin/python3 tests/oracles/sti_response.py RESPONSE.f64 RATE OUT
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sti_octave_room as oracle  # noqa: E402


def main():
    h = np.fromfile(sys.argv[1], dtype="<f8")
    fs = int(sys.argv[2])
    mti = [oracle.band_mti(h, fs, b) for b in range(7)]
    male = oracle.sti(mti, oracle.MALE_ALPHA, oracle.MALE_BETA, 0)
    female = oracle.sti(mti, oracle.FEMALE_ALPHA, oracle.FEMALE_BETA, 1)
    with open(sys.argv[3], "w", encoding="ascii", newline="\n") as f:
        f.write(f"{male:.9f} {female:.9f} " + " ".join(f"{v:.9f}" for v in mti) + "\n")


if __name__ == "__main__":
    main()
