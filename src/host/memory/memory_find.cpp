// Enumeration and temporary names in the in-memory host: FindFirstFile/FindNextFile with "."
// and ".." as Windows lists them, GetTempFileName, GetTempPath, GetWindowsDirectory and
// GetSystemDirectory.
#include "host/memory/memory_state.h"

namespace sfx {

std::uint32_t ReportedAttributes(const Node& node);  // memory_files.cpp

namespace {
constexpr std::uint32_t kReparseTagMountPoint = 0xA0000003u;
constexpr std::uint32_t kErrorDirectory = 267;

FindData ItemOf(const Node& node, const Text& name) {
  FindData d;
  d.attributes = ReportedAttributes(node);
  d.name = name;
  if (node.IsLink()) d.reserved0 = kReparseTagMountPoint;
  return d;
}
}  // namespace

Handle MemoryHost::FindFirstFile(const Text& pattern, FindData& data) {
  auto& s = *m_state;
  const HostCallScope call(s, HostOp::kFindFirstFile, pattern);
  if (call.Failed()) return kInvalidHandle;
  auto fail = [&](std::uint32_t e) {
    s.SetError(e);
    return kInvalidHandle;
  };
  ParsedPath parsed;
  if (auto e = s.Parse(pattern, parsed, true)) return fail(e);
  // A pattern ending in '\\' names no item (what Wine and Windows say).
  if (parsed.parts.empty() || parsed.trailingSeparator) return fail(win::kErrorFileNotFound);
  NodePtr folder;
  if (auto e = s.WalkParent(parsed, folder)) return fail(e);
  const Text wanted = FoldKey(parsed.parts.back());
  HandleRec rec;
  rec.kind = HandleKind::kFind;
  rec.what = pattern;
  if (folder->parent) {  // a drive's root has no "." and ".."
    if (WildcardMatch(wanted, u".")) rec.found.push_back(ItemOf(*folder, u"."));
    if (WildcardMatch(wanted, u"..")) rec.found.push_back(ItemOf(*folder->parent, u".."));
  }
  for (const auto& [key, child] : folder->children)
    if (WildcardMatch(wanted, key)) rec.found.push_back(ItemOf(*child, child->name));
  if (rec.found.empty()) return fail(win::kErrorFileNotFound);
  data = rec.found[0];
  rec.next = 1;
  return s.NewHandle(std::move(rec));
}

bool MemoryHost::FindNextFile(Handle find, FindData& data) {
  auto& s = *m_state;
  const HostCallScope call(s, HostOp::kFindNextFile, find, HandleKind::kFind);
  if (call.Failed()) return false;
  HandleRec* rec = call.rec;
  if (!rec) return s.SetError(win::kErrorInvalidHandle), false;
  if (rec->next >= rec->found.size()) return s.SetError(win::kErrorNoMoreFiles), false;
  data = rec->found[rec->next++];
  return true;
}

bool MemoryHost::FindClose(Handle find) {
  auto& s = *m_state;
  const HostCallScope call(s, HostOp::kFindClose, find, HandleKind::kFind);
  if (call.Failed()) return false;
  HandleRec* rec = call.rec;
  if (!rec) return s.SetError(win::kErrorInvalidHandle), false;
  s.handles.erase(find);
  return true;
}

// The name is folder + '\' + up to three units of prefix + the number in hex + ".tmp", the
// form Wine gives. With unique 0 the host picks a free number and creates the file.
std::uint32_t MemoryHost::GetTempFileName(const Text& folder, const Text& prefix,
                                          std::uint32_t unique, Text& name) {
  auto& s = *m_state;
  name.clear();
  const HostCallScope call(s, HostOp::kGetTempFileName, folder);
  if (call.Failed()) return 0;
  if (folder.size() > win::kMaxTempFileFolder) return s.SetError(win::kErrorBufferOverflow), 0;
  ParsedPath parsed;
  std::uint32_t error = s.Parse(folder, parsed);
  NodePtr dir = error ? nullptr : s.Lookup(parsed, true, error);
  if (!dir || !dir->isDir) return s.SetError(kErrorDirectory), 0;
  Text base = folder;
  if (base.empty() || base.back() != u'\\') base += u'\\';
  base += prefix.substr(0, 3);
  unique &= 0xFFFF;
  if (unique != 0) {
    name = base + Hex(unique, false) + u".tmp";
    return unique;
  }
  const std::uint32_t first = (s.tempCounter++ + s.clock) % 0xFFFF + 1;
  std::uint32_t n = first;
  do {
    const Text candidate = base + Hex(n, false) + u".tmp";
    ParsedPath cp;
    NodePtr parent;
    if (auto e = s.Parse(candidate, cp)) return s.SetError(e), 0;
    if (auto e = s.WalkParent(cp, parent)) return s.SetError(e), 0;
    if (!parent->children.count(FoldKey(cp.parts.back()))) {
      auto node = s.AddChild(parent, cp.parts.back(), false);
      node->attributes = win::kFileAttributeArchive;
      name = candidate;
      return n;
    }
    n = n % 0xFFFF + 1;
  } while (n != first);
  return s.SetError(win::kErrorFileExists), 0;
}

namespace {
// GetTempPathW and GetWindowsDirectoryW: the length when the path and its NUL fit in size
// units; otherwise the size needed, NUL included, and nothing in the buffer.
std::uint32_t CopyIfItFits(const Text& value, std::uint32_t size, Text& path) {
  const auto length = static_cast<std::uint32_t>(value.size());
  if (length >= size) return length + 1;
  path = value;
  return length;
}
}  // namespace

std::uint32_t MemoryHost::GetTempPath(std::uint32_t size, Text& path) {
  auto& s = *m_state;
  path.clear();
  const HostCallScope call(s, HostOp::kGetTempPath, Dec(size));
  if (call.Failed()) return 0;
  if (s.tempPathFails) return s.SetError(win::kErrorPathNotFound), 0;
  return CopyIfItFits(s.tempPath, size, path);
}

std::uint32_t MemoryHost::GetWindowsDirectory(std::uint32_t size, Text& path) {
  auto& s = *m_state;
  path.clear();
  const HostCallScope call(s, HostOp::kGetWindowsDirectory, Dec(size));
  if (call.Failed()) return 0;
  return CopyIfItFits(s.windowsDirectory, size, path);
}

std::uint32_t MemoryHost::GetSystemDirectory(std::uint32_t size, Text& path) {
  auto& s = *m_state;
  path.clear();
  const HostCallScope call(s, HostOp::kGetSystemDirectory, Dec(size));
  if (call.Failed()) return 0;
  return CopyIfItFits(s.systemDirectory, size, path);
}

}  // namespace sfx
