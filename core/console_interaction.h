#pragma once
// The few places where the program talks with the user while it works: the
// question before an existing file is overwritten and the pause for a key.

#include <string_view>

#include "dos/console.h"
#include "platform/host_services.h"

namespace flopex {

struct OverwritePolicy {
  bool& overwriteAll;       // /O, or the answer "All" for the rest of the run
  bool onlyNewFiles;        // /N
};

// May the named entry of the directory be written? The name is shown as
// given, the blanks of its 8.3 fields kept, or the long name the entry is
// written under when there is one. With no keyboard the answer is No, so
// nothing is overwritten without consent.
bool askOverwrite(HostServices host, Console& console, Handle directory, const TargetName& name,
                  OverwritePolicy policy, std::u16string_view longName = {});

// May an existing file, named by the host as shown, be replaced whole?
// The same question, keys and policy; nothing on the host is changed.
bool askReplaceFile(ConsoleKeys& keys, Console& console, std::string_view shownName,
                    OverwritePolicy policy);

// Waits for any key when pauses are on.
void pauseForKey(ConsoleKeys& keys, Console& console, bool pauseEnabled);

// A key from the keyboard, 8-bit; kNoKeyboard when there is none.
int readKey(ConsoleKeys& keys);

void clearLine(ConsoleKeys& keys);

// Is standard output something other than the console (a file, a pipe,
// another device)? Asked as DOS asks the device information of handle 1.
bool outputRedirected(ConsoleKeys& keys);

}  // namespace flopex
