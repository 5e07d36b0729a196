#pragma once
// The services the program asks of its host, in the program's DOS view
// (DOS paths, 8.3 names, DOS error numbers, code-page bytes), as a few
// small seams cut by what their callers need. Each part of the program is
// given only the seams it uses; HostServices hands all of them down from
// main. One implementation per host family stands behind them
// (posix/posix_host.h, windows/windows_host.h; host.h picks the one built
// for); tests and fuzz targets use the in-memory one (the fakes library's
// tests/fakes/memory_host.h) or wrap either.

#include "platform/console_keys.h"
#include "platform/dos_types.h"
#include "platform/host_locale.h"
#include "platform/host_paths.h"
#include "platform/image_files.h"
#include "platform/output_files.h"
#include "platform/target_tree.h"

namespace flopex {

// A host that implements every seam in one object, as the POSIX and the
// in-memory hosts do.
class AllHostSeams : public ImageFiles,
                     public TargetTree,
                     public TargetFiles,
                     public OutputFiles,
                     public HostPaths,
                     public ConsoleKeys,
                     public HostLocale {};

// The seams of one run, each of them given to the parts that use it.
struct HostServices {
  HostServices(AllHostSeams& host)  // a whole host is its services
      : images(host),
        tree(host),
        files(host),
        outputs(host),
        paths(host),
        console(host),
        locale(host) {}
  HostServices(ImageFiles& images, TargetTree& tree, TargetFiles& files, OutputFiles& outputs,
               HostPaths& paths, ConsoleKeys& console, HostLocale& locale)
      : images(images),
        tree(tree),
        files(files),
        outputs(outputs),
        paths(paths),
        console(console),
        locale(locale) {}

  ImageFiles& images;
  TargetTree& tree;
  TargetFiles& files;
  OutputFiles& outputs;
  HostPaths& paths;
  ConsoleKeys& console;
  HostLocale& locale;
};

}  // namespace flopex
