"""Golden ASIO assignment records written with struct, independently of the program.

asio_assign_records.py write FILE: three records (156 bytes each): a default record without a
device (skipped on loading), then two records of one driver, the second with a 50-character name.
asio_assign_records.py read FILE: prints one line per record: name|device|mic|ref|out|delay|time.
"""
import struct
import sys

FMT = '<51p81piiiid'
assert struct.calcsize(FMT) == 156


def record(name, device, mic, ref, out, delay, created):
    return struct.pack(FMT, name.encode('cp1252'), device.encode('cp1252'), mic, ref, out, delay,
                       created)


if sys.argv[1] == 'write':
    with open(sys.argv[2], 'wb') as f:
        f.write(record('Default', '', 1, 0, 0, 0, 45000.5))
        f.write(record('Bühne links', 'JACK: SYSTEM', 3, 2, 5, 480, 45123.25))
        f.write(record('N' * 50, 'JACK: SYSTEM', 1, 0, 1, -7, 45124.75))
else:
    data = open(sys.argv[2], 'rb').read()
    for at in range(0, len(data), 156):
        n, d, mic, ref, out, delay, created = struct.unpack_from(FMT, data, at)
        print('%s|%s|%d|%d|%d|%d|%r' % (n.decode('cp1252'), d.decode('cp1252'), mic, ref, out,
                                         delay, created))
