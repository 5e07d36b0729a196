/*
 * Copies one entry out of a directory table and joins its blank-padded name fields into text;
 * entry 3 is read from byte 96 on.
 */
#include "core/directory_entry.h"

#include <algorithm>

namespace flopex {

DirectoryEntry DirectoryEntry::at(ByteView table, size_t index) {
  const ByteView source = table.sub(index * kDirectoryEntryBytes, kDirectoryEntryBytes);
  DirectoryEntry entry;
  std::copy(source.span().begin(), source.span().end(), entry.bytes_.begin());
  return entry;
}

std::string DirectoryEntry::dosName() const { return nameField() + "." + extensionField(); }

std::string DirectoryEntry::label() const { return nameField() + extensionField(); }

}  // namespace flopex
