// Path text helpers over UTF-16 Windows paths.
#include "rtl/paths.h"

namespace sfx {
namespace {

// Index just past the last '\' or ':', 0 when there is none.
std::size_t FileNameStart(const Text& path) {
  const std::size_t last = path.find_last_of(u"\\:");
  return last == Text::npos ? 0 : last + 1;
}

}  // namespace

Text FolderPart(const Text& path) { return path.substr(0, FileNameStart(path)); }

Text FileNamePart(const Text& path) { return path.substr(FileNameStart(path)); }

Text RemoveLastExtension(const Text& path) {
  const std::size_t dot = path.find_last_of(u'.');
  if (dot == Text::npos || dot < FileNameStart(path)) return path;
  return path.substr(0, dot);
}

Text IncludeTrailingDelimiter(const Text& path) {
  if (!path.empty() && path.back() == kPathDelimiter) return path;
  return path + kPathDelimiter;
}

Text ExcludeTrailingDelimiter(const Text& path) {
  if (!path.empty() && path.back() == kPathDelimiter) return path.substr(0, path.size() - 1);
  return path;
}

}  // namespace sfx
