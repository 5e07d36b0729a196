#pragma once
// Seven copiers store the diskette plainly behind a header of fixed length;
// they differ in their signature, header length and where the capacity is
// read. One reader serves them all, described by a row each.

#include <memory>

#include "core/format_handler.h"

namespace flopex {

std::unique_ptr<FormatHandler> makeDiskImageReader();        // code 7
std::unique_ptr<FormatHandler> makeDecDiskimagReader();      // code 8
std::unique_ptr<FormatHandler> makeDiskClonerReader();       // code 9
std::unique_ptr<FormatHandler> makeSabDisketteReader();      // code 10
std::unique_ptr<FormatHandler> makeDecDupdiskReader();       // code 11
std::unique_ptr<FormatHandler> makePcssCopyezReader();       // code 12
std::unique_ptr<FormatHandler> makeSwdiReader();             // code 13

}  // namespace flopex
