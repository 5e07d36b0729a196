/*
 * Renders image and entry records as XML text and keeps it in memory until finish() sends it out.
 * For each image the calls must come in order: image() opens a volume element, entry() appends
 * fileobjects inside it, and result() closes it. The names collect apart from the volumes, and
 * volumeOpen_ tells whether a closing tag is still owed.
 */
#include "core/dfxml_manifest.h"

#include "core/manifest_text.h"
#include "dos/runtime_error.h"

#ifndef FLOPEX_VERSION
// Must be a string literal, because finish() joins it to the literals around it at compile time.
#define FLOPEX_VERSION "0"
#endif

namespace flopex {

namespace {

// The version of the DFXML schema the document is valid against.
constexpr const char* kDfxmlVersion = "2.0.0-beta.0";

// The text goes in as it stands, so a caller whose text may hold markup characters passes it
// through xmlText first, as the paths and image names are.
std::string element(std::string_view indent, std::string_view name, std::string_view text) {
  std::string line(indent);
  line += '<';
  line += name;
  line += '>';
  line += text;
  line += "</";
  line += name;
  line += ">\n";
  return line;
}

std::string element(std::string_view indent, std::string_view name, uint64_t value) {
  return element(indent, name, std::to_string(value));
}

// Sectors 5 and 12 give "damaged sectors: 5 12".
std::string damageText(const std::vector<uint32_t>& sectors) {
  std::string text = "damaged sectors:";
  for (const uint32_t sector : sectors) {
    text += ' ';
    text += std::to_string(sector);
  }
  return text;
}

}  // namespace

std::string dfxmlFileObject(const EntryRecord& r) {
  constexpr std::string_view in = "      ";
  std::string xml = "    <fileobject>\n";
  xml += element(in, "filename", xmlText(r.path));
  if (!r.damagedSectors.empty()) xml += element(in, "error", damageText(r.damagedSectors));
  xml += element(in, "name_type", r.directory ? "d" : "r");
  xml += element(in, "filesize", r.size);
  xml += element(in, "alloc", r.deleted ? "0" : "1");
  // The schema's time is a calendar time: fields no calendar matches
  // (month 0, hour 25) give no mtime rather than a made-up one.
  if (isCalendarDateTime(r.time, r.date)) {
    // FAT stores seconds halved, hence a precision of 2 seconds.
    xml.append(in).append("<mtime prec=\"2\">").append(dosDateTimeText(r.time, r.date));
    xml.append("</mtime>\n");
  }
  // An entry without runs gets no byte_runs element at all. A run's image offset counts bytes:
  // sector 33 of 512-byte sectors gives img_offset 16896.
  if (!r.byteRuns.empty()) {
    xml.append(in).append("<byte_runs>\n");
    for (const ByteRun& run : r.byteRuns) {
      xml.append(in).append("  <byte_run file_offset='").append(std::to_string(run.fileOffset));
      xml.append("' img_offset='").append(std::to_string(run.imageOffset));
      xml.append("' len='").append(std::to_string(run.length)).append("'/>\n");
    }
    xml.append(in).append("</byte_runs>\n");
  }
  if (r.digests) {
    xml.append(in).append("<hashdigest type='md5'>").append(r.digests->md5).append("</hashdigest>\n");
    xml.append(in).append("<hashdigest type='sha1'>").append(r.digests->sha1).append("</hashdigest>\n");
    xml.append(in).append("<hashdigest type='sha256'>").append(r.digests->sha256).append("</hashdigest>\n");
  }
  xml += "    </fileobject>\n";
  return xml;
}

void DfxmlManifest::image(const ImageRecord& r) {
  imageNames_.push_back(r.image);
  volumes_ += "  <volume offset='0'>\n";
  constexpr std::string_view in = "    ";
  // A size of 0 means none is known, so the element is left out; block_count below is written even
  // when it is 0.
  if (r.sectorBytes != 0) volumes_ += element(in, "sector_size", r.sectorBytes);
  if (r.clusterBytes != 0) volumes_ += element(in, "block_size", r.clusterBytes);
  volumes_ += element(in, "ftype_str", "fat12");
  volumes_ += element(in, "block_count", r.clusterCount);
  volumeOpen_ = true;
}

void DfxmlManifest::entry(const EntryRecord& record) { volumes_ += dfxmlFileObject(record); }

void DfxmlManifest::result(const ResultRecord&) {
  // The flag keeps a result without an open volume from adding a stray closing tag.
  if (volumeOpen_) volumes_ += "  </volume>\n";
  volumeOpen_ = false;
}

void DfxmlManifest::finish() {
  std::string xml =
      "<?xml version='1.0' encoding='UTF-8'?>\n"
      "<dfxml xmlns='http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML'\n"
      "  xmlns:dc='http://purl.org/dc/elements/1.1/'\n"
      "  version='";
  xml += kDfxmlVersion;
  xml +=
      "'>\n"
      "  <metadata>\n"
      "    <dc:type>Disk Image</dc:type>\n"
      "  </metadata>\n"
      "  <creator>\n"
      "    <program>FLOPEX</program>\n"
      "    <version>" FLOPEX_VERSION
      "</version>\n"
      "  </creator>\n"
      "  <source>\n";
  for (const std::string& name : imageNames_)
    xml += element("    ", "image_filename", xmlText(name));
  xml += "  </source>\n";
  // The head goes out first because it holds the image names, which are complete only now.
  out_.writeManifest(xml);
  out_.writeManifest(volumes_);
  // A volume whose result never came is closed here, so the document stays well formed.
  if (volumeOpen_) out_.writeManifest("  </volume>\n");
  out_.writeManifest("</dfxml>\n");
  // A failed flush throws, so a document cut short does not pass for a finished one.
  if (!out_.flushManifest()) throw RuntimeError(kRuntimeDiskWriteError, "write standard output");
}

}  // namespace flopex
