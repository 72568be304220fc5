"""Writes the block files that tests/dsp/test_signals.h (readOracleBlocks) reads: a header line
naming a block, then its values one a line, exactly as repr gives them."""

import os


def write_blocks(name, blocks):
    """Writes tests/data/<name> from (header, values) pairs."""
    lines = []
    for header, values in blocks:
        lines.append(header)
        lines.extend(repr(float(v)) for v in values)
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "..", "data", name), "w") as out:
        out.write("\n".join(lines) + "\n")
