#pragma once
// The host seam of the console: the bytes the program prints and the keys
// it reads. The messages go to standard output, or, while a manifest is
// written, to standard error, so that standard output carries the manifest
// and nothing else.

#include <cstdint>
#include <string_view>

namespace flopex {

// Device information bits of a handle, as DOS reports them.
inline constexpr uint16_t kDeviceCharacter = 0x80;
inline constexpr uint16_t kDeviceConsoleOutput = 0x02;

// The key code readKey gives when no keyboard can be reached.
inline constexpr int kNoKeyboard = -1;

class ConsoleKeys {
 public:
  virtual ~ConsoleKeys() = default;
  // A message's bytes, on the message channel.
  virtual void writeOutput(std::string_view bytes) = 0;
  // False when the bytes could not be delivered.
  virtual bool flushOutput() = 0;
  // Device information of the message channel.
  virtual uint16_t outputDeviceInfo() = 0;
  // From now on the messages go to standard error (before anything is
  // written).
  virtual void sendMessagesToStandardError() = 0;
  // Manifest bytes, to standard output unchanged on every host.
  virtual void writeManifest(std::string_view bytes) = 0;
  // False when the bytes could not be delivered.
  virtual bool flushManifest() = 0;
  // One key, 8-bit code (function and cursor keys give 0); kNoKeyboard
  // when there is no terminal.
  virtual int readKey() = 0;
  // Carriage return, then erase to the end of the line on a terminal.
  virtual void clearLine() = 0;
};

}  // namespace flopex
