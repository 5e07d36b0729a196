/*
 * Keeps a DOS drive C: as a tree of entries in memory and answers host calls for files,
 * directories, paths and the console from it. Setup calls build the tree; paths are split and
 * walked from the root or the current directory, and calls on open things go through handles that
 * map to entries. Each entry is owned by its parent's children, while handles and the current
 * directory hold plain pointers, so an entry must outlive the handles used on it. Output goes
 * through a held directory: a temporary file is made there, written, then committed under the
 * final name or discarded. A handle missing from the table a call needs is counted in misuses_,
 * and freeBytes_ follows what is written, replaced and dropped.
 */
#include "tests/fakes/memory_host.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <stdexcept>

#include "dos/dos_attributes.h"
#include "dos/dos_names.h"
#include "dos/long_name_text.h"

namespace flopex {

namespace {

// Appends to captured output no more than its first limit bytes.
void appendKept(std::string& kept, std::string_view bytes, size_t limit) {
  // The size test comes first because limit - kept.size() is unsigned and would wrap once kept is
  // longer than limit. With limit 8 and 6 bytes kept, a 5-byte piece adds only its first 2.
  if (kept.size() < limit) kept.append(bytes.substr(0, limit - kept.size()));
}

// The child of exactly that name, else the lowest one equal ignoring case.
MemoryEntry* findChild(const MemoryEntry& directory, const std::string& name) {
  // The exact match must be tried first: with both "README" and "readme" present, byFoldedName
  // points to "README" alone, and "readme" could not be reached otherwise.
  const auto exact = directory.children.find(name);
  if (exact != directory.children.end()) return exact->second.get();
  const auto folded = directory.byFoldedName.find(upperAscii(name));
  if (folded == directory.byFoldedName.end()) return nullptr;
  return directory.children.at(folded->second).get();
}

// Walks parts[0, count) from start; nullptr when a component is missing or
// is not a directory where one is needed.
MemoryEntry* walk(MemoryEntry* start, const std::vector<std::string>& parts, size_t count,
                  DosError& error) {
  MemoryEntry* here = start;
  for (size_t i = 0; i < count; ++i) {
    const std::string& part = parts[i];
    // A "." is skipped before the directory test, so it asks nothing of the entry it stands on.
    if (part == ".") continue;
    if (!here->isDirectory()) {
      error = DosError::PathNotFound;
      return nullptr;
    }
    if (part == "..") {
      // At the root ".." stays where it is, as the root has no parent.
      if (here->parent != nullptr) here = here->parent;
      continue;
    }
    MemoryEntry* next = findChild(*here, part);
    if (next == nullptr) {
      // Only a missing last component is FileNotFound. For A\B\C with count 3, a missing C gives
      // FileNotFound and a missing B gives PathNotFound.
      error = i + 1 == count ? DosError::FileNotFound : DosError::PathNotFound;
      return nullptr;
    }
    here = next;
  }
  return here;
}

}  // namespace

// Climbs from the entry to the root, so the names come out innermost first and are reversed. The
// root has no name to give: it is the entry without a parent, and its own list is empty.
std::vector<std::string> MemoryEntry::components() const {
  std::vector<std::string> parts;
  for (const MemoryEntry* entry = this; entry->parent != nullptr; entry = entry->parent) {
    parts.push_back(entry->name);
  }
  std::reverse(parts.begin(), parts.end());
  return parts;
}

std::string MemoryEntry::path() const {
  std::string text = "C:";
  for (const std::string& part : components()) text += "\\" + part;
  // Only the root ends in a separator: it is "C:\", while a directory A in it is "C:\A".
  if (parent == nullptr) text += "\\";
  return text;
}

// The root's null parent is what components(), path() and the handling of ".." recognise it by.
// The current directory starts there and is never null.
MemoryHost::MemoryHost() : root_(std::make_unique<MemoryEntry>()) {
  root_->kind = MemoryEntry::Kind::Directory;
  current_ = root_.get();
}

MemoryHost::~MemoryHost() = default;

// --- Setting up ---

MemoryEntry& MemoryHost::addChild(MemoryEntry& directory, const std::string& name,
                                         MemoryEntry::Kind kind) {
  // The directory must not hold a child of exactly this name: the assignment to children would
  // destroy that entry while handles may still point to it. Callers look with findChild or call
  // removeChild first.
  auto entry = std::make_unique<MemoryEntry>();
  entry->kind = kind;
  entry->name = name;
  entry->parent = &directory;
  MemoryEntry& made = *entry;
  directory.children[name] = std::move(entry);
  // byFoldedName keeps, for each folded name, the lowest real name in byte order. Adding "readme"
  // and then "README" moves the slot to "README", since R (52h) sorts before r (72h); in the other
  // order the slot stays.
  auto [slot, added] = directory.byFoldedName.try_emplace(upperAscii(name), name);
  if (!added && name < slot->second) slot->second = name;
  return made;
}

// Walks like resolve() but makes each missing component as a directory. It throws instead of
// returning an error, so a mistake in a test's setup stops the test at once.
MemoryEntry& MemoryHost::makePath(std::string_view path) {
  if (!stripHostDrive(path)) throw std::invalid_argument("memory disk: only drive C: exists");
  MemoryEntry* here = !path.empty() && isPathSeparator(path.front()) ? root_.get() : current_;
  for (const std::string& part : splitPathComponents(path)) {
    if (part == ".") continue;
    if (part == "..") {
      if (here->parent != nullptr) here = here->parent;
      continue;
    }
    MemoryEntry* next = findChild(*here, part);
    if (next == nullptr) next = &addChild(*here, part, MemoryEntry::Kind::Directory);
    if (!next->isDirectory()) throw std::invalid_argument("memory disk: not a directory");
    here = next;
  }
  return *here;
}

// Works on files only. The attributes are overwritten, not merged, so a hidden or system flag set
// earlier is lost in both directions.
void MemoryHost::setReadOnly(std::string_view path, bool readOnly) {
  DosError error = DosError::None;
  MemoryEntry* entry = resolve(path, error);
  if (entry == nullptr || !entry->isFile()) throw std::invalid_argument("memory disk: no such file");
  entry->readOnly = readOnly;
  entry->attributes = readOnly ? dos_attributes::kReadOnly : 0;
}

// Missing parent directories are made on the way, and an existing file gets new bytes but keeps
// its attributes and time. Nothing is recorded in created_ or taken from freeBytes_, as this is
// setup and not output.
void MemoryHost::addFile(std::string_view path, std::vector<uint8_t> bytes) {
  std::string last;
  DosError error = DosError::None;
  MemoryEntry* directory = resolveParent(path, last, error);
  if (directory == nullptr) {
    // resolveParent has already set last unless the drive was wrong, and in that case makePath
    // throws before last is looked at.
    directory = &makePath(splitSearchPattern(path).directory);
  }
  if (last.empty() || last == "." || last == "..") throw std::invalid_argument("memory disk: no file name");
  MemoryEntry* entry = findChild(*directory, last);
  if (entry == nullptr) entry = &addChild(*directory, last, MemoryEntry::Kind::File);
  if (!entry->isFile()) throw std::invalid_argument("memory disk: not a file");
  entry->bytes = std::move(bytes);
}

void MemoryHost::addDirectory(std::string_view path) { makePath(path); }

// The entry is neither file nor directory, so openRead and createFile refuse it with AccessDenied,
// while findFiles still lists it. Unlike addFile, this makes no parents and refuses a name already
// there.
void MemoryHost::addSpecial(std::string_view path) {
  std::string last;
  DosError error = DosError::None;
  MemoryEntry* directory = resolveParent(path, last, error);
  if (directory == nullptr || last.empty() || findChild(*directory, last) != nullptr) {
    throw std::invalid_argument("memory disk: cannot add that entry");
  }
  addChild(*directory, last, MemoryEntry::Kind::Special);
}

void MemoryHost::setCurrentDirectory(std::string_view path) {
  DosError error = DosError::None;
  MemoryEntry* entry = resolve(path, error);
  if (entry == nullptr || !entry->isDirectory()) {
    throw std::invalid_argument("memory disk: no such directory");
  }
  current_ = entry;
}

// For a test's own look at the tree: the reason for a failure is dropped, and count() is not
// called.
const MemoryEntry* MemoryHost::find(std::string_view path) const {
  DosError error = DosError::None;
  return resolve(path, error);
}

// --- Resolution ---

MemoryEntry* MemoryHost::resolve(std::string_view path, DosError& error) const {
  if (!stripHostDrive(path)) {
    error = DosError::InvalidDrive;
    return nullptr;
  }
  // A leading separator means from the root; without one the path is relative to the current
  // directory, even when it names the drive.
  MemoryEntry* start = !path.empty() && isPathSeparator(path.front()) ? root_.get() : current_;
  const std::vector<std::string> parts = splitPathComponents(path);
  return walk(start, parts, parts.size(), error);
}

MemoryEntry* MemoryHost::resolveParent(std::string_view path, std::string& last,
                                              DosError& error) const {
  if (!stripHostDrive(path)) {
    error = DosError::InvalidDrive;
    return nullptr;
  }
  MemoryEntry* start = !path.empty() && isPathSeparator(path.front()) ? root_.get() : current_;
  const std::vector<std::string> parts = splitPathComponents(path);
  // A path with no components, such as "\", has no last name. The start directory is returned with
  // last empty, and callers that need a name must test for that.
  if (parts.empty()) {
    last.clear();
    return start;
  }
  // Set before the walk, so the caller has the name even when a directory above it is missing.
  last = parts.back();
  MemoryEntry* directory = walk(start, parts, parts.size() - 1, error);
  if (directory != nullptr && !directory->isDirectory()) {
    error = DosError::PathNotFound;
    return nullptr;
  }
  // walk() sees only the parent's components and would call a missing last one FileNotFound. Here
  // that is still a directory on the way, so the error is made PathNotFound.
  if (directory == nullptr) error = DosError::PathNotFound;
  return directory;
}

// Turns a target name into the name to use in this directory: that of an entry already there, in
// its stored case, or else the converted name. An empty result means the name was refused, which
// refused_ counts; callers must test for it before using the name.
std::string MemoryHost::resolveEntry(MemoryEntry& directory, const TargetName& name) {
  const std::string host = safeEntryHostName(name, charset_);
  if (host.empty()) {
    ++refused_;
    return {};
  }
  const MemoryEntry* found = findChild(directory, host);
  return found != nullptr ? found->name : host;
}

// Knows only handles from openDirectory, enterDirectory and makeDirectory. One from
// holdOutputDirectory lives in another table and counts as a misuse here.
MemoryEntry* MemoryHost::heldDirectory(Handle directory) {
  const auto found = directories_.find(directory);
  if (found == directories_.end()) {
    ++misuses_;
    return nullptr;
  }
  return found->second;
}

MemoryHost::OpenFile* MemoryHost::openFile(Handle file) {
  const auto found = files_.find(file);
  if (found == files_.end()) {
    ++misuses_;
    return nullptr;
  }
  return &found->second;
}

// Stores the path as text at this moment, so the record does not depend on the entry staying in
// the tree.
void MemoryHost::record(Created::Kind kind, const MemoryEntry& entry) {
  created_.push_back(Created{kind, entry.components(), entry.path()});
}

// --- Files read by path ---

Opened MemoryHost::openRead(std::string_view path) {
  count();
  DosError error = DosError::None;
  MemoryEntry* entry = resolve(path, error);
  if (entry == nullptr) return {kNoHandle, error};
  // Only regular files are images; a directory or device cannot be opened.
  if (!entry->isFile()) return {kNoHandle, DosError::AccessDenied};
  const Handle handle = newHandle();
  // The fields after the entry are writing, created and position. A reader has both flags off, so
  // write() and setFileAttributes() refuse it.
  files_[handle] = OpenFile{entry, false, false, 0};
  return {handle, DosError::None};
}

// Returns -1 for an unknown handle or one opened for writing, and 0 at or past the end of the
// file. A nonzero readCap_ limits each call: with a cap of 4, a 10-byte request on a long file
// gets 4.
int32_t MemoryHost::readUpTo(Handle file, std::span<uint8_t> buffer) {
  count();
  OpenFile* open = openFile(file);
  if (open == nullptr || open->writing) return -1;
  const std::vector<uint8_t>& bytes = open->entry->bytes;
  if (open->position >= bytes.size()) return 0;
  size_t got = std::min(buffer.size(), bytes.size() - open->position);
  if (readCap_ != 0) got = std::min(got, readCap_);
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(open->position), got, buffer.begin());
  open->position += got;
  return static_cast<int32_t>(std::min<size_t>(got, INT32_MAX));
}

bool MemoryHost::read(Handle file, std::span<uint8_t> buffer) {
  // One call, as the host sees it, unless reads are capped: then as a host
  // read that comes back short and is asked again.
  size_t done = 0;
  // Runs at least once, so an empty buffer still checks the handle. With a cap of 4, a 10-byte
  // read takes calls of 4, 4 and 2; if the file ends after 6 bytes, the next call returns 0 and
  // the read fails with the position already moved on.
  do {
    const int32_t got = readUpTo(file, buffer.subspan(done));
    if (got <= 0) return got == 0 && done == buffer.size();
    done += static_cast<size_t>(got);
  } while (done < buffer.size());
  return true;
}

bool MemoryHost::seek(Handle file, int32_t position) {
  count();
  OpenFile* open = openFile(file);
  // A position past the end is accepted; the next read there returns 0 bytes.
  if (open == nullptr || position < 0) return false;
  open->position = static_cast<size_t>(position);
  return true;
}

int32_t MemoryHost::fileSize(Handle file) {
  count();
  OpenFile* open = openFile(file);
  if (open == nullptr) return -1;
  return static_cast<int32_t>(std::min<size_t>(open->entry->bytes.size(), INT32_MAX));
}

bool MemoryHost::close(Handle file) {
  count();
  if (files_.erase(file) == 0) {
    ++misuses_;
    return false;
  }
  return true;
}

// --- The tree being written ---

Opened MemoryHost::openDirectory(std::string_view path) {
  count();
  DosError error = DosError::None;
  MemoryEntry* entry = resolve(path, error);
  // Whatever resolve() reported, a wrong drive included, the caller sees PathNotFound.
  if (entry == nullptr) return {kNoHandle, DosError::PathNotFound};
  if (!entry->isDirectory()) return {kNoHandle, DosError::PathNotFound};
  const Handle handle = newHandle();
  directories_[handle] = entry;
  return {handle, DosError::None};
}

Opened MemoryHost::enterDirectory(Handle parent, const TargetName& name) {
  count();
  MemoryEntry* directory = heldDirectory(parent);
  if (directory == nullptr) return {kNoHandle, DosError::PathNotFound};
  const std::string host = resolveEntry(*directory, name);
  if (host.empty()) return {kNoHandle, DosError::PathNotFound};
  MemoryEntry* entry = findChild(*directory, host);
  if (entry == nullptr || !entry->isDirectory()) return {kNoHandle, DosError::PathNotFound};
  const Handle handle = newHandle();
  directories_[handle] = entry;
  return {handle, DosError::None};
}

Opened MemoryHost::makeDirectory(Handle parent, const TargetName& name) {
  count();
  MemoryEntry* directory = heldDirectory(parent);
  if (directory == nullptr) return {kNoHandle, DosError::PathNotFound};
  const std::string host = resolveEntry(*directory, name);
  if (host.empty()) return {kNoHandle, DosError::AccessDenied};
  // The test ignores case as findChild does, so "Docs" cannot be made beside "DOCS", nor beside a
  // file of that name.
  if (findChild(*directory, host) != nullptr) return {kNoHandle, DosError::AccessDenied};
  MemoryEntry& made = addChild(*directory, host, MemoryEntry::Kind::Directory);
  record(Created::Kind::Directory, made);
  const Handle handle = newHandle();
  directories_[handle] = &made;
  return {handle, DosError::None};
}

bool MemoryHost::closeDirectory(Handle directory) {
  count();
  if (directories_.erase(directory) == 0) {
    ++misuses_;
    return false;
  }
  return true;
}

void MemoryHost::setDirectoryAttributes(Handle directory, uint8_t attributes) {
  count();
  MemoryEntry* entry = heldDirectory(directory);
  // Only the hidden and system bits are taken, and they are added to those present: a later call
  // with 0 does not clear them.
  const uint8_t kept = attributes & (dos_attributes::kHidden | dos_attributes::kSystem);
  if (entry != nullptr && kept != 0) entry->attributes |= kept;
}

bool MemoryHost::setDirectoryTime(Handle directory, uint16_t time, uint16_t date) {
  count();
  MemoryEntry* entry = heldDirectory(directory);
  if (entry == nullptr) return false;
  entry->dated = true;
  entry->time = time;
  entry->date = date;
  return true;
}

bool MemoryHost::entryExists(Handle directory, const TargetName& name) {
  count();
  MemoryEntry* entry = heldDirectory(directory);
  if (entry == nullptr) return false;
  const std::string host = resolveEntry(*entry, name);
  return !host.empty() && findChild(*entry, host) != nullptr;
}

Opened MemoryHost::createFile(Handle directory, const TargetName& name) {
  count();
  MemoryEntry* parent = heldDirectory(directory);
  if (parent == nullptr) return {kNoHandle, DosError::PathNotFound};
  const std::string host = resolveEntry(*parent, name);
  if (host.empty()) return {kNoHandle, DosError::AccessDenied};
  MemoryEntry* entry = findChild(*parent, host);
  if (entry != nullptr) {
    // Only a regular file is replaced, read-only or not, as on POSIX: the
    // name is made anew, so it starts without attributes.
    if (!entry->isFile()) return {kNoHandle, DosError::AccessDenied};
    // The old size must be credited before the bytes are cleared. With 100 bytes free, replacing a
    // 40-byte file leaves 140 for the new one.
    freeBytes_ += static_cast<int64_t>(entry->bytes.size());
    entry->bytes.clear();
    entry->attributes = 0;
    entry->readOnly = false;
    entry->dated = false;
  } else {
    entry = &addChild(*parent, host, MemoryEntry::Kind::File);
  }
  // A replaced file is recorded as File just like a new one; only openAppend records Append.
  record(Created::Kind::File, *entry);
  const Handle handle = newHandle();
  files_[handle] = OpenFile{entry, true, true, 0};
  return {handle, DosError::None};
}

Opened MemoryHost::openAppend(Handle directory, const TargetName& name) {
  count();
  MemoryEntry* parent = heldDirectory(directory);
  if (parent == nullptr) return {kNoHandle, DosError::PathNotFound};
  const std::string host = resolveEntry(*parent, name);
  if (host.empty()) return {kNoHandle, DosError::AccessDenied};
  MemoryEntry* entry = findChild(*parent, host);
  if (entry == nullptr) return {kNoHandle, DosError::FileNotFound};
  if (!entry->isFile() || entry->readOnly) return {kNoHandle, DosError::AccessDenied};
  record(Created::Kind::Append, *entry);
  const Handle handle = newHandle();
  // The created flag stays off, so an append may write and set the time, but setFileAttributes()
  // refuses it.
  files_[handle] = OpenFile{entry, true, false, entry->bytes.size()};
  return {handle, DosError::None};
}

// Adds at the end of the entry's bytes whatever the handle's position is. On a full disk the part
// that fits is kept and the call fails: with 3 bytes free, a 5-byte write stores 3, leaves none
// free and returns false.
bool MemoryHost::write(Handle file, std::span<const uint8_t> data) {
  count();
  OpenFile* open = openFile(file);
  if (open == nullptr || !open->writing) return false;
  // freeBytes_ is signed, and a negative value cast straight to size_t would become a huge amount
  // of room, so it is raised to 0 first.
  const size_t fits = std::min<size_t>(data.size(), static_cast<size_t>(std::max<int64_t>(freeBytes_, 0)));
  std::vector<uint8_t>& bytes = open->entry->bytes;
  bytes.insert(bytes.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(fits));
  freeBytes_ -= static_cast<int64_t>(fits);
  bytesWritten_ += fits;
  return fits == data.size();
}

bool MemoryHost::setFileTime(Handle file, uint16_t time, uint16_t date) {
  count();
  OpenFile* open = openFile(file);
  if (open == nullptr) return false;
  open->entry->dated = true;
  open->entry->time = time;
  open->entry->date = date;
  return true;
}

bool MemoryHost::setFileAttributes(Handle file, uint8_t attributes) {
  count();
  OpenFile* open = openFile(file);
  if (open == nullptr || !open->created) return false;
  open->entry->attributes = attributes;
  open->entry->readOnly = (attributes & dos_attributes::kReadOnly) != 0;
  return true;
}

int32_t MemoryHost::freeSpace(Handle directory) {
  count();
  // -1 stands for an unknown amount as well as a bad handle, and only the bad handle is counted as
  // a misuse.
  if (heldDirectory(directory) == nullptr || !freeSpaceKnown_) return -1;
  return static_cast<int32_t>(std::clamp<int64_t>(freeBytes_, 0, INT32_MAX));
}

bool MemoryHost::writeDriveLabel(Handle, std::string_view, CodePage) {
  count();
  return false;
}

// --- A whole file written under a temporary name ---

namespace {

// Entries live as long as the disk, so an entry's address tells files apart.
FileIdentity memoryIdentity(const MemoryEntry& entry) {
  return {0, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&entry))};
}

}  // namespace

std::unique_ptr<MemoryEntry> MemoryHost::removeChild(MemoryEntry& directory,
                                                            const std::string& name) {
  const auto found = directory.children.find(name);
  if (found == directory.children.end()) return nullptr;
  // Ownership is taken before the erase, which would otherwise destroy the entry; the caller may
  // still read its bytes and times.
  std::unique_ptr<MemoryEntry> taken = std::move(found->second);
  directory.children.erase(found);
  const std::string folded = upperAscii(name);
  // The slot may have named the removed child while others still match ignoring case, so it is
  // rebuilt. With "README" gone and "readme" left, README must now lead to "readme".
  directory.byFoldedName.erase(folded);
  for (const auto& [childName, child] : directory.children) {
    if (upperAscii(childName) == folded) {
      directory.byFoldedName.emplace(folded, childName);
      break;  // children are in byte order: the first is the lowest
    }
  }
  return taken;
}

std::optional<FileIdentity> MemoryHost::fileIdentity(Handle file) {
  count();
  OpenFile* open = openFile(file);
  if (open == nullptr) return std::nullopt;
  return memoryIdentity(*open->entry);
}

Opened MemoryHost::holdOutputDirectory(std::string_view finalPath) {
  count();
  DosError error = DosError::None;
  std::string last;
  MemoryEntry* directory = resolveParent(finalPath, last, error);
  if (directory == nullptr) return {kNoHandle, error};
  if (last.empty() || last == "." || last == "..") return {kNoHandle, DosError::AccessDenied};
  const MemoryEntry* existing = findChild(*directory, last);
  const Handle handle = newHandle();
  // An entry already there gives its stored spelling: asked for "IMAGE.IMG" where "Image.img"
  // stands, the output will be named "Image.img".
  outputDirectories_[handle] = OutputDirectory{directory, existing != nullptr ? existing->name : last};
  return {handle, DosError::None};
}

OutputEntry MemoryHost::outputEntry(Handle directory) {
  count();
  const auto found = outputDirectories_.find(directory);
  if (found == outputDirectories_.end()) {
    ++misuses_;
    return {};
  }
  // Looked up anew on each call, so the answer follows changes made since the directory was held.
  const MemoryEntry* standing = findChild(*found->second.directory, found->second.finalName);
  if (standing == nullptr) return {};
  return {standing->isDirectory() ? OutputEntry::Kind::Directory : OutputEntry::Kind::PlainFile,
          memoryIdentity(*standing)};
}

Opened MemoryHost::createTemporaryFile(Handle held) {
  count();
  const auto found = outputDirectories_.find(held);
  if (found == outputDirectories_.end()) {
    ++misuses_;
    return {kNoHandle, DosError::AccessDenied};
  }
  MemoryEntry* directory = found->second.directory;
  if (directory->readOnly) return {kNoHandle, DosError::AccessDenied};
  std::string temporaryName;
  do {
    // The counter rises on every try and never falls back, so a name is not reused after a commit
    // or discard. If ".flopex-5" is present, ".flopex-6" is tried next.
    temporaryName = ".flopex-" + std::to_string(++temporaryCounter_);
  } while (findChild(*directory, temporaryName) != nullptr);
  MemoryEntry& made = addChild(*directory, temporaryName, MemoryEntry::Kind::File);
  record(Created::Kind::File, made);
  const Handle handle = newHandle();
  // The handle is entered in two tables: files_ makes write() and setFileTime() work on it, and
  // temporaries_ holds what commit and discard need. The final name is copied, so the directory's
  // own handle may be released before the commit.
  files_[handle] = OpenFile{&made, true, true, 0};
  temporaries_[handle] = TemporaryFile{directory, temporaryName, found->second.finalName};
  return {handle, DosError::None};
}

CommitResult MemoryHost::commitTemporaryFile(Handle file,
                                                    const std::optional<FileIdentity>& replacing) {
  count();
  const auto found = temporaries_.find(file);
  if (found == temporaries_.end()) {
    ++misuses_;
    return CommitResult::Failed;
  }
  // A copy, because erasing the table entry below would leave a reference dangling.
  const TemporaryFile temporary = found->second;
  MemoryEntry& directory = *temporary.directory;
  const MemoryEntry* standing = findChild(directory, temporary.finalName);
  // Only nothing, or the plain file consented to, is replaced.
  if (standing != nullptr && (standing->isDirectory() || !replacing ||
                              memoryIdentity(*standing) != *replacing)) {
    // Nothing has been changed yet: the handle and the temporary file remain, and the caller can
    // still discard them or commit with another consent.
    return CommitResult::NameTaken;
  }
  temporaries_.erase(found);
  files_.erase(file);
  // The old file must leave the tree before addChild puts the new one under the same name. Its
  // bytes become free again; those of the temporary file were charged as they were written and
  // just move.
  std::unique_ptr<MemoryEntry> replaced = removeChild(directory, temporary.finalName);
  if (replaced) freeBytes_ += static_cast<int64_t>(replaced->bytes.size());
  std::unique_ptr<MemoryEntry> moved = removeChild(directory, temporary.temporaryName);
  moved->name = temporary.finalName;
  // Both children and byFoldedName are keyed by name, so the file is added anew under its final
  // name instead of being renamed in place.
  MemoryEntry& placed = addChild(directory, temporary.finalName, moved->kind);
  placed.bytes = std::move(moved->bytes);
  placed.dated = moved->dated;
  placed.time = moved->time;
  placed.date = moved->date;
  return CommitResult::Committed;
}

void MemoryHost::discardTemporaryFile(Handle file) {
  count();
  const auto found = temporaries_.find(file);
  if (found == temporaries_.end()) {
    ++misuses_;
    return;
  }
  const TemporaryFile temporary = found->second;
  temporaries_.erase(found);
  files_.erase(file);
  std::unique_ptr<MemoryEntry> dropped = removeChild(*temporary.directory, temporary.temporaryName);
  // Gives back what write() took, so a discarded file costs no space.
  if (dropped) freeBytes_ += static_cast<int64_t>(dropped->bytes.size());
}

void MemoryHost::releaseOutputDirectory(Handle directory) {
  count();
  if (outputDirectories_.erase(directory) == 0) ++misuses_;
}

bool MemoryHost::copyModificationTime(Handle from, Handle to) {
  count();
  // Both handles are looked up before either is tested, so two bad ones count as two misuses. A
  // source that was never dated makes the call fail and leaves the target's time alone.
  OpenFile* source = openFile(from);
  OpenFile* target = openFile(to);
  if (source == nullptr || target == nullptr || !source->entry->dated) return false;
  target->entry->dated = true;
  target->entry->time = source->entry->time;
  target->entry->date = source->entry->date;
  return true;
}

// --- Paths ---

std::optional<std::string> MemoryHost::fullPath(std::string_view path) {
  count();
  if (!stripHostDrive(path)) return std::nullopt;
  return fullDosPath(current_->components(), path);
}

std::string MemoryHost::currentDirectory() {
  count();
  std::string full = current_->path();
  // Entries keep the case they were made with; only this answer is in capitals.
  return upperAscii(full);
}

bool MemoryHost::directoryExists(std::string_view path) {
  count();
  DosError error = DosError::None;
  const MemoryEntry* entry = resolve(path, error);
  return entry != nullptr && entry->isDirectory();
}

// Makes the last component only: unlike makePath, it fails when the parent is missing or when an
// entry already has that name, ignoring case.
bool MemoryHost::makeDirectoryPath(std::string_view path) {
  count();
  std::string last;
  DosError error = DosError::None;
  MemoryEntry* parent = resolveParent(path, last, error);
  if (parent == nullptr || last.empty() || last == "." || last == "..") return false;
  if (findChild(*parent, last) != nullptr) return false;
  record(Created::Kind::Directory, addChild(*parent, last, MemoryEntry::Kind::Directory));
  return true;
}

std::vector<std::string> MemoryHost::findFiles(std::string_view pattern) {
  count();
  const auto [directoryPart, rest] = splitSearchPattern(pattern);
  std::vector<std::string> found;
  DosError error = DosError::None;
  // A pattern without a directory part, such as *.IMG, searches the current directory.
  const MemoryEntry* directory = resolve(directoryPart.empty() ? "." : directoryPart, error);
  if (directory == nullptr || !directory->isDirectory() || rest.empty()) return found;
  // The children are held in byte order of their names already.
  for (const auto& [name, entry] : directory->children) {
    if (!entry->isDirectory() && patternMatches(rest, name)) found.push_back(name);
  }
  return found;
}

// The memory disk's paths are DOS paths.
std::string MemoryHost::hostPathText(std::string_view path) { return std::string(path); }

bool MemoryHost::hostPathExists(std::string_view hostText) {
  count();
  // Host paths are "/"-separated from the root, and name entries exactly.
  if (hostText.empty() || hostText.front() != '/') return false;
  const MemoryEntry* here = root_.get();
  for (const std::string& part : splitPathComponents(hostText)) {
    if (part == "." || part == "..") {
      if (part == ".." && here->parent != nullptr) here = here->parent;
      continue;
    }
    // Looks in children directly and not through findChild, which would also accept another case:
    // where "Docs" exists, "/docs" does not. A file has no children, so a name below one is not
    // found.
    const auto found = here->children.find(part);
    if (found == here->children.end()) return false;
    here = found->second.get();
  }
  return true;
}

// --- Console and machine ---

void MemoryHost::writeOutput(std::string_view bytes) {
  count();
  // Counts every byte, while output_ keeps only the first kOutputKept of them, so the total stays
  // right for long output.
  outputBytes_ += bytes.size();
  appendKept(output_, bytes, kOutputKept);
}

bool MemoryHost::flushOutput() {
  count();
  return true;
}

uint16_t MemoryHost::outputDeviceInfo() {
  count();
  return outputInfo_;
}

void MemoryHost::sendMessagesToStandardError() {
  count();
  messagesOnError_ = true;
}

void MemoryHost::writeManifest(std::string_view bytes) {
  count();
  appendKept(manifest_, bytes, kOutputKept);
}

bool MemoryHost::flushManifest() {
  count();
  return true;
}

int MemoryHost::readKey() {
  count();
  return kNoKeyboard;
}

void MemoryHost::clearLine() {
  count();
  // Counted and captured as a single carriage return, so a test can see where a line was cleared.
  outputBytes_ += 1;
  appendKept(output_, "\r", kOutputKept);
}

bool MemoryHost::localePrefersChinese() {
  count();
  return false;
}

HostCharset MemoryHost::hostCharset() {
  count();
  return charset_;
}

bool MemoryHost::takesName(std::string_view) {
  count();
  return true;
}

std::string MemoryHost::sameNameKey(std::string_view hostName, CodePage namePage) {
  count();
  return upperAscii(hostName, namePage);
}

}  // namespace flopex
