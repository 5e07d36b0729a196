#pragma once
// The separator of the host's own paths, as the program shows paths inside
// the target to the user.

namespace flopex {

#ifdef _WIN32
inline constexpr char kHostPathSeparator = '\\';
#else
inline constexpr char kHostPathSeparator = '/';
#endif

}  // namespace flopex
