#pragma once
// The names the entries of one directory are written under. By default the
// 8.3 name; with /W the long name Windows gave the entry where it has a
// usable one, or the 8.3 name in the lower case its case flags ask for.

#include <optional>
#include <set>
#include <string>

#include "core/directory_entry.h"
#include "core/long_name_collector.h"
#include "dos/charset.h"
#include "platform/host_locale.h"
#include "platform/target_name.h"

namespace flopex {

struct EntryName {
  // What the tree-writing services are given: the 8.3 name with the blanks
  // of its fields, or the long name as host text.
  TargetName services;
  // The long name that is used; empty when it is the 8.3 name.
  std::u16string longName;
};

// The name a deleted entry brought back would be written under, and
// whether an entry of its directory has it already.
struct RecoveredName {
  EntryName name;
  bool taken = false;
  std::string key;  // as the host's file system tells names apart
};

class WindowsNames {
 public:
  WindowsNames(bool enabled, CodePage diskPage, HostLocale& host)
      : enabled_(enabled), diskPage_(diskPage), locale_(host), host_(host.hostCharset()) {}

  // Takes every entry of the directory as stored, in order, and answers the
  // name a file or subdirectory entry is written under. A long name that
  // cannot be converted, would be no safe host name, is one the host's file
  // system refuses, or that an entry of this directory took before (as the
  // host's file system takes names for one another) leaves the 8.3 name.
  EntryName nameOf(const DirectoryEntry& stored);

  // The name a deleted entry brought back (/U) is written under, after the
  // live entries of the directory: its long name with /W where that is
  // usable, else its 8.3 name. When an entry of this directory (live or
  // brought back) has that name already, as the host's file system takes
  // names for one another, it is taken. The name is the entry's only once
  // it is written: takeRecovered.
  RecoveredName recoveredNameOf(const DirectoryEntry& restored,
                                const std::u16string& longName) const;
  void takeRecovered(const RecoveredName& recovered) { taken_.insert(recovered.key); }

 private:
  // Takes the name's host name for this directory; false when an entry had it.
  bool take(const TargetName& name);
  // The key under which the host's file system tells the name apart.
  std::string keyOf(const TargetName& name) const;
  // The long name as the host name it becomes, where it can be one that
  // the host's file system takes.
  std::optional<std::string> usableLongName(const std::u16string& longName) const;
  // The 8.3 name an entry is written under: as Windows shows it with /W
  // where it has no long name, else as stored.
  TargetName shortNameOf(const DirectoryEntry& entry, bool hasLongName) const;

  bool enabled_;
  CodePage diskPage_;
  HostLocale& locale_;
  HostCharset host_;
  LongNameCollector collector_;
  std::set<std::string> taken_;
};

}  // namespace flopex
