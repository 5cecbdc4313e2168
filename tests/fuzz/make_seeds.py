#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into tests/fuzz/corpus/NAME/.

frames  the input format that frames_target.cpp describes: a link section of chunks (a
        header byte with the chunk's length, bit 0x80 to leave the frames queued, 0x00 to
        end) and a slot section of five-byte entries (from, to, flags, value high, value
        low);
log     reading logs as the log writes them, and as damage, editors and other files leave
        them;
url     broker URLs for --mqtt;
limit   limit texts for --limit.
Run it again after changing a seed here; the files are checked in. A folder is written
afresh, so that a seed removed here leaves it.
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

FRAME_SEEDS = {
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


# ---- log ---------------------------------------------------------------------------------

HEADER = b"time,elapsed_s,reading,unit,mode,amperes,status"
LIMIT_HEADER = HEADER + b",limit_a,verdict"


def iso(seconds, offset_minutes=60, ms=0):
    """A time as the log writes it: `seconds` after 2026-12-13 14:00:00 on the clock, which is
    an hour later on a clock at an offset an hour greater."""
    base = 14 * 3600 + seconds
    day = 13 + base // 86400
    base %= 86400
    sign = "-" if offset_minutes < 0 else "+"
    magnitude = abs(offset_minutes)
    return (f"2026-12-{day:02d}T{base // 3600:02d}:{base // 60 % 60:02d}:{base % 60:02d}"
            f".{ms:03d}{sign}{magnitude // 60:02d}:{magnitude % 60:02d}")


def log_rows(header, rows, end=b"\r\n"):
    return end.join([header] + [",".join(row).encode() for row in rows]) + end


def ok(t, elapsed, ma, mode="AC", limit=None, verdict=None, offset=60):
    row = [iso(t, offset), f"{elapsed:.3f}", f"{ma:.2f}", "mA", mode, repr(ma / 1000), "ok"]
    if limit is not None:
        row += [limit, verdict or ""]
    return row


def event(t, elapsed, status, limit=False, offset=60):
    row = [iso(t, offset), f"{elapsed:.3f}", "", "", "", "", status]
    return row + (["", ""] if limit else [])


PLAIN_RUN = [event(0, 0, "start"), event(0, 0, "link-up")] + [
    ok(t, t, 0.5 + t / 10) for t in range(1, 8)] + [event(8, 8, "stop")]

LIMIT_RUN = ([event(0, 0, "start", True), event(0, 0, "link-up", True)]
             + [ok(1, 1, 8.5, limit="0.009", verdict="pass"),
                ok(2, 2, 9.5, limit="0.009", verdict="fail"),
                [iso(3), "3.000", "OL", "mA", "AC", "", "overload", "0.009", "fail"],
                ok(4, 4, 2.0, limit="0.0035", verdict="pass"),
                ok(5, 5, 2.0, "DC", limit=""),
                [iso(6), "6.000", "", "mA", "DC", "", "out-of-range", "", ""],
                event(7, 7, "link-down", True),
                event(9, 9, "link-up", True),
                ok(10, 10, -12.0, "DC", limit="0.009", verdict="fail"),
                event(11, 11, "stop", True)])

LOG_SEEDS = {
    "plain-run": log_rows(HEADER, PLAIN_RUN),
    "limit-run": log_rows(LIMIT_HEADER, LIMIT_RUN),
    "header-only": HEADER + b"\r\n",
    "limit-header-only-lf": LIMIT_HEADER + b"\n",
    "bare-lf-rows": log_rows(HEADER, PLAIN_RUN, b"\n"),
    "byte-order-mark": b"\xef\xbb\xbf" + log_rows(HEADER, PLAIN_RUN[:4]),
    "row-still-being-written": log_rows(HEADER, PLAIN_RUN[:5]) + b"2026-12-13T14:00:05.0",
    "two-runs-second-not-stopped": log_rows(
        HEADER, PLAIN_RUN + [event(60, 0, "start"), ok(61, 1, 3.0), ok(62, 2, 3.1)]),
    "rows-after-stop-without-start": log_rows(HEADER, PLAIN_RUN + [ok(20, 20, 1.0)]),
    "link-down-until-the-end": log_rows(
        HEADER, PLAIN_RUN[:4] + [event(5, 5, "link-down"), event(9, 9, "stop")]),
    "daylight-saving-offset-change": log_rows(
        HEADER, [event(0, 0, "start"), ok(1, 1, 1.0), ok(3602, 2, 1.1, offset=120),
                 ok(3603, 3, 1.2, offset=120)]),
    "negative-and-odd-offsets": log_rows(
        HEADER, [event(0, 0, "start", offset=-570), ok(1, 1, 1.0, offset=-570),
                 [iso(2, 0).replace("+00:00", "Z"), "2.000", "", "", "", "", "stop"]]),
    "other-iso-time-forms": log_rows(
        HEADER, [["2026-12-13T14:00:00+01:00", "0", "", "", "", "", "start"],
                 ["2026-12-13T13:00:01Z", "1", "1.00", "mA", "AC", "0.001", "ok"],
                 ["2026-12-13T14:00:02.5+0100", "2.5", "1.00", "mA", "AC", "1e-3", "ok"],
                 ["2026-12-13 14:00:03,25+01", "3.25", "1.00", "mA", "AC", "0.001", "ok"]]),
    "quoted-fields": log_rows(HEADER, PLAIN_RUN[:3]) + (
        f'"{iso(3)}","3.000","1.00","mA","AC","0.001","ok"\r\n'
        f'{iso(4)},4.000,"1,00",mA,AC,0.001,ok\r\n'
        f'{iso(5)},5.000,"say ""hi""",mA,AC,0.001,ok\r\n').encode(),
    # What a power cut or a clock leaves behind, and a file of another kind.
    "clock-ten-minutes-behind": log_rows(
        HEADER, PLAIN_RUN + [event(-600, 0, "start"), ok(-599, 1, 2.0), ok(-598, 2, 2.1)]),
    "clock-step-back-in-a-run": log_rows(
        HEADER, PLAIN_RUN[:5] + [ok(2, 5, 1.5), ok(3, 6, 1.6)] + PLAIN_RUN[-1:]),
    "row-of-nul-bytes": log_rows(HEADER, PLAIN_RUN[:4]) + b"\0" * 60 + b"\r\n"
    + log_rows(HEADER, PLAIN_RUN[4:])[len(HEADER) + 2:],
    "torn-row-between-runs": log_rows(HEADER, PLAIN_RUN)[:-12] + log_rows(
        HEADER, [event(60, 0, "start"), ok(61, 1, 3.0)])[len(HEADER) + 2:],
    "row-far-too-long": log_rows(HEADER, PLAIN_RUN[:3]) + b"9" * 1100 + b"\r\n",
    "fields-out-of-place": log_rows(
        HEADER, [event(0, 0, "start"), [iso(1), "1", "1.00", "mA", "AC", "0.001", "ok", "x"],
                 [iso(2), "-1", "", "", "", "", "link-up"],
                 [iso(3), "3", "1", "mA", "AC", "0.001", "link-up"],
                 [iso(4), "4", "1", "uA", "XX", "nan", "ok"],
                 [iso(5), "5", "OL", "mA", "AC", "0.5", "overload"]]),
    "limit-fields-out-of-place": log_rows(
        LIMIT_HEADER, [event(0, 0, "start", True),
                       [iso(1), "1", "9", "mA", "AC", "0.009", "ok", "0", "pass"],
                       [iso(2), "2", "9", "mA", "AC", "0.009", "ok", "", "fail"],
                       [iso(3), "3", "", "", "", "", "link-up", "0.009", ""],
                       [iso(4), "4", "9", "mA", "AC", "0.009", "ok", "0.009", "maybe"]]),
    "not-a-log": b"PK\x03\x04 this is a zip file, not a log\n",
    "records-export-is-not-a-log": b"no,time,reading,unit,mode\r\n1,2026-12-13 14:00,1.00,mA,AC\r\n",
    "empty": b"",
}

# ---- url ---------------------------------------------------------------------------------

URL_SEEDS = {
    "plain": b"mqtt://broker.local",
    "port-and-prefix": b"mqtt://broker.local:1884/plant/north",
    "tls": b"mqtts://localhost/galvora",
    "ipv4": b"mqtt://127.0.0.1:1883",
    "ipv6": b"mqtts://[::1]:8883/a/b",
    "upper-case-scheme": b"MQTT://Broker.Example.COM/x/",
    "encoded-prefix": b"mqtt://h/plant%2Fnorth/caf%C3%A9",
    "unicode-host": "mqtt://bücher.example/x".encode(),
    "user-and-password": b"mqtt://meter:s3cret@broker.local/x",
    "password-with-at": b"mqtt://meter:p@ss@broker.local:1883",
    "user-in-path": b"mqtt://h/x@y",
    "nul-in-prefix": b"mqtt://h/a%00b",
    "wildcard-prefix": b"mqtt://h/a/+/b",
    "empty-level": b"mqtt://h/a//b",
    "system-topic": b"mqtt://h/$SYS",
    "port-zero": b"mqtt://h:0",
    "port-too-big": b"mqtt://h:65536",
    "query-and-fragment": b"mqtt://h/x?y=1#z",
    "other-scheme": b"http://h/x",
    "no-host": b"mqtt:///x",
    "no-scheme": b"broker.local:1883",
    "blanks-around": b"  mqtts://h:8883/p  ",
}

# ---- limit -------------------------------------------------------------------------------

LIMIT_SEEDS = {
    "milliamperes": b"9mA",
    "milliamperes-decimals": b"3.5mA",
    "six-decimals": b"0.000001mA",
    "seven-decimals": b"0.0000001mA",
    "amperes": b"1.2A",
    "amperes-nine-decimals": b"0.000000001A",
    "blank-before-unit": b"9 mA",
    "blanks-around": b" \t9mA\n",
    "rcd": b"rcd30",
    "rcd-upper-case": b"RCD300",
    "rcd-seven-digits": b"rcd1234567",
    "largest": b"1000000A",
    "above-largest": b"1000000.000000001A",
    "twelve-digits-of-amperes": b"999999999999A",
    "twelve-digits-of-milliamperes": b"999999999999.999999mA",
    # 571849066285 A in nanoamperes is 3899904 beyond 2^64 times 31.
    "amperes-that-overflow-to-a-small-limit": b"571849066285A",
    "zero": b"0mA",
    "negative": b"-9mA",
    "no-unit": b"9",
    "other-unit": b"9uA",
    "lower-case-unit": b"9ma",
    "point-without-decimals": b"9.mA",
    "comma-decimal": b"3,5mA",
    "arabic-indic-digits": "\u0669mA".encode(),
}

CORPORA = {"frames": FRAME_SEEDS, "log": LOG_SEEDS, "url": URL_SEEDS, "limit": LIMIT_SEEDS}


def main():
    for name, seeds in CORPORA.items():
        folder = CORPUS / name
        if folder.exists():
            for old in folder.iterdir():
                old.unlink()
        folder.mkdir(parents=True, exist_ok=True)
        for seed, data in seeds.items():
            (folder / seed).write_bytes(data)
        print(f"{len(seeds)} seeds in {folder}")


if __name__ == "__main__":
    main()
