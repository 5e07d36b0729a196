#pragma once
// Seven copiers store the diskette plainly behind a header of fixed length;
// they differ in their signature, header length and where the capacity is
// read. One reader serves them all, described by a row each.

#include "core/image_format.h"

namespace flopex {

const ImageFormat& diskImageFormat();    // code 7
const ImageFormat& decDiskimagFormat();  // code 8
const ImageFormat& diskClonerFormat();   // code 9
const ImageFormat& sabDisketteFormat();  // code 10
const ImageFormat& decDupdiskFormat();   // code 11
const ImageFormat& pcssCopyezFormat();   // code 12
const ImageFormat& swdiFormat();         // code 13

}  // namespace flopex
