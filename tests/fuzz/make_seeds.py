#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz target into tests/fuzz/corpus/.

Each seed is built in the input format that fuzz_target.cpp describes: a link section of
chunks (a header byte with the chunk's length, bit 0x80 to leave the frames queued, 0x00 to
end) and a slot section of five-byte entries (from, to, flags, value high, value low).
Run it again after changing a seed here; the files are checked in.
"""
from pathlib import Path

CORPUS = Path(__file__).resolve().parent / "corpus"


def h(text):
    return bytes.fromhex(text)


def chunks(*parts, queued=False):
    out = b""
    for part in parts:
        assert len(part) <= 0x7F
        out += bytes([len(part) | (0x80 if queued else 0)]) + part
    return out


def link(*parts, queued=False):
    return chunks(*parts, queued=queued) + b"\x00"


def slots(*entries):
    out = b""
    for first, last, flags, value in entries:
        out += bytes([first, last, flags, (value >> 8) & 0xFF, value & 0xFF])
    return out


def every_split(frame):
    return b"".join(chunks(frame[:k], frame[k:]) for k in range(1, len(frame)))


READING_AA = h("aaf30500aa2200000d0d")  # value 0x00AA: "aa 22 00 00 0d" lies inside it
RECORD_AA = h("aaf10500aa2200070d0d")  # record 7, value low byte 0xAA, byte 8 is 0x0D
READING_1234_MA = h("aaf30504d2220000000d")  # 12.34 mA
RECORD_7 = h("aaf105002a220007000d")
LINK = h("aaf0055a000000000d0d")

SEEDS = {
    # Split replies with a frame-like run inside.
    "split-reading-9-1": link(READING_AA[:9], READING_AA[9:]),
    "split-record-9-1": link(RECORD_AA[:9], RECORD_AA[9:]),
    "split-reading-every-point": every_split(READING_AA) + b"\x00",
    "split-record-every-point": every_split(RECORD_AA) + b"\x00",
    # Short replies after a full one.
    "short-reading-after-reading": link(READING_1234_MA, h("aaf300070d")),
    "short-record-after-record-7": link(RECORD_7, h("aaf101002a0d")),
    "short-frames-every-length": link(
        h("aaf300070d"), h("aaf30104d20d"), h("aaf30204d2220d"), h("aaf103002a22000d"),
        h("aaf104002a2200070d"), h("aaf00112340d")),
    # What the receiver does well: junk before, back to back, byte by byte, junk alone.
    "junk-then-replies-back-to-back": link(h("0102aa03ff") + READING_1234_MA + LINK + RECORD_7),
    "replies-byte-by-byte": link(*[bytes([b]) for b in READING_1234_MA + LINK]),
    "stray-start-byte-then-frame": link(h("aa0005"), h("aaf000010d")),
    "junk-alone": link(h("aaaaaa06aa0d0daa07"), h("0d0d0daa")),
    "queue-overflow": chunks(*[h("aa99000d0d") * 25] * 12, queued=True) + b"\x00",
    # Record slots.
    "records-1-5-and-7-40": b"\x00" + slots((1, 5, 0x22, 1234), (7, 40, 0x62, 123)),
    "records-1-2-3-18": b"\x00" + slots((1, 3, 0x21, 5), (18, 18, 0x19, 77)),
    "records-0-to-10": b"\x00" + slots((0, 10, 0x22, 1234)),
    "records-1-to-34": b"\x00" + slots((1, 34, 0x10, 9)),
    "records-all-201": b"\x00" + slots((0, 200, 0x5B, 32767)),
    "records-every-other": b"\x00" + slots(*[(n, n, 0x30, n) for n in range(1, 201, 2)]),
    "records-none": b"\x00" + slots((0, 200, 0x0F, 1)),
    # Both parts in one input.
    "download-with-a-gap": link(RECORD_7, h("aaf1050000000000000d"))
    + slots((1, 5, 0x22, 1234), (7, 7, 0x22, 42), (150, 200, 0xA9, 0x8000)),
}


def main():
    CORPUS.mkdir(exist_ok=True)
    for name, data in SEEDS.items():
        (CORPUS / name).write_bytes(data)
    print(f"{len(SEEDS)} seeds in {CORPUS}")


if __name__ == "__main__":
    main()
