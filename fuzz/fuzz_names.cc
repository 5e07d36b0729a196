// The 11-byte name field of a directory entry on its way to a host name:
// the entry's DOS name (05h restored to E5h, as the walk does), trimmed,
// mapped in every code page and host charset, and created in a held
// directory. Whatever the platform creates must be one safe component, and
// whatever is not one must be refused without anything being made. No byte
// of the field makes it pass for host text.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/byte_view.h"
#include "core/directory_entry.h"
#include "fuzz/fuzz_support.h"
#include "dos/charset.h"
#include "dos/dos_names.h"
#include "dos/long_name_text.h"
#include "platform/target_name.h"

namespace {

using namespace flopex;

constexpr size_t kNameFieldBytes = 11;

std::string trimBlanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

// The 8.3 rule written out: the trimmed name field, and a dot and the
// trimmed extension field when that is not empty.
std::string expectedTrim(const DirectoryEntry& entry) {
  const std::string base = trimBlanks(entry.nameField());
  const std::string extension = trimBlanks(entry.extensionField());
  return extension.empty() ? base : base + "." + extension;
}

bool holdsSeparatorOrNul(std::string_view text) {
  return text.find_first_of(std::string_view("/:\0", 3)) != std::string_view::npos;
}

void checkCreate(const std::string& dosName, CodePage page, HostCharset charset,
                 const std::string& trimmed) {
  const std::string host = dosToHost(trimmed, page, charset);
  const TargetName name(dosName, page);
  const bool safe = isSafeComponent(host, hostNamePage(name, charset));
  if (charset == HostCharset::Raw) fuzz::require(host == trimmed, "Raw changed a name");
  // No code page maps '/', ':' or NUL away: a name that holds one is unsafe.
  if (holdsSeparatorOrNul(trimmed)) fuzz::require(!safe, "a name with / : or NUL is safe");
  if (trimmed.empty() || trimmed == "." || trimmed == "..") fuzz::require(!safe, "an empty or dot name is safe");

  MemoryHost dos;
  dos.setHostCharset(charset);
  dos.addDirectory("C:\\OUT");
  const Opened directory = dos.openDirectory("C:\\OUT");
  fuzz::require(directory.ok(), "target cannot be held");
  const Opened file = dos.createFile(directory.handle, name);
  if (!safe) {
    fuzz::require(!file.ok(), "an unsafe name was created");
    fuzz::require(dos.created().empty(), "something was made for an unsafe name");
    fuzz::require(!dos.makeDirectory(directory.handle, name).ok(), "an unsafe directory was made");
    fuzz::require(!dos.entryExists(directory.handle, name), "an unsafe name exists");
    fuzz::require(dos.root().children.at("OUT")->children.empty(), "the target gained an entry");
    return;
  }
  fuzz::require(file.ok(), "a safe name was refused");
  fuzz::require(dos.created().size() == 1, "one create, one record");
  const auto& made = dos.created().front().components;
  fuzz::require(made.size() == 2 && made[0] == "OUT" && made[1] == host,
                "the file is not the one component in the target");
  fuzz::require(isSafeComponent(made[1], hostNamePage(name, charset)), "the made name is unsafe");
  dos.close(file.handle);
  fuzz::require(dos.entryExists(directory.handle, name), "the made file cannot be found again");
  fuzz::require(!dos.makeDirectory(directory.handle, name).ok(), "a directory over a file");
  // The same name again resolves to the same entry.
  const Opened again = dos.createFile(directory.handle, name);
  fuzz::require(again.ok(), "the made file cannot be made again");
  dos.close(again.handle);
  fuzz::require(dos.root().children.at("OUT")->children.size() == 1, "a second entry appeared");
  dos.closeDirectory(directory.handle);
  fuzz::require(dos.openHandles() == 0 && dos.handleMisuses() == 0, "handles out of step");
}

// The same bytes given as host text: taken as they stand, untrimmed, and
// held to the same safety rule.
void checkHostText(const std::string& text) {
  MemoryHost dos;
  dos.addDirectory("C:\\OUT");
  const Opened directory = dos.openDirectory("C:\\OUT");
  fuzz::require(directory.ok(), "target cannot be held");
  const Opened file = dos.createFile(directory.handle, TargetName::hostText(text));
  fuzz::require(file.ok() == isSafeComponent(text), "host text was not held to the safety rule");
  if (!file.ok()) {
    fuzz::require(dos.created().empty(), "something was made for unsafe host text");
    return;
  }
  const auto& made = dos.created().front().components;
  fuzz::require(made.size() == 2 && made[1] == text, "host text was changed on its way");
  dos.close(file.handle);
  dos.closeDirectory(directory.handle);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kNameFieldBytes) return 0;
  std::array<uint8_t, kDirectoryEntryBytes> table{};
  std::copy(data, data + kNameFieldBytes, table.begin());
  // The rest of the entry, when the input has it, changes nothing of the name.
  for (size_t i = kNameFieldBytes; i < std::min(size, table.size()); ++i) table[i] = data[i];
  DirectoryEntry entry = DirectoryEntry::at(ByteView(table), 0);
  entry.restoreE5();
  const std::string dosName = entry.dosName();
  fuzz::require(dosName.size() == 12 && dosName[8] == '.', "a DOS name is its two fields and a dot");
  const std::string trimmed = trimmedDosName(dosName);
  fuzz::require(trimmed == expectedTrim(entry), "trimming differs from the 8.3 rule");
  fuzz::require(trimmed.size() <= 12, "a trimmed name grew");
  for (const CodePage page : knownCodePages()) {
    for (const HostCharset charset : {HostCharset::Raw, HostCharset::Utf8, HostCharset::Gbk, HostCharset::Gb18030}) {
      checkCreate(dosName, page, charset, trimmed);
    }
  }
  checkHostText(dosName);
  checkHostText(trimmed);
  return 0;
}
