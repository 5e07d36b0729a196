// /J and /X end to end, checked against other people's tools: every file's
// digests against Python's hashlib over the files mcopy extracts, its byte
// runs against the raw image's own bytes, the DFXML document against the
// schema (xmllint) and against what fiwalk -X says of the same raw image;
// the same disk in every container gives the same records; /I writes
// nothing, and beside a manifest every message goes to standard error.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/container_writers.h"
#include "tests/support/every_container.h"
#include "tests/support/fat_image.h"
#include "tests/support/fat_mutations.h"
#include "tests/support/long_name_image.h"
#include "tests/support/run_flopex.h"
#include "tests/support/temp_dir.h"

namespace flopex::testing {
namespace {

namespace fs = std::filesystem;

// Environment for the runs whose times are compared as text. fiwalk is started with TZ=UTC as
// well, so both programs see the same zone when their mtime strings are matched.
const std::vector<std::string> kUtc{"LANG=C", "TZ=UTC"};

// Checks a JSON Lines manifest: argv manifest, raw image, mcopy's tree,
// the expansion's tree ("-" for a catalogue), the label. Prints "ok".
const char* kCheckJson = R"PY(
import hashlib, json, os, sys, time
manifest, image, ref, out, label = sys.argv[1:6]
raw = open(image, 'rb').read()
errors = []
def check(ok, what):
    if not ok: errors.append(what)
IMAGE = ["type","image","size","sha256","format","format_name","disk","sector_bytes","sectors","raw_sha256","label"]
ENTRY = ["type","path","short_name","short_name_bytes","long_name","size","modified","attributes","attribute_byte","first_cluster","byte_runs","md5","sha1","sha256","damaged","deleted","written"]
RESULT = ["type","image","result","damaged","dates_not_set"]
records = [json.loads(line) for line in open(manifest, 'rb').read().decode('utf-8').splitlines()]
first, last, entries = records[0], records[-1], records[1:-1]
check(list(first) == IMAGE, "image keys %s" % list(first))
check(first["size"] == len(raw), "size")
check(first["sha256"] == hashlib.sha256(raw).hexdigest(), "sha256")
check(first["raw_sha256"] == hashlib.sha256(raw).hexdigest(), "raw_sha256")
check(first["sector_bytes"] == 512 and first["sectors"] == len(raw) // 512, "sectors")
check(first["label"] == label, "label %r" % first["label"])
check(list(last) == RESULT, "result keys %s" % list(last))
check(last["result"] == "Expand image file success." and last["damaged"] == 0 and last["dates_not_set"] == 0, "result %s" % last)
tree = set()
for root, dirs, files in os.walk(ref):
    for name in dirs + files:
        tree.add(os.path.relpath(os.path.join(root, name), ref).replace(os.sep, '/'))
check(set(e["path"] for e in entries) == tree, "paths %s against %s" % (sorted(e["path"] for e in entries), sorted(tree)))
letters = lambda b: ''.join(c for bit, c in ((1, 'R'), (2, 'H'), (4, 'S'), (0x20, 'A')) if b & bit)
for e in entries:
    p = e["path"]
    check(list(e) == ENTRY, "%s keys %s" % (p, list(e)))
    check(e["short_name"] == p.split('/')[-1] and e["long_name"] is None, "%s names" % p)
    field = bytes.fromhex(e["short_name_bytes"])
    name = field[:8].decode().rstrip() + ('.' + field[8:].decode().rstrip() if field[8:].strip() else '')
    check(name == e["short_name"], "%s short_name_bytes" % p)
    check(e["attributes"] == letters(e["attribute_byte"]), "%s attributes" % p)
    check(e["damaged"] == [] and e["deleted"] is False and "recovered" not in e, "%s damage" % p)
    runs = e["byte_runs"]
    for a, b in zip(runs, runs[1:]):
        check(a["img_offset"] + a["len"] != b["img_offset"], "%s runs not joined" % p)
    if e["type"] == "directory":
        check(os.path.isdir(os.path.join(ref, p)), "%s is no directory" % p)
        check(e["md5"] is None and e["sha1"] is None and e["sha256"] is None, "%s digests" % p)
        check(runs and all(r["len"] % 512 == 0 for r in runs), "%s runs" % p)
        continue
    data = open(os.path.join(ref, p), 'rb').read()
    check(e["size"] == len(data), "%s size" % p)
    check(e["md5"] == hashlib.md5(data).hexdigest(), "%s md5" % p)
    check(e["sha1"] == hashlib.sha1(data).hexdigest(), "%s sha1" % p)
    check(e["sha256"] == hashlib.sha256(data).hexdigest(), "%s sha256" % p)
    offset, pieces = 0, b''
    for r in runs:
        check(r["file_offset"] == offset, "%s file_offset" % p)
        pieces += raw[r["img_offset"]:r["img_offset"] + r["len"]]
        offset += r["len"]
    check(pieces == data, "%s bytes of its runs" % p)
    mtime = time.strftime('%Y-%m-%dT%H:%M:%S', time.localtime(os.stat(os.path.join(ref, p)).st_mtime))
    check(e["modified"] == mtime, "%s modified %s, mcopy %s" % (p, e["modified"], mtime))
    if out == '-':
        check(e["written"] is None, "%s written" % p)
    else:
        # The Windows program names a Windows path; under Wine drive Z: is /.
        written = e["written"] or ""
        if written[1:2] == ':':
            written = written[2:]
        written = os.path.join(os.path.dirname(manifest), written.replace('\\', '/'))
        check(os.path.exists(written) and os.path.samefile(written, os.path.join(out, p)), "%s written %s" % (p, e["written"]))
        check(os.path.exists(written) and open(written, 'rb').read() == data, "%s bytes written" % p)
for name, letter in (("READONLY.TXT", "R"), ("HIDDEN.TXT", "H"), ("SYSTEM.BIN", "S")):
    found = [e for e in entries if e["path"].split('/')[-1] == name]
    check(found and letter in found[0]["attributes"], name)
print('\n'.join(errors) if errors else 'ok')
)PY";

// Compares the regular files of two DFXML documents, ours first, then
// fiwalk's (its own files, $MBR and the like, and the label left out).
// Prints "ok" and the number of files of more than one run.
const char* kCompareDfxml = R"PY(
import sys, xml.etree.ElementTree as ET
NS = '{http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML}'
def files(path):
    found = {}
    for fo in ET.parse(path).getroot().iter(NS + 'fileobject'):
        name = fo.findtext(NS + 'filename')
        if fo.findtext(NS + 'name_type') != 'r' or name.startswith('$') or name.endswith('(Volume Label Entry)'):
            continue
        digests = {d.get('type'): d.text for d in fo.iter(NS + 'hashdigest')}
        found[name] = (fo.findtext(NS + 'filesize'), digests.get('md5'), digests.get('sha1'),
                       fo.findtext(NS + 'mtime'),
                       [(r.get('file_offset'), r.get('img_offset'), r.get('len')) for r in fo.iter(NS + 'byte_run')])
    return found
ours, theirs = files(sys.argv[1]), files(sys.argv[2])
errors = []
if sorted(ours) != sorted(theirs):
    errors.append('names %s against %s' % (sorted(ours), sorted(theirs)))
for name in ours:
    if name not in theirs:
        continue
    mine, fiwalk = list(ours[name]), list(theirs[name])
    # fiwalk gives no digest of an empty file, and no time past 2037 (a
    # 32-bit time); where it gives one, it must be ours.
    if fiwalk[1] is None and fiwalk[2] is None and mine[0] == '0':
        fiwalk[1], fiwalk[2] = mine[1], mine[2]
    if fiwalk[3] is None and mine[3] is not None and mine[3] >= '2038':
        fiwalk[3] = mine[3]
    if mine != fiwalk:
        errors.append('%s: %s against %s' % (name, ours[name], theirs[name]))
print('\n'.join(errors) if errors else 'ok %d' % sum(1 for f in ours.values() if len(f[4]) > 1))
)PY";

// With -c the script sees args as sys.argv[1:]. Only the output comes back, not the exit status,
// which is enough here: both scripts print "ok" in their last statement, so one that stops on an
// exception never prints it and the caller's comparison fails.
std::string python(const char* script, const std::vector<std::string>& args) {
  std::vector<std::string> argv{"python3", "-c", script};
  argv.insert(argv.end(), args.begin(), args.end());
  return runHostTool(argv).output;
}

// Covers the host tools only; the flopex binary is checked in the fixture's SetUp.
bool toolsPresent() {
  return fatToolsAvailable() && !findHostTool("python3").empty() &&
         !findHostTool("fiwalk").empty() && !findHostTool("xmllint").empty();
}

// This has to be a macro: GTEST_SKIP returns from the function it is expanded in, so inside a
// helper it would leave the helper and the test would run on. The text ends without a semicolon
// because the one at the call closes the streamed statement.
#define SKIP_WITHOUT_TOOLS() \
  if (!toolsPresent())       \
  GTEST_SKIP() << "needs mtools, python3, fiwalk and xmllint (tools/install-deps.sh)"

// The schema lies in a directory beside the samples: FLOPEX_SAMPLES of /t/samples gives
// /t/dfxml/dfxml.xsd. The macro must not end in a slash, since parent_path() would then take off
// only the slash.
fs::path schema() { return fs::path(FLOPEX_SAMPLES).parent_path() / "dfxml" / "dfxml.xsd"; }

// The lines of a manifest whose type is file or directory.
std::vector<std::string> entryLines(const std::string& manifest) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < manifest.size()) {
    const size_t end = manifest.find('\n', at);
    // On a last line without a newline, end is npos and the length is huge; substr cuts it down to
    // what is left.
    const std::string line = manifest.substr(at, end - at);
    // rfind with position 0 can match only at the start of the line, so this is a prefix test. It
    // relies on "type" being the first key and on there being no blanks around the colon. The
    // image and result records fail both tests and are dropped.
    if (line.rfind("{\"type\":\"file\"", 0) == 0 || line.rfind("{\"type\":\"directory\"", 0) == 0) {
      lines.push_back(line);
    }
    // Without this, npos + 1 would wrap to 0 and the walk would start over for ever.
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

// Returns the value as raw JSON text, quotes included: "\"full\"", "null", "12" or "[]", and an
// empty string when the key is absent. It takes the first match in the text, so given a whole
// manifest it reads the first record that has the key; callers cut the text with substr to reach a
// later one. Escapes are not decoded, and a string ends at the next quote.
std::string field(const std::string& line, const std::string& name) {
  // The quotes and the colon belong to the key, so "sha256" does not match inside "raw_sha256",
  // and "image" does not match the value in "type":"image", which is followed by a comma.
  const std::string key = "\"" + name + "\":";
  const size_t at = line.find(key);
  if (at == std::string::npos) return "";
  const size_t start = at + key.size();
  // This end holds for bare values such as numbers, true and null; the two lines below replace it
  // for strings and arrays, which may contain commas themselves.
  size_t end = line.find_first_of(",}", start);
  // The search starts after the opening quote, and the + 1 keeps the closing one in the result.
  if (line[start] == '"') end = line.find('"', start + 1) + 1;
  // An array ends at its first "]", so it may hold objects, as byte_runs does, but not another
  // array. With the end found above, [{"file_offset":0,"img_offset":512}] would be cut at its
  // first comma.
  if (line[start] == '[') end = line.find(']', start) + 1;
  return line.substr(start, end - start);
}

// The clusters of a file, by its path on the diskette.
std::vector<uint16_t> fileClusters(const ImageBytes& image, std::string_view path) {
  // The clusters come in the order of the chain, not by number. Call this while the file is live:
  // deleting it frees its FAT entries, and there is then no chain to follow.
  return clusterChain(image, entryFirstCluster(image, entryOffset(image, path)));
}

// BIG.BIN's second cluster moved to the last cluster of the disk: a file
// in two runs, as any FAT reader follows it.
void fragmentBigFile(ImageBytes& image) {
  // Everything below works on the image in memory, so callers fragment the file before they write
  // the image out.
  const FatLayout layout = fatLayout(image);
  const size_t entry = entryOffset(image, "BIG.BIN");
  const std::vector<uint16_t> chain = clusterChain(image, entryFirstCluster(image, entry));
  // An ASSERT returns only from this helper and the calling test carries on, though it is marked
  // as failed. Three clusters are needed so that the moved one has a neighbour on each side.
  ASSERT_GE(chain.size(), 3u);
  const uint16_t moved = chain[1];
  const uint16_t free = layout.lastCluster;
  // The target must be free, or the copy would overwrite another file's data and two chains would
  // share the cluster.
  ASSERT_EQ(fatEntry(image, free), 0);
  std::copy_n(image.begin() + layout.clusterOffset(moved), layout.clusterBytes,
              image.begin() + layout.clusterOffset(free));
  // The new cluster is linked in where the old one stood. With a chain 10, 11, 12, 13 and a last
  // cluster of 2848, the file now reads 10, 2848, 12, 13: same bytes, same length, but its runs
  // part on both sides of the moved cluster.
  setFatEntry(image, chain[0], free);
  setFatEntry(image, free, chain[2]);
  // Zero marks the old cluster free; left as it was, it would be a used cluster that no file
  // reaches.
  setFatEntry(image, moved, 0);
}

// Fixture shared by the manifest tests. googletest builds a new object for each test, so each gets
// a TempDir of its own, and tests with several cases make subdirectories in it to keep the runs
// apart.
class ManifestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running at all, so the bodies need not check for
    // the binary again.
    if (!flopexBinaryExists()) GTEST_SKIP() << "flopex binary not built";
  }
  TempDir dir;
};

// The same checks run twice, once for an expansion and once for a catalogue. mcopy's extraction is
// the reference for names, sizes, times and contents, and the script rebuilds each file from its
// byte_runs in the raw image to prove the offsets.
TEST_F(ManifestTest, JsonRecordsAgreeWithHashlibMcopyAndTheRawImage) {
  SKIP_WITHOUT_TOOLS();
  for (const bool catalogue : {false, true}) {
    SCOPED_TRACE(catalogue ? "/I /J" : "/J");
    const fs::path work = dir.path() / (catalogue ? "catalogue" : "expansion");
    fs::create_directories(work);
    ImageBytes raw = buildFatImage(standardLayout(1440), work);
    // This comes before both the write and mcopy's extraction, so that the reference and flopex
    // follow the same chain. Without a split file, the check of byte_runs would say little about
    // joining and parting runs.
    fragmentBigFile(raw);
    writeFile(work / "DISK.IMA", raw);
    extractWithMcopy(work / "DISK.IMA", work / "REF");
    const RunResult run = runFlopex(catalogue ? std::vector<std::string>{"DISK.IMA", "/I", "/J"}
                                              : std::vector<std::string>{"DISK.IMA", "OUT", "/J"},
                                    work);
    EXPECT_EQ(run.exitCode, 0) << run.errorOutput;
    // Standard output alone is saved: messages go to standard error in this mode, and a single one
    // mixed in would break the script's line-by-line parsing.
    writeFile(work / "M.JSONL", Bytes(run.output.begin(), run.output.end()));
    // The manifest lies in the directory flopex ran in because the script resolves each relative
    // "written" path against the manifest's own directory. The "-" given for a catalogue makes it
    // demand that "written" is null instead.
    EXPECT_EQ(python(kCheckJson, {(work / "M.JSONL").string(), (work / "DISK.IMA").string(),
                                  (work / "REF").string(),
                                  catalogue ? "-" : (work / "OUT").string(), "TESTDISK"}),
              "ok\n");
  }
}

TEST_F(ManifestTest, DfxmlIsValidAndItsFilesAreThoseFiwalkFinds) {
  SKIP_WITHOUT_TOOLS();
  for (const int kilobytes : {360, 720, 1200, 1440, 2880}) {
    SCOPED_TRACE(kilobytes);
    const fs::path work = dir.path() / std::to_string(kilobytes);
    fs::create_directories(work);
    ImageBytes raw = buildFatImage(standardLayout(kilobytes), work);
    // The split file is what the "ok 1" below counts: exactly one file on the disk has more than
    // one run, so a document that joined the runs wrongly on both sides could not pass as "ok 0".
    fragmentBigFile(raw);
    writeFile(work / "DISK.IMA", raw);
    const RunResult run = runFlopex({"DISK.IMA", "/I", "/X"}, work, kUtc);
    EXPECT_EQ(run.exitCode, 0) << run.errorOutput;
    writeFile(work / "OURS.XML", Bytes(run.output.begin(), run.output.end()));
    // xmllint exits with a status other than 0 when the document breaks the schema, so the status
    // is the whole verdict and the output only explains it.
    const RunResult valid = runHostTool(
        {"xmllint", "--noout", "--schema", schema().string(), (work / "OURS.XML").string()});
    EXPECT_EQ(valid.exitCode, 0) << valid.output;
    const RunResult fiwalk = runHostTool(
        {"fiwalk", "-X", (work / "FIWALK.XML").string(), (work / "DISK.IMA").string()}, {"TZ=UTC"});
    // An ASSERT, since without fiwalk's document there is nothing to compare with.
    ASSERT_EQ(fiwalk.exitCode, 0) << fiwalk.output;
    // BIG.BIN lies in two runs.
    EXPECT_EQ(python(kCompareDfxml, {(work / "OURS.XML").string(), (work / "FIWALK.XML").string()}),
              "ok 1\n");
  }
}

// The plain image sets the expected records, and each container must give the same lines to the
// letter. That includes byte_runs, whose offsets therefore count in the raw disk and not in the
// container file. Image records are not compared whole because they also describe the container's
// own size, digest and format; of these only raw_sha256 must agree.
TEST_F(ManifestTest, EveryContainerOfTheSameDiskGivesTheSameRecords) {
  SKIP_WITHOUT_TOOLS();
  const ImageBytes raw = buildFatImage(standardLayout(1440), dir.path());
  writeFile(dir.path() / "DISK.IMA", raw);
  // sha256sum prints 64 hex digits before the file name. The quotes are added because field()
  // returns strings with theirs.
  const std::string rawSha256 =
      "\"" + runHostTool({"sha256sum", (dir.path() / "DISK.IMA").string()}).output.substr(0, 64) +
      "\"";
  const RunResult plain = runFlopex({"DISK.IMA", "/I", "/J"}, dir.path());
  const std::vector<std::string> expected = entryLines(plain.output);
  // Two empty lists would compare as equal, so the baseline must hold entries before it is used.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(field(plain.output, "raw_sha256"), rawSha256);
  for (const Container& container : everyContainer()) {
    // The only disk here is the 1440 KB one, so the containers marked wideOnly are passed over.
    if (container.wideOnly) continue;
    SCOPED_TRACE(container.label);
    const fs::path work = dir.path() / "containers";
    fs::remove_all(work);
    fs::create_directories(work);
    writeFile(work / "DISK.IMG", container.write(raw));
    std::vector<std::string> args{"DISK.IMG", "/I", "/J"};
    // Some containers are read only with options of their own, which travel with the entry in the
    // table.
    args.insert(args.end(), container.options.begin(), container.options.end());
    const RunResult run = runFlopex(args, work);
    EXPECT_EQ(run.exitCode, 0) << run.errorOutput;
    EXPECT_EQ(field(run.output, "raw_sha256"), rawSha256);
    EXPECT_EQ(entryLines(run.output), expected);
  }
}

// Each case runs twice, first without a manifest and then with one, in directories that hold the
// same single image. What the first run prints to standard output must be, byte for byte, what the
// second prints to standard error, so a message that is lost, added or changed shows up.
TEST_F(ManifestTest, CatalogueWritesNothingAndMessagesGoToStandardError) {
  SKIP_WITHOUT_TOOLS();
  const ImageBytes raw = buildFatImage(standardLayout(720), dir.path());
  struct Case {
    std::vector<std::string> options;
    const char* manifestStart;
  };
  const Case cases[] = {
      {{"/J"}, "{\"type\":\"image\","},
      {{"/X"}, "<?xml version='1.0' encoding='UTF-8'?>\n"},
      {{"/J", "/X"}, "<?xml version='1.0' encoding='UTF-8'?>\n"},  // /X wins
      {{"-x", "-j"}, "<?xml version='1.0' encoding='UTF-8'?>\n"},
  };
  for (const bool catalogue : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.options.front() + (catalogue ? " /I" : " expanding"));
      // The same run without a manifest, in a directory of its own: its
      // standard output is what the manifest's run writes to standard error.
      std::string messages;
      // The order matters: the run without a manifest fills messages, which the second pass
      // compares with.
      for (const bool manifest : {false, true}) {
        const fs::path work = dir.path() / (manifest ? "with" : "without");
        // A fresh directory for each run; an OUT left by an earlier case could change the
        // messages, and the list of names below would no longer show what this run wrote.
        fs::remove_all(work);
        fs::create_directories(work);
        writeFile(work / "DISK.IMA", raw);
        std::vector<std::string> args{"DISK.IMA"};
        args.push_back(catalogue ? "/I" : "OUT");
        if (manifest) args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult run = runFlopex(args, work);
        EXPECT_EQ(run.exitCode, 0);
        if (!manifest) {
          messages = run.output;
          continue;
        }
        EXPECT_EQ(run.errorOutput, messages);
        // Only the start is compared, which is enough to tell the format and to show that no
        // message came before the manifest.
        EXPECT_EQ(run.output.substr(0, std::string(c.manifestStart).size()), c.manifestStart);
        EXPECT_EQ(run.output.find("Image file:"), std::string::npos);
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(work))
          names.push_back(entry.path().filename());
        // Expanding creates OUT as well, so only the catalogue must leave the image alone in its
        // directory.
        if (catalogue) {
          EXPECT_EQ(names, std::vector<std::string>{"DISK.IMA"});
        }
      }
    }
  }
}

TEST_F(ManifestTest, ImagesOfAPatternInOneManifestEachWithItsResult) {
  SKIP_WITHOUT_TOOLS();
  writeFile(dir.path() / "A.IMA", buildFatImage(standardLayout(360), dir.path()));
  writeFile(dir.path() / "B.IMA", buildFatImage(standardLayout(1440), dir.path()));
  // The name matches the pattern, so flopex does meet this file; it must neither add a record nor
  // change the exit status of 0.
  writeFile(dir.path() / "NOTE.IMA", Bytes(100, 'x'));  // no image: no record
  const RunResult json = runFlopex({"*.IMA", "/I", "/J"}, dir.path());
  EXPECT_EQ(json.exitCode, 0);
  std::vector<std::string> kinds;
  // Steps from record to record. After the last newline, at equals the size and the loop ends,
  // which relies on every record ending in a newline.
  for (size_t at = 0; at < json.output.size(); at = json.output.find('\n', at) + 1) {
    const std::string type = field(json.output.substr(at), "type");
    // Type and image name are joined with their quotes, so the first record gives "image""A.IMA".
    // File and directory records are left out, as only the frame around each image matters here.
    if (type != "\"file\"" && type != "\"directory\"")
      kinds.push_back(type + field(json.output.substr(at), "image"));
  }
  // Each result must come before the next image's record: the two images may not be interleaved,
  // and NOTE.IMA appears nowhere.
  EXPECT_EQ(kinds, (std::vector<std::string>{"\"image\"\"A.IMA\"", "\"result\"\"A.IMA\"",
                                             "\"image\"\"B.IMA\"", "\"result\"\"B.IMA\""}));
  const RunResult xml = runFlopex({"*.IMA", "/I", "/X"}, dir.path());
  writeFile(dir.path() / "ALL.XML", Bytes(xml.output.begin(), xml.output.end()));
  const RunResult valid = runHostTool(
      {"xmllint", "--noout", "--schema", schema().string(), (dir.path() / "ALL.XML").string()});
  EXPECT_EQ(valid.exitCode, 0) << valid.output;
  // The whole pattern gives one XML document, which names both images next to each other.
  EXPECT_NE(
      xml.output.find(
          "<image_filename>A.IMA</image_filename>\n    <image_filename>B.IMA</image_filename>"),
      std::string::npos);
}

TEST_F(ManifestTest, NamesOfAnyBytesAreValidJsonAndXml) {
  SKIP_WITHOUT_TOOLS();
  // The 11 bytes set below are the raw 8.3 field: eight for the name and three for the extension,
  // padded with blanks and without a dot.
  ImageBytes raw = buildFatImage(standardLayout(1440), dir.path());
  // 82h is "é" in code page 437, 01h a control byte (a smiling face on a
  // DOS screen), 26h "&".
  setEntryName(raw, entryOffset(raw, "A.B"), std::string("\x82\x01&     B  ", 11));
  writeFile(dir.path() / "DISK.IMA", raw);
  const RunResult json = runFlopex({"DISK.IMA", "/I", "/J"}, dir.path());
  EXPECT_NE(
      json.output.find("\"path\":\"\xC3\xA9\\u0001&.B\",\"short_name\":\"\xC3\xA9\\u0001&.B\","
                       "\"short_name_bytes\":\"8201262020202020422020\""),
      std::string::npos)
      << json.output;
  const RunResult xml = runFlopex({"DISK.IMA", "/I", "/X"}, dir.path());
  // XML 1.0 has no way to hold the character 01h, not even as a reference, so the name shows the
  // smiling face U+263A (E2 98 BA) in its place, and "&" becomes an entity.
  EXPECT_NE(xml.output.find("<filename>\xC3\xA9\xE2\x98\xBA&amp;.B</filename>"), std::string::npos);
  writeFile(dir.path() / "ALL.XML", Bytes(xml.output.begin(), xml.output.end()));
  EXPECT_EQ(runHostTool({"xmllint", "--noout", "--schema", schema().string(),
                         (dir.path() / "ALL.XML").string()})
                .exitCode,
            0);
}

TEST_F(ManifestTest, ACutImageNamesTheDamagedSectorsOfTheFileItCuts) {
  SKIP_WITHOUT_TOOLS();
  const ImageBytes whole = buildFatImage(standardLayout(1440), dir.path());
  const FatLayout layout = fatLayout(whole);
  const std::vector<uint16_t> chain = fileClusters(whole, "BIG.BIN");
  // Four clusters leave two before the cut and at least two behind it, so the file is damaged but
  // not lost whole.
  ASSERT_GE(chain.size(), 4u);
  // Cut where BIG.BIN's third cluster begins.
  const uint32_t cut = layout.clusterOffset(chain[2]);
  const ImageBytes raw(whole.begin(), whole.begin() + cut);
  writeFile(dir.path() / "DISK.IMA", raw);
  // The sectors of a chain that the cut leaves out.
  const auto cutSectors = [&](const std::vector<uint16_t>& clusters) {
    std::string list = "[";
    for (const uint16_t cluster : clusters) {
      for (uint32_t k = 0; k < layout.sectorsPerCluster; ++k) {
        // Sector numbers count from the start of the disk. A cluster at byte 16896 with 512-byte
        // sectors begins at sector 33, and k adds the further sectors of the cluster.
        const uint32_t sector = layout.clusterOffset(cluster) / layout.bytesPerSector + k;
        // A sector that starts before the cut is still in the image and is not listed.
        if (sector * layout.bytesPerSector < cut) continue;
        list += (list.size() > 1 ? "," : "") + std::to_string(sector);
      }
    }
    return list + "]";
  };
  // The plain image /R /G writes: the cut sectors as F6h.
  ImageBytes plain = raw;
  // Brings the image back to its full length; raw_sha256 with /G is the digest of these bytes, not
  // of the shorter file on disk.
  plain.resize(whole.size(), 0xF6);
  writeFile(dir.path() / "PLAIN.IMA", plain);
  const std::string plainSha256 =
      "\"" + runHostTool({"sha256sum", (dir.path() / "PLAIN.IMA").string()}).output.substr(0, 64) +
      "\"";

  // With /G every file is read: BIG.BIN names every sector it lost.
  const RunResult read = runFlopex({"DISK.IMA", "/I", "/J", "/G"}, dir.path());
  EXPECT_EQ(field(read.output, "raw_sha256"), plainSha256);
  // The search for "damaged" starts at BIG.BIN's path because field() takes the first match, and
  // that key follows the path within a record.
  const size_t big = read.output.find("\"path\":\"BIG.BIN\"");
  ASSERT_NE(big, std::string::npos) << read.output;
  EXPECT_EQ(field(read.output.substr(big), "damaged"), cutSectors(chain));
  const std::string readResult = read.output.substr(read.output.find("{\"type\":\"result\""));
  EXPECT_EQ(field(readResult, "result"), "\"Expand image file success.\"");
  // With /G the result is still a success, so the count is what tells a reader that something was
  // lost.
  EXPECT_NE(field(readResult, "damaged"), "0");

  // Without, the first file that meets the cut ends the walk, naming the
  // sectors of the cluster that could not be read; no plain image is whole.
  const RunResult stopped = runFlopex({"DISK.IMA", "/I", "/J"}, dir.path());
  EXPECT_EQ(stopped.exitCode, 2);
  EXPECT_EQ(field(stopped.output, "raw_sha256"), "null");
  const std::vector<std::string> entries = entryLines(stopped.output);
  ASSERT_FALSE(entries.empty());
  const std::string last = entries.back();
  const std::string path = field(last, "path");
  // field() returned the path with its quotes; they are taken off before the entry is looked up in
  // the uncut image.
  const uint16_t first =
      entryFirstCluster(whole, entryOffset(whole, path.substr(1, path.size() - 2)));
  // The expected list below is built from the first cluster alone, which is right only when the
  // entry already starts at or past the cut.
  ASSERT_GE(layout.clusterOffset(first), cut) << last;
  EXPECT_EQ(field(last, "damaged"), cutSectors({first}));
  const std::string result = stopped.output.substr(stopped.output.find("{\"type\":\"result\""));
  EXPECT_EQ(field(result, "result"), "\"Image file bad.\"");
}

// The digest a host tool (md5sum, sha1sum, sha256sum) gives of the bytes,
// quoted as the manifest writes it.
std::string toolDigest(const std::string& tool, const std::string& bytes, const fs::path& work) {
  // One file per tool, overwritten by the next call with the same tool.
  const fs::path file = work / ("digest-of-" + tool);
  writeFile(file, Bytes(bytes.begin(), bytes.end()));
  const std::string output = runHostTool({tool, file.string()}).output;
  // Cutting at the first blank serves all three tools, whose digests differ in length: 32, 40 and
  // 64 hex digits.
  return "\"" + output.substr(0, output.find(' ')) + "\"";
}

// The entry line of the manifest whose path is `path`; empty when none.
std::string entryLine(const std::string& manifest, const std::string& path) {
  for (const std::string& line : entryLines(manifest)) {
    // The path is compared as the manifest writes it, so a name that JSON escapes would have to be
    // passed in its escaped form.
    if (field(line, "path") == "\"" + path + "\"") return line;
  }
  return "";
}

// Files mdel deleted, one whose clusters are all still free, one whose
// third cluster a later write took, one taken from its first: each gets its
// record, marked deleted, with what came back of it.
TEST_F(ManifestTest, DeletedEntriesTakenWithUGetTheirRecords) {
  SKIP_WITHOUT_TOOLS();
  const fs::path work = dir.path();
  // With 512-byte clusters, 700 bytes take two clusters and 2500 take five; the ASSERTs on the
  // chains below hold the test to that.
  const std::string whole = bytePattern(700, 1);
  const std::string part = bytePattern(2500, 4);
  const std::string over = bytePattern(600, 3);
  const time_t when = localTime(2003, 3, 3, 3, 3, 6);
  writeHostTree({{"keep", "keep me\r\n", when},
                 {"whole", whole, when},
                 {"part", part, when},
                 {"over", over, when}},
                work / "SRC");
  std::vector<std::vector<std::string>> commands;
  for (const auto& [host, diskette] :
       std::vector<std::pair<std::string, std::string>>{{"keep", "KEEP.TXT"},
                                                        {"whole", "WHOLE.TXT"},
                                                        {"part", "PART.BIN"},
                                                        {"over", "OVER.TXT"}}) {
    // The files are copied one after another onto an empty diskette, which is why their clusters
    // lie in a row; -m keeps the host's modification time.
    commands.push_back({"mcopy", "-m", (work / "SRC" / host).string(), "::" + diskette});
  }
  ASSERT_TRUE(buildDisketteWithTools(work, commands));
  const fs::path image = work / "DISK.IMG";
  // Chains and first clusters are read now, because mdel frees the FAT entries and the chains
  // cannot be followed afterwards.
  ImageBytes bytes = readFile(image);
  const FatLayout layout = fatLayout(bytes);
  const std::vector<uint16_t> wholeChain = fileClusters(bytes, "WHOLE.TXT");
  const std::vector<uint16_t> partChain = fileClusters(bytes, "PART.BIN");
  const uint16_t overFirst = entryFirstCluster(bytes, entryOffset(bytes, "OVER.TXT"));
  ASSERT_EQ(wholeChain.size(), 2u);
  ASSERT_EQ(partChain.size(), 5u);
  ASSERT_EQ(wholeChain[1], wholeChain[0] + 1) << "a fresh diskette gives clusters in a row";
  ASSERT_EQ(partChain[1], partChain[0] + 1);
  ASSERT_EQ(runHostTool({"mdel", "-i", image.string(), "::WHOLE.TXT", "::PART.BIN", "::OVER.TXT"},
                        longNameToolEnvironment())
                .exitCode,
            0);
  // mdel changed the image on disk, so it is read again; editing the older copy and writing it
  // back would undo the deletion.
  bytes = readFile(image);
  // Any value other than 0 makes a cluster look taken, and FFFh is an end-of-chain mark in FAT12.
  // PART.BIN keeps its first two clusters, so 2 x 512 = 1024 of its 2500 bytes can come back;
  // OVER.TXT loses its first cluster and with it everything.
  setFatEntry(bytes, partChain[2], 0xFFF);
  setFatEntry(bytes, overFirst, 0xFFF);
  writeFile(image, bytes);
  // One run from the file's first cluster: its clusters lie in a row.
  const auto oneRun = [&](uint16_t first, size_t length) {
    return R"([{"file_offset":0,"img_offset":)" + std::to_string(layout.clusterOffset(first)) +
           R"(,"len":)" + std::to_string(length) + "}]";
  };

  for (const bool catalogue : {false, true}) {
    SCOPED_TRACE(catalogue ? "/I /J /U" : "/J /U");
    const RunResult json =
        runFlopex({"DISK.IMG", catalogue ? "/I" : "OUT", "/J", "/U"}, work, kUtc);
    EXPECT_EQ(json.exitCode, 0) << json.errorOutput;
    const std::string keep = entryLine(json.output, "KEEP.TXT");
    EXPECT_EQ(field(keep, "deleted"), "false") << keep;
    // A live file has no "recovered" key at all, rather than one set to null.
    EXPECT_EQ(keep.find("\"recovered\""), std::string::npos) << keep;
    struct Expected {
      std::string path;
      std::string recovered;
      std::string bytes;  // written; none for an entry that was not
      std::string runs;
    };
    // Deleting a FAT file overwrites the first byte of its name, so the records show "_" there.
    // The three cases are a full recovery of 700 bytes, a part of 1024 bytes and none, whose runs
    // are empty.
    for (const Expected& e :
         {Expected{"_HOLE.TXT", "\"full\"", whole, oneRun(wholeChain[0], 700)},
          Expected{"_ART.BIN", "\"part\"", part.substr(0, 1024), oneRun(partChain[0], 1024)},
          Expected{"_VER.TXT", "\"none\"", "", "[]"}}) {
      SCOPED_TRACE(e.path);
      const std::string line = entryLine(json.output, e.path);
      ASSERT_FALSE(line.empty()) << json.output;
      EXPECT_EQ(field(line, "deleted"), "true");
      EXPECT_EQ(field(line, "recovered"), e.recovered);
      EXPECT_EQ(field(line, "byte_runs"), e.runs);
      // Bytes that did not come back are told by "recovered" alone; no sector counts as damaged,
      // and the exit status above stays 0.
      EXPECT_EQ(field(line, "damaged"), "[]");
      // An entry with nothing recovered has null digests, not the digests of an empty file.
      const bool written = e.recovered != "\"none\"";
      EXPECT_EQ(field(line, "md5"), written ? toolDigest("md5sum", e.bytes, work) : "null");
      EXPECT_EQ(field(line, "sha1"), written ? toolDigest("sha1sum", e.bytes, work) : "null");
      EXPECT_EQ(field(line, "sha256"), written ? toolDigest("sha256sum", e.bytes, work) : "null");
      // A catalogue still gives digests of what could be recovered, but writes no file, so
      // "written" is null there.
      EXPECT_EQ(field(line, "written") != "null", written && !catalogue);
      if (written && !catalogue) {
        EXPECT_EQ(readFile(work / "OUT" / e.path), Bytes(e.bytes.begin(), e.bytes.end()));
      }
    }
    // Clears the expansion before the catalogue pass; removing a directory that is not there does
    // no harm.
    fs::remove_all(work / "OUT");
  }

  // DFXML: valid, the deleted files unallocated, the live one allocated.
  const RunResult xml = runFlopex({"DISK.IMG", "/I", "/X", "/U"}, work, kUtc);
  EXPECT_EQ(xml.exitCode, 0) << xml.errorOutput;
  writeFile(work / "OURS.XML", Bytes(xml.output.begin(), xml.output.end()));
  const RunResult valid = runHostTool(
      {"xmllint", "--noout", "--schema", schema().string(), (work / "OURS.XML").string()});
  EXPECT_EQ(valid.exitCode, 0) << valid.output;
  for (const auto& [name, alloc] : std::vector<std::pair<std::string, std::string>>{
           {"KEEP.TXT", "1"}, {"_HOLE.TXT", "0"}, {"_ART.BIN", "0"}, {"_VER.TXT", "0"}}) {
    const size_t at = xml.output.find("<filename>" + name + "</filename>");
    ASSERT_NE(at, std::string::npos) << name << "\n" << xml.output;
    // Cuts the text from this filename to the end of its own fileobject, so an alloc element of
    // the next file cannot satisfy the check.
    const std::string object = xml.output.substr(at, xml.output.find("</fileobject>", at) - at);
    EXPECT_NE(object.find("<alloc>" + alloc + "</alloc>"), std::string::npos) << object;
  }
}

// A TeleDisk or ImageDisk image whose record of one sector of BIG.BIN says
// the sector was read with an error: the sector is named in BIG.BIN's
// record, and the result counts the one damaged file its damage line names.
TEST_F(ManifestTest, ASectorReadWithAnErrorInAContainerIsNamedInItsFilesRecord) {
  SKIP_WITHOUT_TOOLS();
  const ImageBytes raw = buildFatImage(standardLayout(1440), dir.path());
  const FatLayout layout = fatLayout(raw);
  const std::vector<uint16_t> chain = fileClusters(raw, "BIG.BIN");
  ASSERT_GE(chain.size(), 2u);
  // The first sector of the second cluster, counted from the start of the disk.
  const uint32_t damaged = layout.clusterOffset(chain[1]) / layout.bytesPerSector;
  constexpr uint32_t kPerTrack = 18;
  constexpr uint32_t kHeads = 2;
  // The track and record of that sector.
  const auto markedTracks = [&](bool teleDisk) {
    TrackSplit split;
    split.sectorsPerTrack = static_cast<int>(kPerTrack);
    split.heads = static_cast<int>(kHeads);
    std::vector<ContainerTrack> tracks = splitIntoTracks(raw, split);
    // Tracks are listed head by head within each cylinder. Sector 34, for example, lies in track
    // 34 / 18 = 1, on cylinder 34 / 36 = 0, as record 34 % 18 = 16 with sector number 17. The two
    // EXPECTs confirm that splitIntoTracks keeps this order; otherwise the mark would land on
    // another file's sector.
    ContainerTrack& track = tracks.at(damaged / kPerTrack);
    EXPECT_EQ(track.cylinder, damaged / (kPerTrack * kHeads));
    ContainerSector& sector = track.sectors.at(damaged % kPerTrack);
    EXPECT_EQ(sector.sector, damaged % kPerTrack + 1);
    // Each format has its own way to record a read error, so only the field that its writer uses
    // is set. The sector's data stays as it was.
    if (teleDisk) {
      sector.teleDiskFlags = 0x02;  // CRC error
    } else {
      sector.recordType = 5;  // data with an error
    }
    return tracks;
  };
  struct Case {
    const char* name;
    ImageBytes bytes;
  };
  TeleDiskRecipe teleDisk;
  teleDisk.tracks = markedTracks(true);
  ImageDiskRecipe imageDisk;
  imageDisk.tracks = markedTracks(false);
  for (const Case& c :
       {Case{"DISK.TD0", writeTeleDisk(teleDisk)}, Case{"DISK.IMD", writeImageDisk(imageDisk)}}) {
    SCOPED_TRACE(c.name);
    writeFile(dir.path() / c.name, c.bytes);
    const RunResult run = runFlopex({c.name, "OUT", "/J", "/G", "/O"}, dir.path(), kUtc);
    // Damage makes the status 2, and its one line goes to standard error.
    EXPECT_EQ(run.exitCode, 2) << run.errorOutput;
    EXPECT_NE(run.errorOutput.find("  Damaged sectors in BIG.BIN\n"), std::string::npos)
        << run.errorOutput;
    // Guards the loop below, which would also pass if BIG.BIN had no record at all.
    EXPECT_NE(entryLine(run.output, "BIG.BIN"), "") << run.output;
    for (const std::string& line : entryLines(run.output)) {
      const bool big = field(line, "path") == "\"BIG.BIN\"";
      // The sector must be named in BIG.BIN's record and in no other.
      EXPECT_EQ(field(line, "damaged"), big ? "[" + std::to_string(damaged) + "]" : "[]") << line;
    }
    // An ASSERT, because substr throws when find gives npos.
    ASSERT_NE(run.output.find("{\"type\":\"result\""), std::string::npos) << run.output;
    const std::string result = run.output.substr(run.output.find("{\"type\":\"result\""));
    EXPECT_EQ(field(result, "damaged"), "1") << result;
  }
}

// A chain that loops is damage with no unsound sector: the result counts
// it as its damage line names it.
TEST_F(ManifestTest, TheResultCountsABrokenChainAsItsDamageLineDoes) {
  SKIP_WITHOUT_TOOLS();
  ImageBytes raw = buildFatImage(standardLayout(1440), dir.path());
  const std::vector<uint16_t> chain = fileClusters(raw, "BIG.BIN");
  ASSERT_GE(chain.size(), 3u);
  // The second cluster now points back to the first, so the chain runs a, b, a, b and never
  // reaches the third cluster the file still needs.
  setFatEntry(raw, chain[1], chain[0]);
  writeFile(dir.path() / "DISK.IMA", raw);
  const RunResult run = runFlopex({"DISK.IMA", "OUT", "/J", "/G"}, dir.path(), kUtc);
  EXPECT_EQ(run.exitCode, 2) << run.errorOutput;
  EXPECT_NE(run.errorOutput.find("  Broken cluster chain in BIG.BIN\n"), std::string::npos)
      << run.errorOutput;
  // A missing record would give an empty string and not "[]", so this also proves that BIG.BIN has
  // one.
  EXPECT_EQ(field(entryLine(run.output, "BIG.BIN"), "damaged"), "[]");
  ASSERT_NE(run.output.find("{\"type\":\"result\""), std::string::npos) << run.output;
  const std::string result = run.output.substr(run.output.find("{\"type\":\"result\""));
  // The result counts damaged files, not sectors, so it is 1 although the list above is empty.
  EXPECT_EQ(field(result, "damaged"), "1") << result;
}

}  // namespace
}  // namespace flopex::testing
