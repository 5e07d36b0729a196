#include "core/image_listing.h"

#include <algorithm>
#include <cstdio>

#include "core/deleted_entries.h"
#include "core/directory_entry.h"
#include "core/expand_result.h"
#include "core/long_name_collector.h"
#include "core/console_interaction.h"
#include "dos/dos_time.h"
#include "dos/program_texts.h"

namespace flopex {

namespace {

constexpr int kLinesPerPage = 19;

std::string kindOrSize(const DirectoryEntry& entry) {
  char column[16];
  if (entry.isSubdirectory()) {
    std::snprintf(column, sizeof column, "%10s", "<DIR>");
  } else if (entry.isVolumeLabel()) {
    std::snprintf(column, sizeof column, "%10s", "<VOL>");
  } else {
    std::snprintf(column, sizeof column, "%10u", entry.size());
  }
  return column;
}

std::string dateAndTime(const DirectoryEntry& entry) {
  const DosDateTime d = unpackDosDateTime(entry.time(), entry.date());
  char text[40];
  std::snprintf(text, sizeof text, "%02d-%02d-%d   %02d:%02d:%02d", d.month, d.day, d.year, d.hour,
                d.minute, d.second);
  return text;
}

// One line of the listing: name, extension (read in the page of the run),
// kind or size, date and time, and with /W the long name.
void listLine(Console& out, const DirectoryEntry& entry, const std::u16string& longName,
              CodePage page) {
  out.sayCp437("      ");
  out.diskName(entry.nameField(), page);
  out.sayCp437(" ");
  out.diskName(entry.extensionField(), page);
  out.sayCp437(kindOrSize(entry) + "     " + dateAndTime(entry));
  if (!longName.empty()) {
    out.sayCp437("  ");
    out.longName(longName);
  }
}

}  // namespace

void listRoot(RunState& run, const ImageTables& tables, uint16_t rootEntries) {
  Console& out = run.console;
  const ByteView root(tables.rootCopy);
  // The root's last sector may hold room for more entries than the root
  // has; those slots are not entries.
  const size_t entries =
      std::min<size_t>(rootEntries, tables.rootBytes / kDirectoryEntryBytes);
  const bool paging = !outputRedirected(run.host.console);
  uint16_t lines = 0;
  uint16_t listed = 0;
  uint32_t total = 0;
  LongNameCollector longNames;
  DeletedEntryFinder deletedEntries;
  for (size_t i = 0; i < entries && root.has(i * kDirectoryEntryBytes, kDirectoryEntryBytes); ++i) {
    DirectoryEntry entry = DirectoryEntry::at(root, i);
    const uint8_t first = entry.firstByte();
    // A 00h entry is the end of the root, as for the expansion: what lies
    // behind it was never an entry of this diskette.
    if (first == 0x00) break;
    const std::u16string longName =
        run.options.windowsNames ? longNames.offer(entry) : std::u16string();
    // With /U the deleted entries are listed where they stand, marked; the
    // totals stay those of the live entries.
    const DeletedEntry* deleted = run.options.recoverDeleted ? deletedEntries.offer(entry) : nullptr;
    // 05h stands for a name whose first byte is E5h, which the expansion
    // writes too; the long name's checksum is of the name as stored.
    entry.restoreE5();
    // Long-name fragments are pieces of a name, not entries.
    if (first != 0xE5 && !entry.isLongNameFragment()) {
      listLine(out, entry, longName, run.options.diskPage);
      out.endLine();
      ++lines;
      ++listed;
      total += entry.size();
    } else if (deleted != nullptr) {
      listLine(out, deleted->entry, run.options.windowsNames ? deleted->longName : u"",
               run.options.diskPage);
      out.say(texts::kDeletedMark);
      out.endLine();
      ++lines;
    }
    if (lines == kLinesPerPage && paging) {
      lines = 0;
      pauseForKey(run.host.console, out, run.options.pauseEnabled);
    }
  }
  out.sayCp437("      " + std::to_string(listed) + " file(s)     " + std::to_string(total) + " bytes");
  out.endLine();
}

void listImage(RunState& run, DiskImage& image) {
  if (const ImageTables* tables = image.tables()) {
    listRoot(run, *tables, image.layout().geometry.rootEntries);
    return;
  }
  run.console.say(expandResultMessage(ExpandResult::ImageBad));
  run.console.endLine();
  ++run.imagesNotInFull;
}

}  // namespace flopex
