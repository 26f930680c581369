// Recursive folder deletion over the host's find, attribute and delete operations.
#include "rtl/delete_tree.h"

#include <vector>

#include "format/failure.h"
#include "rtl/error_text.h"
#include "rtl/paths.h"

namespace sfx {
namespace {

constexpr std::uint32_t kBlockingAttributes =
    win::kFileAttributeReadOnly | win::kFileAttributeHidden | win::kFileAttributeSystem;

struct Item {
  Text path;
  std::uint32_t attributes;
};

// The folder's items, "." and ".." left out. The listing is taken whole and the find handle
// closed before anything is deleted, so deletion never races the enumeration.
std::vector<Item> ListFolder(Host& host, const Text& folder) {
  std::vector<Item> items;
  const Text prefix = IncludeTrailingDelimiter(folder);
  FindData data;
  const Handle find = host.FindFirstFile(prefix + u"*", data);
  if (find == kInvalidHandle) return items;
  do {
    if (data.name != u"." && data.name != u"..") {
      items.push_back({prefix + data.name, data.attributes});
    }
  } while (host.FindNextFile(find, data));
  host.FindClose(find);
  return items;
}

void RemoveFolder(Host& host, const Text& folder) {
  host.SetFileAttributes(folder, win::kFileAttributeNormal);
  host.RemoveDirectory(folder);
}

void DeleteContents(Host& host, const Text& folder) {
  for (const Item& item : ListFolder(host, folder)) {
    const bool isFolder = (item.attributes & win::kFileAttributeDirectory) != 0;
    const bool isLink = (item.attributes & win::kFileAttributeReparsePoint) != 0;
    if (isLink && isFolder) {
      // Removed as a link; its attributes are left alone, since resetting them could reach
      // the target, which lies outside and stays untouched.
      host.RemoveDirectory(item.path);
    } else if (isFolder) {
      DeleteContents(host, item.path);
      RemoveFolder(host, item.path);
    } else {
      // A file with none of these bits is deleted as it is: resetting it first would cost
      // a call per file for nothing.
      if ((item.attributes & kBlockingAttributes) != 0) {
        host.SetFileAttributes(item.path, win::kFileAttributeNormal);
      }
      host.DeleteFile(item.path);
    }
  }
}

}  // namespace

void DeleteTree(Host& host, const Text& folder) {
  const Text path = ExcludeTrailingDelimiter(folder);
  const std::uint32_t attributes = host.GetFileAttributes(path);
  if (attributes == win::kInvalidFileAttributes) {
    throw Failure(u"Cannot delete folder \"" + path + u"\". " +
                  SysErrorMessage(host, host.GetLastError()));
  }
  if ((attributes & win::kFileAttributeDirectory) == 0) {
    throw Failure(u"Cannot delete folder \"" + path + u"\". It is a file, not a folder");
  }
  if ((attributes & win::kFileAttributeReparsePoint) == 0) DeleteContents(host, path);
  RemoveFolder(host, path);
}

}  // namespace sfx
