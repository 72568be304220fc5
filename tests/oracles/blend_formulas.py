#!/usr/bin/python3
"""Blend, mix and merge formulas of the raster library, transcribed channel by channel.

Independent of the C++ code: each formula is written from its per-channel definition (no
two-channels-per-word tricks, no 16-bit lanes). Inputs are sampled from a fixed generator plus
the corner values 0, 1, 127, 128, 254, 255 of every alpha and weight.

Line format: "<routine> <F hex> <B hex> <M or W> <expected hex>".
Routines: pBlend pBlendInto pBlendMaster pBlendMasterInto pRunMaster pMix pMixInto
          sBlend sBlendMaster sMix merge mergeMaster
(p = packed set, s = scalar set).
Writes tests/data/graphics/blend_cases.txt.
Run: /usr/bin/python3 tests/oracles/blend_formulas.py
"""

import os


def ch(c, i):
    return (c >> (8 * i)) & 0xFF


def pack(chs):
    return chs[0] | (chs[1] << 8) | (chs[2] << 16) | (chs[3] << 24)


def p_lerp(f, b, w):
    return pack([((ch(f, i) * w + ch(b, i) * (256 - w) + 128) >> 8) & 0xFF for i in range(4)])


def s_scale(x, w):
    return [(ch(x, i) * w + 128) >> 8 for i in range(4)]


def s_sum(f, wf, b, wb):
    a = s_scale(f, wf)
    c = s_scale(b, wb)
    return pack([a[i] + c[i] for i in range(4)])


def alpha(c):
    return c >> 24


def p_blend(f, b, m):
    return p_lerp(f, b, alpha(f))


def p_blend_into(f, b, m):
    a = alpha(f)
    if a == 0:
        return b
    if a == 255:
        return f
    return p_lerp(f, b, a)


def p_blend_master(f, b, m):
    w = ((m + 1) * alpha(f)) >> 8
    return b if w == 0 else p_lerp(f, b, w)


def p_blend_master_into(f, b, m):
    if alpha(f) == 0:
        return b
    return p_blend_master(f, b, m)


def p_run_master(f, b, m):
    a = alpha(f)
    if a == 0:
        return b
    w = ((a + 1) * m) >> 8
    return b if w == 0 else p_lerp(f, b, w)


def p_mix(x, y, w):
    return p_lerp(x, y, w)


def p_mix_into(x, y, w):
    if w & 0xFFFF == 0:
        return y
    if w == 255:
        return x
    return p_lerp(x, y, w)


def s_blend(f, b, m):
    a = alpha(f)
    if a == 255:
        return f
    if a == 0:
        return b
    return s_sum(f, a, b, 255 - a)


def s_blend_master(f, b, m):
    a = alpha(f)
    if a == 0:
        return b
    w = ((m + 1) * a) >> 8
    if w == 0:
        return b
    return s_sum(f, w, b, 255 - w) & 0x00FFFFFF


def s_mix(x, y, w):
    if w & 0xFFFF == 0:
        return y
    if w == 255:
        return x
    return s_sum(x, w, y, 255 - w)


def mul(j, i):
    # round(i*j/255): never a tie, since 255 is odd.
    return (i * j + 127) // 255


def div(j, i):
    if j == 0:
        return 0
    q, r = divmod(i * 255, j)
    if 2 * r > j or (2 * r == j and q % 2 == 1):
        q += 1
    return q & 0xFF


def merge(f, b, m, blend=p_blend):
    fa, ba = alpha(f), alpha(b)
    if fa == 0:
        return b
    if ba == 255:
        return blend(f, b, 0) | 0xFF000000
    if fa == 255 or ba == 0:
        return f
    ra = fa + ba - mul(ba, fa)
    out = [0, 0, 0, ra]
    for i in range(3):
        x = mul(ba, ch(b, i))
        d = ch(f, i) - x
        out[i] = div(ra, x + mul(fa, d)) if d >= 0 else div(ra, x - mul(fa, -d))
    return pack(out)


def merge_master(f, b, m):
    return merge((f & 0x00FFFFFF) | (mul(m, alpha(f)) << 24), b, 0)


ROUTINES = [
    ("pBlend", p_blend), ("pBlendInto", p_blend_into), ("pBlendMaster", p_blend_master),
    ("pBlendMasterInto", p_blend_master_into), ("pRunMaster", p_run_master), ("pMix", p_mix),
    ("pMixInto", p_mix_into), ("sBlend", s_blend), ("sBlendMaster", s_blend_master),
    ("sMix", s_mix), ("merge", merge), ("mergeMaster", merge_master),
]

CORNERS = [0, 1, 127, 128, 254, 255]


def samples():
    state = 12345

    def rnd():
        nonlocal state
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        return state

    cases = []
    for fa in CORNERS:
        for ba in CORNERS:
            for m in CORNERS:
                f = (fa << 24) | (rnd() & 0xFFFFFF)
                b = (ba << 24) | (rnd() & 0xFFFFFF)
                cases.append((f, b, m))
    for _ in range(250):
        f = (rnd() & 0xFFFF) | ((rnd() & 0xFFFF) << 16)
        b = (rnd() & 0xFFFF) | ((rnd() & 0xFFFF) << 16)
        cases.append((f, b, rnd() & 0xFF))
    # The worked example: red at alpha 128 onto opaque blue.
    cases.append((0x80FF0000, 0xFF0000FF, 255))
    return cases


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = os.path.join(root, "data", "graphics", "blend_cases.txt")
    with open(out, "w") as fh:
        for f, b, m in samples():
            for name, fn in ROUTINES:
                fh.write(f"{name} {f:08X} {b:08X} {m} {fn(f, b, m):08X}\n")


if __name__ == "__main__":
    main()
