#!/usr/bin/env python3
"""Writes dos/program_texts.h: every text the program prints, as the
DOS bytes it holds (Chinese in GB2312, English in code page 437).

The texts are kept here in readable form; run this script after changing
one and check in its output."""

import pathlib

# name, Chinese text, English text (None: the English text is the Chinese one)
TEXTS = [
    # banner
    ("kBannerTitle", "FLOPEX 版本 ", "FLOPEX Version "),
    ("kBannerTail", ", 展开各种磁盘映象文件的最佳工具软件", ", expand all floppy disk image files tools"),
    ("kBannerDate", "此版本软件编译时间为：", "         Compile Date:"),
    # batch driver
    ("kFileNotFound", "  文件找不到或文件不是磁盘映象文件.", "  Sorry, file not find or file is not image file."),
    ("kTargetNotMade", "  无法建立目标目录.", "  Sorry, target subdirectory can not create."),
    # /Knnn with a page without a table: the number as typed goes between head and tail
    ("kUnknownCodePageHead", "  对不起, 不支持代码页", "  Sorry, code page "),
    ("kUnknownCodePageTail", ".", " is not known."),
    # the count of entries that keep no date goes between head and tail
    ("kUndatedEntriesHead", "  有", "  Dates of "),
    ("kUndatedEntriesTail", "个文件或目录的日期无法设置.", " entries could not be set."),
    # damage report: a line per damaged place after the result line, what
    # follows the head being a path or one of the system areas
    ("kDamagedSectorsIn", "  损坏的扇区位于 ", "  Damaged sectors in "),
    ("kBrokenChainIn", "  簇链损坏: ", "  Broken cluster chain in "),
    ("kBootSectorArea", "引导扇区", "the boot sector"),
    ("kFatArea", "文件分配表", "the FAT"),
    ("kRootDirectoryArea", "根目录", "the root directory"),
    # after the result line of /R; the count follows
    ("kDamagedSectorCount", "  损坏的扇区数: ", "  Damaged sectors: "),
    # expansion results, indexed by result code
    ("kExpandOk", "  成功展开IMAGE文件.", "  Expand image file success."),
    ("kImageBad", "  Image文件已经被破坏.", "  Image file bad."),
    ("kDiskWriteError", "  目标磁盘写错误.", "  Disk write error."),
    ("kDiskFull", "  目标磁盘满.", "  Disk full."),
    ("kTargetDirError", "  目标目录写错误.", "  Target subdirectory write error."),
    ("kWriteProtected", "  目标磁盘写保护.", "  Terget Disk Write-protected."),
    # conversion to a plain image: its success (failures use the results above)
    ("kConvertOk", "  成功转换IMAGE文件.", "  Convert image file success."),
    # recovery of deleted entries (/U): one line each after the result line;
    # "in part" tells the bytes written " (" N " of " M " bytes)"
    ("kRecovered", "  已恢复: ", "  Recovered: "),
    ("kRecoveredInPart", "  部分恢复: ", "  Recovered in part: "),
    ("kInPartOf", "/", " of "),
    ("kInPartBytes", " 字节)", " bytes)"),
    ("kNotRecovered", "  未能恢复: ", "  Not recovered: "),
    ("kOverwritten", " (已被覆盖)", " (overwritten)"),
    ("kNameTaken", " (名称已被占用)", " (name taken)"),
    # the end of a listed deleted entry's line (/I /U)
    ("kDeletedMark", "  (已删除)", "  (deleted)"),
    # console interaction
    ("kOverwriteWarning", "  警告! ", "  Warning! "),
    ("kOverwriteQuestion", " 已经存在. 覆盖吗(是Y/否N/覆盖所有A)?", " already exists. Overwrite (Yes/No/All)?"),
    ("kPressAnyKey", "  按任意键继续 . . .", "  Press any key to continue..."),
    # help screen
    ("kHelpUsage", "  [格式]        FLOPEX 文件名 [展开目录] [/设置 | -设置]",
     "  [Usage]       FLOPEX Filename [target dir] [/OPTION | -OPTION]"),
    ("kHelpFormatHeading", "  IMAGE文件格式内部代码(详见FLOPEX.DOC)：",
     "  IMAGE Format code(more message see FLOPEX.DOC):"),
]

PAD = " " * 16
CHINESE_OPTIONS = [
    ("/?,/H", "显示帮助信息"),
    ("/C", "强制中文信息显示"),
    ("/E", "强制英文信息显示"),
    ("/Fn", "强制使用第n种文件格式展开"),
    ("/G", "忽略错误，强行展开IMAGE文件"),
    ("/Lnnnn", "展开头偏移为十六进制nnnn的文件"),
    ("/I", "列出IMAGE文件中的目录 "),
    ("/M", "多个文件以各自的文件名为目录展开"),
    ("/N", "仅展开新文件"),
    ("/O", "覆盖展开目录中已存在文件"),
    ("/P", "展开一个IMAGE后暂停"),
    ("/V", "修改目标盘卷标"),
    ("/R", "转换为标准IMA映象文件"),
    ("/W", "使用Windows长文件名"),
    ("/U", "恢复已删除的文件"),
    ("/Knnn", "按代码页nnn读文件名"),
    ("/J", "以JSON行格式报告每个文件"),
    ("/X", "以DFXML格式报告每个文件"),
]
ENGLISH_OPTIONS = [
    ("/?,/H", "Help!"),
    ("/C", "Use chinese message"),
    ("/E", "Use english message"),
    ("/Fn", "expand image use format N"),
    ("/G", "Ignore error"),
    ("/I", "DIR IMAGE"),
    ("/Lnnnn", "expand image use head size nnnn"),
    ("/M", "expand file to mutli-directory"),
    ("/N", "Only expand new files"),
    ("/O", "overwrite previously existing files"),
    ("/P", "Pause when expand a image"),
    ("/V", "set target diskette volume"),
    ("/R", "convert image to a raw .IMA file"),
    ("/W", "use Windows long file names"),
    ("/U", "recover deleted files"),
    ("/Knnn", "read names in code page nnn"),
    ("/J", "report every file as JSON lines"),
    ("/X", "report every file as DFXML"),
]


def escape(data: bytes) -> str:
    # A hex escape runs on over following hex digits, so one is closed off
    # with "" only where such a digit follows.
    out = []
    previous_escaped = False
    for b in data:
        printable = 0x20 <= b < 0x7F and b not in (0x22, 0x5C, 0x3F)
        if printable:
            if previous_escaped and chr(b) in "0123456789abcdefABCDEF":
                out.append('""')
            out.append(chr(b))
        else:
            out.append("\\x%02x" % b)
        previous_escaped = not printable
    return '"' + "".join(out) + '"'


def main() -> None:
    lines = [
        "#pragma once",
        "// Generated by tools/gen_program_texts.py from the readable texts kept",
        "// there; do not edit. Chinese texts are GB2312 bytes, English texts",
        "// code page 437 bytes.",
        "",
        "#include \"dos/console.h\"",
        "",
        "namespace flopex::texts {",
        "",
    ]
    for name, chinese, english in TEXTS:
        lines.append(f"// {chinese}")
        lines.append(f"inline constexpr TextPair {name}{{{escape(chinese.encode('gb2312'))},")
        lines.append(f"    {escape(english.encode('cp437'))}}};")
    lines.append("")
    lines.append("inline constexpr TextPair kHelpOptions[] = {")
    for (c_opt, c_text), (e_opt, e_text) in zip(CHINESE_OPTIONS, ENGLISH_OPTIONS):
        chinese = PAD + c_opt.ljust(27) + c_text
        english = PAD + e_opt.ljust(27) + e_text
        lines.append(f"    // {chinese.strip()}")
        lines.append(f"    {{{escape(chinese.encode('gb2312'))},")
        lines.append(f"     {escape(english.encode('cp437'))}}},")
    lines.append("};")
    lines.append("")
    lines.append("}  // namespace flopex::texts")
    path = pathlib.Path(__file__).resolve().parent.parent / "dos" / "program_texts.h"
    path.write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
