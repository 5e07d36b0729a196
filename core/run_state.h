#pragma once
// The state of one run of the program, owned by main and passed down. It
// holds what the command line set, what lives from one image to the next
// (the previous layout, the count of images not in full) and the host
// services. Nothing of one image's reading lives here: that is the image's.

#include <cstdint>
#include <span>

#include "core/disk_geometry.h"
#include "core/format_registry.h"
#include "core/image_layout.h"
#include "dos/console.h"
#include "platform/host_services.h"

namespace flopex {

struct RunOptions {
  bool batchMode = false;          // the pattern matched two or more files
  bool setVolumeLabel = false;     // /V
  bool ignoreErrors = false;       // /G
  bool listOnly = false;           // /I: the root directory is listed, nothing written
  bool perImageDirectory = false;  // /M
  bool formatForced = false;       // /Fn
  uint8_t forcedFormat = 0;
  bool headSizeGiven = false;      // /Lnnnn above 0
  int32_t headSize = 0;
  bool pausePerImage = false;      // /P
  bool overwriteAll = false;       // /O, or the answer "All"
  bool onlyNewFiles = false;       // /N
  bool pauseEnabled = true;        // output is the console, or /P
  bool convertToRaw = false;       // /R
  bool windowsNames = false;       // /W: the long names Windows gave the files
  bool recoverDeleted = false;     // /U: deleted files and directories too
  // The code page the diskettes' names are read in: /Knnn, else 936 with
  // Chinese messages and 437 with English ones. Set once at start-up.
  CodePage diskPage = CodePage::Cp437;
};

struct RunState {
  RunState(HostServices services, Console& out, std::span<const FormatRow> formats)
      : host(services), console(out), registry(formats) {}

  HostServices host;
  Console& console;
  RunOptions options;
  FormatRegistry registry;
  // The layout of the image recognised last. It is kept from one image to
  // the next on purpose: where an image's readGeometry fails, its capacity
  // is still named from the geometry that the image before left (or from
  // what the failing reader got to read).
  ImageLayout previousLayout;
  bool targetIsDiskette = false;
  // Images whose result was not a full success (a failed expansion or
  // listing, or dates that could not be set): the run then ends with
  // exit code 2, so that a script can tell.
  int imagesNotInFull = 0;
};

}  // namespace flopex
