#pragma once
// Every container format the program reads, each as a writer that wraps a
// known raw diskette, with the options that open it: the table that the
// conversion and manifest tests run over.

#include <functional>
#include <string>
#include <vector>

#include "tests/support/compressed_writers.h"

namespace flopex::testing {

// One container of a raw diskette, and the options that open it.
struct Container {
  const char* label;
  std::function<Bytes(const Bytes& raw)> write;
  std::vector<std::string> options;
  // Only for diskettes of 15 sectors per track (the 1.2M wide layouts).
  bool wideOnly = false;
};

std::vector<Container> everyContainer();

}  // namespace flopex::testing
