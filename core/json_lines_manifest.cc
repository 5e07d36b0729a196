/*
 * Turns image, entry and result records into JSON text, one object per record, and hands each to
 * the console output as a line of its own. Each writer method passes its record to the matching
 * line function, which builds the object through JsonObject, and adds the line end. Nothing is
 * kept between records, so the lines stand in the order of the calls. Only finish tests for an
 * output failure, so it belongs after the last record.
 */
#include "core/json_lines_manifest.h"

#include "core/manifest_text.h"
#include "dos/runtime_error.h"

namespace flopex {

namespace {

// Builds one object, fields in the order they are added.
class JsonObject {
 public:
  // The value goes in as it stands, so it must already be valid JSON; only the key is quoted here.
  // Empty text means no field yet and picks the brace over the comma: size 5, then deleted false,
  // gives {"size":5,"deleted":false until done closes it.
  JsonObject& raw(std::string_view key, std::string_view value) {
    text_ += text_.empty() ? "{" : ",";
    text_ += jsonString(key);
    text_ += ':';
    text_ += value;
    return *this;
  }
  JsonObject& text(std::string_view key, std::string_view value) {
    return raw(key, jsonString(value));
  }
  // A literal converts equally well to a string view or an optional string, so without this exact
  // overload the call would be ambiguous; the std::string overload exists for the same reason.
  JsonObject& text(std::string_view key, const char* value) { return raw(key, jsonString(value)); }
  JsonObject& text(std::string_view key, const std::string& value) {
    return raw(key, jsonString(value));
  }
  // A missing value becomes the bare word null, which keeps it apart from an empty string.
  JsonObject& text(std::string_view key, const std::optional<std::string>& value) {
    return raw(key, value ? jsonString(*value) : "null");
  }
  JsonObject& number(std::string_view key, uint64_t value) {
    return raw(key, std::to_string(value));
  }
  JsonObject& flag(std::string_view key, bool value) { return raw(key, value ? "true" : "false"); }
  // The opening brace comes with the first field, so at least one must have been added.
  std::string done() { return text_ + "}"; }

 private:
  std::string text_;
};

std::string byteRunsArray(const std::vector<ByteRun>& runs) {
  std::string text = "[";
  for (const ByteRun& run : runs) {
    // More than the bracket means a run is already there; no runs give [].
    if (text.size() > 1) text += ',';
    text += JsonObject()
                .number("file_offset", run.fileOffset)
                .number("img_offset", run.imageOffset)
                .number("len", run.length)
                .done();
  }
  return text + "]";
}

std::string numberArray(const std::vector<uint32_t>& numbers) {
  std::string text = "[";
  for (const uint32_t n : numbers) {
    if (text.size() > 1) text += ',';
    text += std::to_string(n);
  }
  return text + "]";
}

const char* recoveryName(Recovery recovery) {
  switch (recovery) {
    case Recovery::Full:
      return "full";
    case Recovery::Part:
      return "part";
    case Recovery::None:
      return "none";
  }
  return "none";
}

// An entry without digests yields null for whichever digest the member pointer picks.
std::optional<std::string> digestOf(const EntryRecord& record, std::string DigestTexts::*which) {
  if (!record.digests) return std::nullopt;
  return (*record.digests).*which;
}

}  // namespace

std::string jsonImageLine(const ImageRecord& r) {
  return JsonObject()
      .text("type", "image")
      .text("image", r.image)
      .number("size", r.size)
      .text("sha256", r.sha256)
      .number("format", r.format)
      .text("format_name", r.formatName)
      .text("disk", r.disk)
      .number("sector_bytes", r.sectorBytes)
      .number("sectors", r.sectors)
      .text("raw_sha256", r.rawSha256)
      .text("label", r.label)
      .done();
}

std::string jsonEntryLine(const EntryRecord& r) {
  JsonObject object;
  object.text("type", r.directory ? "directory" : "file")
      .text("path", r.path)
      .text("short_name", r.shortName)
      .text("short_name_bytes", hexDigits(r.shortNameBytes))
      .text("long_name", r.longName)
      .number("size", r.size)
      .text("modified", dosDateTimeText(r.time, r.date))
      .text("attributes", attributeLetters(r.attributes))
      .number("attribute_byte", r.attributes)
      .number("first_cluster", r.firstCluster)
      .raw("byte_runs", byteRunsArray(r.byteRuns))
      .text("md5", digestOf(r, &DigestTexts::md5))
      .text("sha1", digestOf(r, &DigestTexts::sha1))
      .text("sha256", digestOf(r, &DigestTexts::sha256))
      .raw("damaged", numberArray(r.damagedSectors))
      .flag("deleted", r.deleted);
  // Other entries lack this key altogether instead of carrying null, which is why the object is a
  // variable and not one chain.
  if (r.deleted && r.recovered) object.text("recovered", recoveryName(*r.recovered));
  return object.text("written", r.written).done();
}

std::string jsonResultLine(const ResultRecord& r) {
  return JsonObject()
      .text("type", "result")
      .text("image", r.image)
      .text("result", r.result)
      .number("damaged", r.damaged)
      .number("dates_not_set", r.datesNotSet)
      .done();
}

void JsonLinesManifest::image(const ImageRecord& record) {
  out_.writeManifest(jsonImageLine(record) + "\n");
}

void JsonLinesManifest::entry(const EntryRecord& record) {
  out_.writeManifest(jsonEntryLine(record) + "\n");
}

void JsonLinesManifest::result(const ResultRecord& record) {
  out_.writeManifest(jsonResultLine(record) + "\n");
}

void JsonLinesManifest::finish() {
  if (!out_.flushManifest()) throw RuntimeError(kRuntimeDiskWriteError, "write standard output");
}

}  // namespace flopex
