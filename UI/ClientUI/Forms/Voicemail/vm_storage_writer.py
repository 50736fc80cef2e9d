#!/usr/bin/python3
"""Writes a voicemail compound file from the published formats alone.

The compound file: version 3, 512-byte sectors, streams under 4096 bytes
in the mini stream (64-byte sectors), one directory of 128-byte entries
(MS-CFB sections 2.2, 2.6). The box inside: the kind and name streams
(text and one NUL), "messages.vmb" as a block heap holding one body and
"messages.vmi" with one message image in the binary value encoding of
stored forms. A test opens it with the program's own storage layer.
"""
import struct
import sys

FREESECT, ENDOFCHAIN, FATSECT = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD
NOSTREAM = 0xFFFFFFFF
SECTOR, MINI, CUTOFF = 512, 64, 4096


def heap_with(body):
    n = (len(body) + 3) & ~3
    words = lambda *values: b"".join(struct.pack("<I", v) for v in values)
    # Empty gap at 4, block word 8 holding 8 + n, data, empty gap, end.
    return b"HEAP" + words(4, 8 + n) + body.ljust(n, b"\0") + words(12 + n, 0)


def image(pairs):
    def integer(v):
        if -128 <= v <= 127:
            return b"\x02" + struct.pack("<b", v)
        if -32768 <= v <= 32767:
            return b"\x03" + struct.pack("<h", v)
        return b"\x04" + struct.pack("<i", v)

    def value(v):
        if isinstance(v, bool):
            return b"\x09" if v else b"\x08"
        if isinstance(v, int):
            return integer(v)
        data = v.encode("utf-8")
        return b"\x06" + bytes([len(data)]) + data

    return integer(0xD0F00D) + b"".join(integer(k) + value(v) for k, v in pairs) + integer(0)


class Entry:
    def __init__(self, name, kind, data=b"", children=()):
        self.name, self.kind, self.data, self.children = name, kind, data, list(children)
        self.start, self.id = ENDOFCHAIN, 0


def order(entry):
    return (len(entry.name), entry.name.upper())


def write(path, root):
    entries = []

    def number(entry):
        entry.id = len(entries)
        entries.append(entry)
        for child in sorted(entry.children, key=order):
            number(child)

    number(root)
    mini = bytearray()
    minifat = []
    big = []
    for entry in entries[1:]:
        if entry.kind != 2 or not entry.data:
            continue
        if len(entry.data) < CUTOFF:
            entry.start = len(mini) // MINI
            count = (len(entry.data) + MINI - 1) // MINI
            minifat += [entry.start + i + 1 for i in range(count - 1)] + [ENDOFCHAIN]
            mini += entry.data.ljust(count * MINI, b"\0")
        else:
            big.append(entry)
    root.data = bytes(mini)

    # Sectors: FAT (one), directory, mini FAT, mini stream, big streams.
    sectors = []
    fat = [FATSECT]
    sectors.append(None)

    def chain(data):
        count = max(1, (len(data) + SECTOR - 1) // SECTOR)
        first = len(sectors)
        for i in range(count):
            sectors.append(data[i * SECTOR:(i + 1) * SECTOR].ljust(SECTOR, b"\0"))
            fat.append(first + i + 1 if i + 1 < count else ENDOFCHAIN)
        return first

    directory_size = ((len(entries) + 3) // 4) * 4 * 128
    directory_start = len(sectors)
    directory_count = directory_size // SECTOR
    for i in range(directory_count):
        sectors.append(None)
        fat.append(directory_start + i + 1 if i + 1 < directory_count else ENDOFCHAIN)
    minifat_start = chain(b"".join(struct.pack("<I", v) for v in minifat)) if minifat else ENDOFCHAIN
    root.start = chain(root.data) if root.data else ENDOFCHAIN
    for entry in big:
        entry.start = chain(entry.data)
    assert len(fat) <= SECTOR // 4

    def dir_entry(entry):
        if entry is None:
            name = b""
            return name.ljust(64, b"\0") + struct.pack("<HBB3I", 0, 0, 0, NOSTREAM, NOSTREAM, NOSTREAM) + \
                b"\0" * 36 + struct.pack("<IIi", 0, 0, 0)
        name = (entry.name + "\0").encode("utf-16-le")
        kids = sorted(entry.children, key=order)
        child = kids[0].id if kids else NOSTREAM
        # Siblings: a chain to the right (all black), readers walk it whole.
        right = NOSTREAM
        return name.ljust(64, b"\0") + struct.pack("<HBB3I", len(name), entry.kind, 1, NOSTREAM, right, child) + \
            b"\0" * 36 + struct.pack("<IIi", entry.start, len(entry.data), 0)

    for parent in entries:
        kids = sorted(parent.children, key=order)
        for a, b in zip(kids, kids[1:]):
            a.right = b.id
    raw = bytearray()
    for entry in entries:
        record = bytearray(dir_entry(entry))
        if getattr(entry, "right", None) is not None:
            struct.pack_into("<I", record, 0x48, entry.right)
        raw += record
    raw = raw.ljust(directory_size, b"\0")
    for i in range(directory_count):
        sectors[directory_start + i] = bytes(raw[i * SECTOR:(i + 1) * SECTOR])
    sectors[0] = b"".join(struct.pack("<I", v) for v in fat + [FREESECT] * (SECTOR // 4 - len(fat)))

    header = bytearray(SECTOR)
    header[0:8] = bytes.fromhex("D0CF11E0A1B11AE1")
    struct.pack_into("<HHHHH", header, 0x18, 0x3E, 3, 0xFFFE, 9, 6)
    struct.pack_into("<IIIIIIIII", header, 0x2C, 1, directory_start, 0, CUTOFF, minifat_start,
                     (len(minifat) * 4 + SECTOR - 1) // SECTOR, ENDOFCHAIN, 0, 0)
    struct.pack_into("<I", header, 0x4C, 0)
    for i in range(1, 109):
        struct.pack_into("<I", header, 0x4C + 4 * i, FREESECT)
    with open(path, "wb") as out:
        out.write(header)
        for sector in sectors:
            out.write(sector)


def main(path):
    body = b"RIFF-written-elsewhere"
    box = Entry("Inbox", 1, children=[
        Entry("6F21553BF7364F9D95D1F00E651A", 2, b"TVM_Local_Box\0"),
        Entry("2C5DEBE8301544FAA099C3DBA1C1", 2, b"From a script\0"),
        Entry("messages.vmb", 2, heap_with(body)),
        Entry("messages.vmi", 2, image([(1, 12), (2, len(body)), (13, "noted"), (14, "0301"), (5, False),
                                        (4, True), (8, 75), (10, "Alice"), (15, "V")])),
        Entry("Big", 2, bytes(range(256)) * 20),
        Entry("Sub", 1, children=[Entry("6F21553BF7364F9D95D1F00E651A", 2, b"TVM_Local_Box\0")]),
    ])
    write(path, Entry("Root Entry", 5, children=[box]))


if __name__ == "__main__":
    main(sys.argv[1])
