// File and folder helpers over the host.
#include "rtl/files.h"

#include "rtl/paths.h"

namespace sfx {
namespace {

bool IsReparsePoint(std::uint32_t attributes) {
  return (attributes & win::kFileAttributeReparsePoint) != 0;
}

bool IsDirectory(std::uint32_t attributes) {
  return (attributes & win::kFileAttributeDirectory) != 0;
}

// Opening a path follows its link; backup semantics let a folder be opened as well.
// No data access is asked for, so an item held open by others without sharing still opens.
bool LinkTargetOpens(Host& host, const Text& path) {
  const Handle h =
      host.CreateFile(path, 0, win::kFileShareRead | win::kFileShareWrite | win::kFileShareDelete,
                      win::kOpenExisting, win::kFileFlagBackupSemantics);
  if (h == kInvalidHandle) return false;
  host.CloseHandle(h);
  return true;
}

// A root such as "C:" or "\\server\share" exists or not on its own; it is never created.
bool IsRootLike(const Text& folder) {
  if (folder.empty() || folder.back() == kDriveDelimiter) return true;
  if (!folder.starts_with(u"\\\\")) return false;
  const std::size_t serverEnd = folder.find(kPathDelimiter, 2);
  return serverEnd == Text::npos || folder.find(kPathDelimiter, serverEnd + 1) == Text::npos;
}

}  // namespace

bool DirectoryExists(Host& host, const Text& path) {
  const std::uint32_t attributes = host.GetFileAttributes(path);
  if (attributes == win::kInvalidFileAttributes || !IsDirectory(attributes)) return false;
  return !IsReparsePoint(attributes) || LinkTargetOpens(host, path);
}

bool FileExists(Host& host, const Text& path) {
  const std::uint32_t attributes = host.GetFileAttributes(path);
  if (attributes == win::kInvalidFileAttributes || IsDirectory(attributes)) return false;
  return !IsReparsePoint(attributes) || LinkTargetOpens(host, path);
}

bool ForceDirectories(Host& host, const Text& path) {
  const Text folder = ExcludeTrailingDelimiter(path);
  if (folder.empty()) {
    host.SetLastError(win::kErrorInvalidName);
    return false;
  }
  if (DirectoryExists(host, folder)) return true;
  const Text parent = ExcludeTrailingDelimiter(FolderPart(folder));
  if (!IsRootLike(parent) && parent != folder && !ForceDirectories(host, parent)) return false;
  if (host.CreateDirectory(folder)) return true;
  // Someone else may have made it in the meantime; keep the creation's error otherwise.
  const std::uint32_t error = host.GetLastError();
  if (error == win::kErrorAlreadyExists && DirectoryExists(host, folder)) return true;
  host.SetLastError(error);
  return false;
}

bool DeleteFile(Host& host, const Text& path) { return host.DeleteFile(path); }

}  // namespace sfx
