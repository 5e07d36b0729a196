#!/usr/bin/env python3
"""Writes dos/charset_tables.cc: the code-page tables the program
decodes DOS bytes with, taken from Python's own codecs, and the GB18030
tables it encodes long names and code-page characters with.

- One table per DOS code page a diskette's names may be written in
  (CODE_PAGES below; 936 is Python's gbk). Bytes below 80h are ASCII in
  every one of them. A single-byte page is the code points of its bytes
  80h..FFh. A double-byte page (932, 936, 949, 950) adds, per lead byte
  80h..FFh, the range of trail bytes its pairs use and where that range's
  code points begin in one array of pairs; 0 marks a byte or pair the
  page does not map.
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

PER_LINE = 16

# DOS code page number, Python codec, whether its names use two-byte characters.
CODE_PAGES = [
    (437, "cp437", False), (737, "cp737", False), (850, "cp850", False),
    (852, "cp852", False), (855, "cp855", False), (857, "cp857", False),
    (860, "cp860", False), (861, "cp861", False), (862, "cp862", False),
    (863, "cp863", False), (865, "cp865", False), (866, "cp866", False),
    (869, "cp869", False), (874, "cp874", False), (932, "cp932", True),
    (936, "gbk", True), (949, "cp949", True), (950, "cp950", True),
]


def decoded(data: bytes, codec: str) -> int:
    """The one code point these bytes decode to, or 0 where the codec
    refuses them."""
    try:
        text = data.decode(codec)
    except UnicodeDecodeError:
        return 0
    assert len(text) == 1, (codec, data.hex())
    cp = ord(text)
    # A code point of 0 would read as "unmapped"; one outside 16 bits would
    # not fit the table.
    assert 0 < cp <= 0xFFFF, (codec, data.hex())
    return cp


def high_bytes(codec: str) -> list[int]:
    """The code points of the single bytes 80h..FFh."""
    for b in range(0x80):
        assert bytes([b]).decode(codec) == chr(b), (codec, b)
    return [decoded(bytes([b]), codec) for b in range(0x80, 0x100)]


def pair_rows(codec: str, high: list[int]) -> tuple[list[tuple[int, int, int]], list[int]]:
    """Per lead byte 80h..FFh (trail first, trail last, offset into the
    pairs) and the pairs' code points. A lead byte is one that begins a
    pair the codec maps; its range runs from its first to its last mapped
    trail byte."""
    leads = []
    pairs = []
    for lead in range(0x80, 0x100):
        if high[lead - 0x80] != 0:
            # A character of its own: the byte after it is one too.
            assert len(bytes([lead, 0x40]).decode(codec)) == 2, (codec, hex(lead))
            leads.append((1, 0, 0))
            continue
        row = [decoded(bytes([lead, trail]), codec) for trail in range(0x100)]
        mapped = [trail for trail, cp in enumerate(row) if cp != 0]
        if not mapped:
            leads.append((1, 0, 0))
            continue
        first, last = mapped[0], mapped[-1]
        # Trail bytes are never blanks, dots or control bytes, so a lead
        # byte never takes the byte that ends a field.
        assert first >= 0x40, (codec, hex(lead))
        leads.append((first, last, len(pairs)))
        pairs += row[first:last + 1]
    assert len(pairs) <= 0xFFFF, codec
    return leads, pairs


def check_round_trip(number: int, codec: str, high: list[int], leads, pairs) -> None:
    """What the tables say is what the codec says, in every pair of every
    lead byte: the C++ side reads them without a second look."""
    for lead in range(0x80, 0x100):
        first, last, offset = leads[lead - 0x80]
        if first > last:
            continue
        for trail in range(0x100):
            cp = pairs[offset + trail - first] if first <= trail <= last else 0
            assert decoded(bytes([lead, trail]), codec) == cp, (number, hex(lead), hex(trail))


def gbk_pairs() -> dict[tuple[int, int], int]:
    """Every GBK pair the codec maps, by (lead, trail)."""
    result = {}
    for lead in range(0x81, 0xFF):
        for trail in range(0x40, 0xFF):
            cp = decoded(bytes([lead, trail]), "gbk")
            if cp != 0:
                result[(lead, trail)] = cp
    # Every pair must come back from its character unchanged, and no two
    # pairs may share a character, or the reverse lookup would be ambiguous.
    seen = set()
    for (lead, trail), cp in result.items():
        assert chr(cp).encode("gbk") == bytes([lead, trail]), hex(cp)
        assert cp not in seen, hex(cp)
        seen.add(cp)
    assert result[(0xB3, 0xC9)] == ord("成")
    return result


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


def gb18030_beyond_gbk(gbk: dict[tuple[int, int], int]) -> list[tuple[int, int]]:
    """(code point, pair) of every BMP character that GB18030 writes in two
    bytes and the GBK table has no pair for."""
    in_gbk = set(gbk.values())
    pairs = []
    for cp in range(0x80, 0x10000):
        if 0xD800 <= cp <= 0xDFFF or cp in in_gbk:
            continue
        seq = chr(cp).encode("gb18030")
        if len(seq) != 2:
            continue
        lead, trail = seq
        assert 0x81 <= lead <= 0xFE and 0x40 <= trail <= 0xFE, hex(cp)
        # A pair the GBK table already reads as another character would
        # make a name read back wrongly.
        assert (lead, trail) not in gbk, hex(cp)
        assert seq.decode("gb18030") == chr(cp), hex(cp)
        pairs.append((cp, lead << 8 | trail))
    assert (0x20AC, 0xA2E3) in pairs  # euro sign
    return pairs


def check_bmp_in_gb18030(gbk: dict[tuple[int, int], int], beyond: list[tuple[int, int]]) -> None:
    """Every BMP character but the surrogates is in exactly one of the GBK
    table, the two-byte supplement and the four-byte sequences, so that a
    GB18030 locale can write every one of them."""
    in_gbk = set(gbk.values())
    two = {cp for cp, _ in beyond}
    assert not in_gbk & two
    for cp in range(0x80, 0x10000):
        if 0xD800 <= cp <= 0xDFFF:
            continue
        four = len(chr(cp).encode("gb18030")) == 4
        assert (cp in in_gbk) + (cp in two) + four == 1, hex(cp)


def check_pages_in_gb18030(characters: set[int]) -> None:
    """What the program writes for a code-page character in a GB18030
    locale: its GBK pair where GBK has one, else GB18030's own code. Both
    must be what the gb18030 codec itself writes."""
    for cp in characters:
        char = chr(cp)
        try:
            gbk = char.encode("gbk")
        except UnicodeEncodeError:
            assert len(char.encode("gb18030")) in (2, 4), hex(cp)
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


def page_lines(number: int, codec: str, double_byte: bool) -> tuple[list[str], set[int], str]:
    """The page's arrays and its CodePageTable row, and its characters."""
    high = high_bytes(codec)
    lines = [f"// code page {number} (Python's {codec})",
             f"const std::array<uint16_t, kHighBytes> kCp{number}High{{{{"]
    lines += rows(high) + ["}};"]
    characters = {cp for cp in high if cp != 0}
    row = f"    {{{number}, &kCp{number}High, nullptr, nullptr, 0}},"
    if double_byte:
        leads, pairs = pair_rows(codec, high)
        check_round_trip(number, codec, high, leads, pairs)
        assert sum(first <= last for first, last, _ in leads) > 0, number
        lines.append(f"const std::array<DoubleByteLead, kHighBytes> kCp{number}Leads{{{{")
        for start in range(0, len(leads), 8):
            lines.append("    " + " ".join(f"{{0x{f:02X}, 0x{l:02X}, {o}}}," for f, l, o in leads[start:start + 8]))
        lines += ["}};", f"const std::array<uint16_t, {len(pairs)}> kCp{number}Pairs{{{{"]
        lines += rows(pairs) + ["}};"]
        characters |= {cp for cp in pairs if cp != 0}
        row = f"    {{{number}, &kCp{number}High, &kCp{number}Leads, kCp{number}Pairs.data(), kCp{number}Pairs.size()}},"
    else:
        assert 0 not in high or number in (857, 869, 874), number
    return lines + [""], characters, row


def main() -> None:
    gbk = gbk_pairs()
    gb18030 = gb18030_bmp_ranges()
    beyond = gb18030_beyond_gbk(gbk)
    check_bmp_in_gb18030(gbk, beyond)
    lines = [
        "// generated by tools/gen_charset_tables.py, do not edit.",
        "// The code points come from Python's codecs: "
        + ", ".join(codec for _, codec, _ in CODE_PAGES) + " and gb18030.",
        "",
        "#include \"dos/charset_tables.h\"",
        "",
        "namespace flopex::detail {",
        "",
        "// clang-format off",
    ]
    rows_of_pages = []
    characters = set()
    for number, codec, double_byte in CODE_PAGES:
        page, page_characters, row = page_lines(number, codec, double_byte)
        lines += page
        characters |= page_characters
        rows_of_pages.append(row)
    check_pages_in_gb18030(characters)
    lines += [
        f"static_assert(kCodePageCount == {len(CODE_PAGES)});",
        "const std::array<CodePageTable, kCodePageCount> kCodePageTables{{",
    ]
    lines += rows_of_pages
    lines += ["}};", ""]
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
