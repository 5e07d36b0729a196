#pragma once
// A directory of the target held open while it is written; given back on
// every way out, a fatal error included.

#include "platform/dos_types.h"
#include "platform/target_tree.h"

namespace flopex {

class HeldDirectory {
 public:
  HeldDirectory(TargetTree& tree, Opened opened) : tree_(tree), opened_(opened) {}
  ~HeldDirectory() {
    if (opened_.ok()) tree_.closeDirectory(opened_.handle);
  }
  HeldDirectory(const HeldDirectory&) = delete;
  HeldDirectory& operator=(const HeldDirectory&) = delete;

  bool ok() const { return opened_.ok(); }
  Handle handle() const { return opened_.handle; }

 private:
  TargetTree& tree_;
  Opened opened_;
};

}  // namespace flopex
