#!/usr/bin/python3
"""Maximum-length sequences of order 2 to 24 for tests/dsp/mls_test.cpp.

The sequences are made here from the tap table alone, by the recurrence of the shift register:
with b(k) = 1 for a value +1 and 0 for -1, b(k) is the exclusive-or of b(k - t) over the taps t,
and b(-1) .. b(-order) are 1 (all stages start at +1). Each sequence is checked to be maximal
by its definition: the shift register comes back to its starting state after P = 2^order - 1
steps and after no proper divisor P/q of P (q a prime factor). Up to order 20 it is also checked
with numpy that the circular autocorrelation (by FFT) is P at lag 0 and -1 at every other lag;
the transforms of the longer periods, whose lengths have large prime factors, take minutes.

For each order the file holds a block "order <n>" with one line
  <count of +1> <S1> <S2>
where S1 = sum of s(k)·(k mod 65521) and S2 = sum of s(k)·(k·k mod 65521) over one period
(s = +1/-1), followed by the first min(P, 32) values.
Writes tests/data/dsp/mls_sequences.txt.
Run: /usr/bin/python3 tests/oracles/mls_sequences.py
"""

import os

import numpy as np

TAPS = {
    2: (1, 2), 3: (2, 3), 4: (3, 4), 5: (3, 5), 6: (5, 6), 7: (6, 7), 8: (2, 3, 5, 8),
    9: (5, 9), 10: (7, 10), 11: (9, 11), 12: (6, 8, 11, 12), 13: (9, 10, 12, 13),
    14: (4, 8, 13, 14), 15: (14, 15), 16: (4, 13, 15, 16), 17: (14, 17), 18: (11, 18),
    19: (14, 17, 18, 19), 20: (17, 20), 21: (19, 21), 22: (21, 22), 23: (18, 23),
    24: (17, 22, 23, 24),
}


def sequence(order):
    p = (1 << order) - 1
    b = np.ones(p + order, dtype=np.uint8)  # b[order + k] is value k; the first `order` are 1
    taps = TAPS[order]
    t_min = min(taps)
    k = 0
    # Values t_min apart do not depend on each other, so compute them t_min at a time.
    while k < p:
        end = min(k + t_min, p)
        acc = np.zeros(end - k, dtype=np.uint8)
        for t in taps:
            acc ^= b[order + k - t:order + end - t]
        b[order + k:order + end] = acc
        k = end
    return np.where(b[order:] == 1, 1, -1).astype(np.int64)


def prime_factors(n):
    factors, q = set(), 2
    while q * q <= n:
        while n % q == 0:
            factors.add(q)
            n //= q
        q += 1
    if n > 1:
        factors.add(n)
    return factors


def has_full_period(s, order):
    """The register's state after k steps is values k - order .. k - 1; it starts all ones."""
    p = len(s)
    b = np.concatenate((np.ones(order, dtype=np.int64), (s + 1) // 2))

    def state(k):
        return b[k:k + order]

    start = state(0)
    return (np.array_equal(state(p), start) and
            all(not np.array_equal(state(p // q), start) for q in prime_factors(p)))


def has_ideal_autocorrelation(s):
    spectrum = np.fft.rfft(s.astype(np.float64))
    auto = np.fft.irfft(np.abs(spectrum) ** 2, len(s))
    expected = -np.ones(len(s))
    expected[0] = len(s)
    return np.allclose(auto, expected, atol=1e-6 * len(s))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out_path = os.path.join(here, "..", "data", "dsp", "mls_sequences.txt")
    lines = []
    for order in range(2, 25):
        s = sequence(order)
        assert has_full_period(s, order), order
        if order <= 20:
            assert has_ideal_autocorrelation(s), order
        k = np.arange(len(s), dtype=np.int64)
        s1 = int(np.sum(s * (k % 65521)))
        s2 = int(np.sum(s * ((k * k) % 65521)))
        lines.append(f"order {order}")
        lines.append(f"{int(np.sum(s == 1))} {s1} {s2}")
        lines.append(" ".join(str(int(v)) for v in s[:32]))
    with open(out_path, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
