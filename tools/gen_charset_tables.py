#!/usr/bin/env python3
"""Writes dos/charset_tables.cc: the code-page tables the program
decodes DOS bytes with, taken from Python's own cp437, gbk and gb18030
codecs.

- kCp437High: the Unicode code points of CP437 bytes 80h..FFh.
- kGbkToUnicode: the code point of every GBK pair, lead byte 81h..FEh by
  trail byte 40h..FEh, 0 where the pair has none.
- kGb18030BmpRanges: the four-byte sequences of GB18030 for the characters
  of the Basic Multilingual Plane, as runs of consecutive code points with
  consecutive linear indexes (index = ((b1-81h)*10 + b2-30h)*126 +
  b3-81h)*10 + b4-30h), each given by its first code point and index.
- kGb18030BeyondGbk: the two-byte codes GB18030 gives BMP characters that
  the GBK table lacks (the euro sign, some CJK radicals, private-use
  characters), as (code point, lead byte high and trail byte low) pairs in
  code point order.

The tables are checked against the codecs before they are written, so that
the C++ side can trust them. Run this script after changing it and check in
its output."""

import pathlib

LEAD_MIN, LEAD_MAX = 0x81, 0xFE
TRAIL_MIN, TRAIL_MAX = 0x40, 0xFE
LEADS = LEAD_MAX - LEAD_MIN + 1
TRAILS = TRAIL_MAX - TRAIL_MIN + 1
PER_LINE = 16


def cp437_high() -> list[int]:
    table = [ord(bytes([b]).decode("cp437")) for b in range(0x80, 0x100)]
    assert len(table) == 128
    assert table[0xE0 - 0x80] == 0x03B1  # alpha
    assert table[0xE1 - 0x80] == 0x00DF  # sharp s, the DOS "beta"
    assert all(0x80 <= cp <= 0xFFFF for cp in table)
    assert len(set(table)) == len(table)
    for b, cp in zip(range(0x80, 0x100), table):
        assert chr(cp).encode("cp437") == bytes([b])
    return table


def gbk_pair(lead: int, trail: int) -> int:
    pair = bytes([lead, trail])
    try:
        text = pair.decode("gbk")
    except UnicodeDecodeError:
        return 0
    assert len(text) == 1, pair.hex()
    cp = ord(text)
    # A code point of 0 would read as "unmapped"; one outside 16 bits or
    # inside ASCII would not fit the table's meaning.
    assert 0x80 <= cp <= 0xFFFF, pair.hex()
    return cp


def gbk_table() -> list[int]:
    table = []
    for lead in range(LEAD_MIN, LEAD_MAX + 1):
        for trail in range(TRAIL_MIN, TRAIL_MAX + 1):
            table.append(0 if trail == 0x7F else gbk_pair(lead, trail))
    assert len(table) == LEADS * TRAILS
    # Every pair must come back from its character unchanged, and no two
    # pairs may share a character, or the reverse lookup would be ambiguous.
    seen = set()
    for index, cp in enumerate(table):
        if cp == 0:
            continue
        pair = bytes([LEAD_MIN + index // TRAILS, TRAIL_MIN + index % TRAILS])
        assert chr(cp).encode("gbk") == pair, pair.hex()
        assert cp not in seen, pair.hex()
        seen.add(cp)
    assert table[(0xB3 - LEAD_MIN) * TRAILS + (0xC9 - TRAIL_MIN)] == ord("成")
    return table


def gb18030_linear(seq: bytes) -> int:
    b1, b2, b3, b4 = seq
    return (((b1 - 0x81) * 10 + (b2 - 0x30)) * 126 + (b3 - 0x81)) * 10 + (b4 - 0x30)


def gb18030_bmp_ranges() -> list[tuple[int, int]]:
    """(first code point, its linear index) of every run of BMP characters
    whose four-byte sequences follow one another."""
    ranges = []
    last = None
    four_byte = {}
    for cp in range(0x80, 0x10000):
        if 0xD800 <= cp <= 0xDFFF:
            continue
        seq = chr(cp).encode("gb18030")
        if len(seq) != 4:
            continue
        index = gb18030_linear(seq)
        four_byte[cp] = index
        if last is None or cp != last[0] + 1 or index != last[1] + 1:
            ranges.append((cp, index))
        last = (cp, index)
    # Every character with a four-byte sequence must be found through the
    # runs: the last run starting at or below it, counted on from there.
    starts = [start for start, _ in ranges]
    for cp, index in four_byte.items():
        run = max(i for i, start in enumerate(starts) if start <= cp)
        assert ranges[run][1] + (cp - ranges[run][0]) == index, hex(cp)
    assert ranges[0] == (0x80, 0)
    assert four_byte[0xDF] == gb18030_linear(bytes.fromhex("81308938"))  # sharp s
    return ranges


def gb18030_beyond_gbk(gbk: list[int]) -> list[tuple[int, int]]:
    """(code point, pair) of every BMP character that GB18030 writes in two
    bytes and the GBK table has no pair for."""
    in_gbk = set(gbk)
    pairs = []
    for cp in range(0x80, 0x10000):
        if 0xD800 <= cp <= 0xDFFF or cp in in_gbk:
            continue
        seq = chr(cp).encode("gb18030")
        if len(seq) != 2:
            continue
        lead, trail = seq
        assert LEAD_MIN <= lead <= LEAD_MAX and TRAIL_MIN <= trail <= TRAIL_MAX, hex(cp)
        # A pair the GBK table already reads as another character would
        # make a name read back wrongly.
        assert gbk[(lead - LEAD_MIN) * TRAILS + (trail - TRAIL_MIN)] == 0, hex(cp)
        assert seq.decode("gb18030") == chr(cp), hex(cp)
        pairs.append((cp, lead << 8 | trail))
    assert (0x20AC, 0xA2E3) in pairs  # euro sign
    return pairs


def check_bmp_in_gb18030(gbk: list[int], beyond: list[tuple[int, int]]) -> None:
    """Every BMP character but the surrogates is in exactly one of the GBK
    table, the two-byte supplement and the four-byte sequences, so that a
    GB18030 locale can write every one of them."""
    in_gbk = set(gbk)
    two = {cp for cp, _ in beyond}
    assert not in_gbk & two
    for cp in range(0x80, 0x10000):
        if 0xD800 <= cp <= 0xDFFF:
            continue
        four = len(chr(cp).encode("gb18030")) == 4
        assert (cp in in_gbk) + (cp in two) + four == 1, hex(cp)


def check_cp437_in_gb18030(cp437: list[int]) -> None:
    """What the program writes for a CP437 character in a GB18030 locale:
    its GBK pair where GBK has one, else its four-byte sequence. Both must
    be what the gb18030 codec itself writes."""
    for cp in cp437:
        char = chr(cp)
        try:
            gbk = char.encode("gbk")
        except UnicodeEncodeError:
            assert len(char.encode("gb18030")) == 4, hex(cp)
            continue
        assert char.encode("gb18030") == gbk, hex(cp)


def rows(values: list[int]) -> list[str]:
    lines = []
    for start in range(0, len(values), PER_LINE):
        chunk = values[start:start + PER_LINE]
        lines.append("    " + " ".join(f"0x{v:04X}," for v in chunk))
    return lines


def struct_array(element: str, name: str, count: str, items: list[tuple[int, int]],
                 per_line: int, show) -> list[str]:
    """A C++ array of two-field structs, its length checked against the
    header's count."""
    lines = [
        f"static_assert({count} == {len(items)});",
        f"const std::array<{element}, {count}> {name}{{{{",
    ]
    for start in range(0, len(items), per_line):
        lines.append("    " + " ".join(show(*item) for item in items[start:start + per_line]))
    return lines + ["}};"]


def main() -> None:
    cp437 = cp437_high()
    gbk = gbk_table()
    gb18030 = gb18030_bmp_ranges()
    beyond = gb18030_beyond_gbk(gbk)
    check_bmp_in_gb18030(gbk, beyond)
    check_cp437_in_gb18030(cp437)
    lines = [
        "// generated by tools/gen_charset_tables.py, do not edit.",
        "// The code points come from Python's cp437, gbk and gb18030 codecs.",
        "",
        "#include \"dos/charset_tables.h\"",
        "",
        "namespace flopex::detail {",
        "",
        "// clang-format off",
        "const std::array<uint16_t, kCp437HighSize> kCp437High{{",
    ]
    lines += rows(cp437)
    lines += [
        "}};",
        "",
        "const std::array<uint16_t, kGbkTableSize> kGbkToUnicode{{",
    ]
    for lead in range(LEADS):
        # One lead byte per block; its lines start at trail 40h, 50h, ... F0h.
        lines.append(f"    // lead {LEAD_MIN + lead:02X}h")
        lines += rows(gbk[lead * TRAILS:(lead + 1) * TRAILS])
    lines += [
        "}};",
        "",
    ]
    lines += struct_array("Gb18030Range", "kGb18030BmpRanges", "kGb18030BmpRangeCount", gb18030, 6,
                          lambda cp, index: f"{{0x{cp:04X}, {index}}},")
    lines.append("")
    lines += struct_array("Gb18030Pair", "kGb18030BeyondGbk", "kGb18030BeyondGbkCount", beyond, 8,
                          lambda cp, pair: f"{{0x{cp:04X}, 0x{pair:04X}}},")
    lines += [
        "// clang-format on",
        "",
        "}  // namespace flopex::detail",
    ]
    path = pathlib.Path(__file__).resolve().parent.parent / "dos" / "charset_tables.cc"
    path.write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
