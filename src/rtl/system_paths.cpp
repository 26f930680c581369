// Whole paths from caller-sized buffers.
#include "rtl/system_paths.h"

#include <algorithm>

#include "format/failure.h"
#include "rtl/error_text.h"

namespace sfx {
namespace {

constexpr std::uint32_t kFirstTempBuffer = 520;
constexpr std::uint32_t kFirstWindowsBuffer = 1023;
// A path can grow between two calls (another program sets the variable); a few rounds do.
constexpr int kRounds = 4;

// For calls that answer the size they need, NUL included, when the buffer is too small. One
// function through a member pointer, not one a call: the stub's code stays small.
using FolderCall = std::uint32_t (Host::*)(std::uint32_t, Text&);
Text WholeOrEmpty(Host& host, FolderCall call, std::uint32_t size) {
  for (int round = 0; round < kRounds; ++round) {
    Text path;
    const std::uint32_t result = (host.*call)(size, path);
    if (result == 0) return {};
    if (result < size) return path.size() == result ? path : Text();
    if (result > kLongestPath + 1) return {};
    size = result;
  }
  return {};
}

}  // namespace

Text ModuleFileName(Host& host) {
  for (std::uint32_t size = kFirstModuleBuffer;; size = std::min(size * 2, kLongestPath + 1)) {
    Text path;
    // The last error tells a cut path only if it was clear before the call.
    host.SetLastError(win::kErrorSuccess);
    const std::uint32_t result = host.GetModuleFileName(size, path);
    const std::uint32_t error = host.GetLastError();
    if (result == 0) {
      throw Failure(u"Cannot find the path of the running program. " +
                    SysErrorMessage(host, error));
    }
    const bool cut = result >= size || error == win::kErrorInsufficientBuffer;
    if (!cut && path.size() == result) return path;
    if (size > kLongestPath) {
      throw Failure(u"The path of the running program is longer than Windows allows");
    }
  }
}

Text TempPath(Host& host) { return WholeOrEmpty(host, &Host::GetTempPath, kFirstTempBuffer); }

Text WindowsDirectory(Host& host) {
  return WholeOrEmpty(host, &Host::GetWindowsDirectory, kFirstWindowsBuffer);
}

Text SystemDirectory(Host& host) {
  return WholeOrEmpty(host, &Host::GetSystemDirectory, kFirstWindowsBuffer);
}

}  // namespace sfx
