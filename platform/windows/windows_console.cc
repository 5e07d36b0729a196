// Console and keys on Windows. On a console the texts, already converted
// from their DOS bytes to UTF-8 by the console layer, are written as
// UTF-16 with WriteConsoleW, so they show right whatever the console's
// code page; redirected, the DOS bytes go out unchanged, as on DOS. Lines
// end in CR LF. Keys come from the console input, one key event at a time.

#include "platform/windows/windows_host.h"

namespace flopex {

namespace {

constexpr size_t kOutputFlushBytes = 1 << 16;
constexpr DWORD kLargestConsoleWrite = 1 << 14;
constexpr wchar_t kCtrlC = 0x03;

// Keys that only change another key; a pause does not end on them.
bool isModifierKey(WORD key) {
  switch (key) {
    case VK_SHIFT: case VK_CONTROL: case VK_MENU: case VK_CAPITAL: case VK_NUMLOCK:
    case VK_SCROLL: case VK_LWIN: case VK_RWIN: case VK_APPS:
      return true;
    default:
      return false;
  }
}

// Backspace, Tab, Enter and Esc typed as control-letter chords (Ctrl+H,
// Ctrl+I, Ctrl+M, Ctrl+[) are told apart from the keys themselves, as the
// BIOS does: their code has C8h added.
int keyCode(WORD key, wchar_t character) {
  struct Chord {
    wchar_t character;
    WORD ownKey;
  };
  static constexpr Chord kChords[] = {{0x08, VK_BACK}, {0x09, VK_TAB}, {0x0D, VK_RETURN}, {0x1B, VK_ESCAPE}};
  for (const Chord& chord : kChords) {
    if (character == chord.character) return key == chord.ownKey ? character : character + 0xC8;
  }
  // Only the answers' letters matter; a character beyond ASCII is none.
  return character < 0x80 ? character : '?';
}

// The console input's mode for one key: no line editing, no echo, and
// Ctrl+C read as a key, so that the mode is given back before it ends the
// program.
class RawKeyMode {
 public:
  explicit RawKeyMode(HANDLE input) : input_(input) {
    active_ = GetConsoleMode(input_, &saved_) && SetConsoleMode(input_, 0);
  }
  ~RawKeyMode() { restore(); }
  RawKeyMode(const RawKeyMode&) = delete;
  RawKeyMode& operator=(const RawKeyMode&) = delete;
  bool active() const { return active_; }
  void restore() {
    if (active_) SetConsoleMode(input_, saved_);
    active_ = false;
  }

 private:
  HANDLE input_;
  DWORD saved_ = 0;
  bool active_ = false;
};

}  // namespace

WindowsHost::WindowsHost() = default;

WindowsHost::~WindowsHost() {
  flushOutput();
  for (auto& [id, held] : handles_) CloseHandle(held.handle);
  if (input_ != INVALID_HANDLE_VALUE) CloseHandle(input_);
}

bool WindowsHost::consoleOutput() {
  if (!console_) {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    console_ = out != nullptr && out != INVALID_HANDLE_VALUE && GetFileType(out) == FILE_TYPE_CHAR &&
               GetConsoleMode(out, &mode);
  }
  return *console_;
}

void WindowsHost::writeOutput(std::string_view bytes) {
  output_ += withCrLf(bytes);
  if (output_.size() >= kOutputFlushBytes) flushOutput();
}

bool WindowsHost::flushOutput() {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) outputLost_ = true;
  if (!outputLost_ && !output_.empty() && consoleOutput()) {
    const std::wstring text = utf8ToUtf16(output_);
    size_t done = 0;
    while (!outputLost_ && done < text.size()) {
      const DWORD want = static_cast<DWORD>(std::min<size_t>(text.size() - done, kLargestConsoleWrite));
      DWORD put = 0;
      if (!WriteConsoleW(out, text.data() + done, want, &put, nullptr) || put == 0) outputLost_ = true;
      done += put;
    }
  } else {
    size_t done = 0;
    while (!outputLost_ && done < output_.size()) {
      const DWORD want = static_cast<DWORD>(std::min<size_t>(output_.size() - done, 1u << 30));
      DWORD put = 0;
      if (!WriteFile(out, output_.data() + done, want, &put, nullptr) || put == 0) outputLost_ = true;
      done += put;
    }
  }
  output_.clear();
  // Once something could not be delivered, the next flush says so too.
  return !outputLost_;
}

uint16_t WindowsHost::outputDeviceInfo() {
  if (consoleOutput()) return kDeviceCharacter | kDeviceConsoleOutput;
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out != nullptr && out != INVALID_HANDLE_VALUE && GetFileType(out) == FILE_TYPE_CHAR) return kDeviceCharacter;
  return 0;
}

int WindowsHost::readKey() {
  if (!inputTried_) {
    inputTried_ = true;
    input_ = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  }
  if (input_ == INVALID_HANDLE_VALUE) return kNoKeyboard;
  RawKeyMode mode(input_);
  if (!mode.active()) return kNoKeyboard;
  for (;;) {
    INPUT_RECORD record{};
    DWORD got = 0;
    if (!ReadConsoleInputW(input_, &record, 1, &got)) return kNoKeyboard;
    if (got != 1 || record.EventType != KEY_EVENT) continue;
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    if (!key.bKeyDown || isModifierKey(key.wVirtualKeyCode)) continue;
    const wchar_t character = key.uChar.UnicodeChar;
    if (character == kCtrlC) {
      // Interrupt as the console would, with its mode given back.
      mode.restore();
      flushOutput();
      ExitProcess(STATUS_CONTROL_C_EXIT);
    }
    // Function and cursor keys carry no character.
    return character == 0 ? 0 : keyCode(key.wVirtualKeyCode, character);
  }
}

void WindowsHost::clearLine() {
  writeOutput("\r");
  flushOutput();
  if (!consoleOutput()) return;
  // Blank from the cursor to the end of its line in the attribute there,
  // as the BIOS scroll did; the cursor stays.
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(out, &info)) return;
  const DWORD width = static_cast<DWORD>(info.dwSize.X - info.dwCursorPosition.X);
  DWORD done = 0;
  FillConsoleOutputCharacterW(out, L' ', width, info.dwCursorPosition, &done);
  FillConsoleOutputAttribute(out, info.wAttributes, width, info.dwCursorPosition, &done);
}

}  // namespace flopex
