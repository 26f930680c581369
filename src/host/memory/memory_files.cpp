// File operations of the in-memory host: CreateFile with share modes, dispositions and
// delete-on-close, reads and writes, deletion, attributes and folders.
#include <algorithm>
#include <cstring>

#include "host/memory/memory_state.h"

namespace sfx {
namespace {

constexpr std::uint32_t kSettableAttributes = 0x1 | 0x2 | 0x4 | 0x20 | 0x100 | 0x1000 | 0x2000;
constexpr std::uint32_t kFileReadData = 0x1, kFileWriteData = 0x2, kFileAppendData = 0x4;
constexpr std::uint32_t kDelete = 0x10000, kGenericAll = 0x10000000;
constexpr std::uint32_t kOpenAlways = 4, kTruncateExisting = 5;
constexpr std::uint32_t kErrorNegativeSeek = 131, kErrorDirectory = 267;

Opener OpenerFor(std::uint32_t access, std::uint32_t share, bool deleteOnClose) {
  Opener o;
  o.read = access & (win::kGenericRead | kGenericAll | kFileReadData);
  o.write = access & (win::kGenericWrite | kGenericAll | kFileWriteData | kFileAppendData);
  o.del = deleteOnClose || (access & (kDelete | kGenericAll));
  o.share = share;
  o.deleteOnClose = deleteOnClose;
  return o;
}

}  // namespace

std::uint32_t ReportedAttributes(const Node& node) {
  std::uint32_t a = node.attributes;
  if (node.isDir) a |= win::kFileAttributeDirectory;
  if (node.IsLink()) a |= win::kFileAttributeReparsePoint;
  return a == 0 ? win::kFileAttributeNormal : a;
}

std::uint32_t MemoryHost::State::ShareConflict(const Node& node, const Opener& o) {
  for (const auto& [id, other] : node.openers) {
    if ((o.read && !(other.share & win::kFileShareRead)) ||
        (o.write && !(other.share & win::kFileShareWrite)) ||
        (o.del && !(other.share & win::kFileShareDelete)) ||
        (other.read && !(o.share & win::kFileShareRead)) ||
        (other.write && !(o.share & win::kFileShareWrite)) ||
        (other.del && !(o.share & win::kFileShareDelete)))
      return win::kErrorSharingViolation;
  }
  return 0;
}

void MemoryHost::State::CloseOpener(const NodePtr& node, std::uint64_t id) {
  auto it = node->openers.find(id);
  if (it == node->openers.end()) return;
  if (it->second.deleteOnClose) node->deletePending = true;
  node->openers.erase(it);
  if (node->openers.empty() && node->deletePending) Unlink(node);
}

Handle MemoryHost::CreateFile(const Text& path, std::uint32_t access, std::uint32_t share,
                              std::uint32_t disposition, std::uint32_t flags) {
  auto& s = *m_state;
  const HostCallScope call(s, HostOp::kCreateFile, path);
  if (call.Failed()) return kInvalidHandle;
  auto fail = [&](std::uint32_t e) {
    s.SetError(e);
    return kInvalidHandle;
  };
  ParsedPath parsed;
  if (auto e = s.Parse(path, parsed)) return fail(e);
  if (parsed.parts.empty()) return fail(win::kErrorAccessDenied);
  const bool deleteOnClose = flags & win::kFileFlagDeleteOnClose;
  const Opener opener = OpenerFor(access, share, deleteOnClose);
  HandleRec rec;
  rec.kind = HandleKind::kFile;
  rec.what = path;
  rec.read = opener.read;
  rec.write = opener.write;
  rec.writeAttributes = opener.write || (access & win::kFileWriteAttributes);
  if (IsDeviceName(parsed.parts.back())) {
    s.deviceOpens.push_back(path);
    rec.device = true;
    s.SetError(0);
    return s.NewHandle(std::move(rec));
  }
  NodePtr parent;
  if (auto e = s.WalkParent(parsed, parent)) return fail(e);
  auto found = parent->children.find(FoldKey(parsed.parts.back()));
  NodePtr node = found == parent->children.end() ? nullptr : found->second;
  // "name\" names a folder; as a file it is no valid name (what Wine and Windows say).
  if (parsed.trailingSeparator && !(node && node->isDir)) return fail(win::kErrorInvalidName);
  std::uint32_t success = 0;
  if (node) {
    if (node->isDir) {
      const bool openOnly = disposition == win::kOpenExisting || disposition == kOpenAlways;
      if (!(flags & win::kFileFlagBackupSemantics) || !openOnly)
        return fail(win::kErrorAccessDenied);
      if (!(flags & win::kFileFlagOpenReparsePoint)) node = s.FollowLink(node);
      if (!node) return fail(win::kErrorPathNotFound);
    } else {
      if (node->deletePending) return fail(win::kErrorAccessDenied);
      if (disposition == win::kCreateNew) return fail(win::kErrorFileExists);
      const bool replaces = disposition == win::kCreateAlways || disposition == kTruncateExisting;
      if ((node->attributes & win::kFileAttributeReadOnly) &&
          (opener.write || opener.del || replaces))
        return fail(win::kErrorAccessDenied);
      if (disposition == win::kCreateAlways) {
        const std::uint32_t kept = win::kFileAttributeHidden | win::kFileAttributeSystem;
        if ((node->attributes & kept & ~flags) != 0) return fail(win::kErrorAccessDenied);
      }
    }
    if (auto e = State::ShareConflict(*node, opener)) return fail(e);
    if (!node->isDir && (disposition == win::kCreateAlways || disposition == kTruncateExisting)) {
      node->data.clear();
      node->times.write = s.NowAsFileTime();
      if (disposition == win::kCreateAlways)
        node->attributes = (flags & kSettableAttributes) | win::kFileAttributeArchive;
    }
    if (disposition == win::kCreateAlways || disposition == kOpenAlways)
      success = win::kErrorAlreadyExists;
  } else {
    if (disposition == win::kOpenExisting || disposition == kTruncateExisting)
      return fail(win::kErrorFileNotFound);
    if (disposition < win::kCreateNew || disposition > kTruncateExisting)
      return fail(win::kErrorInvalidParameter);
    if (deleteOnClose && !opener.del) return fail(win::kErrorInvalidParameter);
    node = s.AddChild(parent, parsed.parts.back(), false);
    node->attributes = (flags & kSettableAttributes) | win::kFileAttributeArchive;
  }
  rec.node = node;
  const Handle h = s.NewHandle(std::move(rec));
  node->openers[h] = opener;
  s.SetError(success);
  return h;
}

bool MemoryHost::ReadFile(Handle file, void* buffer, std::uint32_t size, std::uint32_t& read) {
  auto& s = *m_state;
  read = 0;
  const HostCallScope call(s, HostOp::kReadFile, file, HandleKind::kFile);
  if (call.Failed()) return false;
  HandleRec* rec = call.rec;
  if (!rec) return s.SetError(win::kErrorInvalidHandle), false;
  if (!rec->read) return s.SetError(win::kErrorAccessDenied), false;
  if (rec->device) return true;
  if (rec->node->isDir) return s.SetError(win::kErrorAccessDenied), false;
  const auto& data = rec->node->data;
  if (rec->position < data.size()) {
    const auto n = std::min<std::uint64_t>(size, data.size() - rec->position);
    std::memcpy(buffer, data.data() + rec->position, n);
    read = static_cast<std::uint32_t>(n);
    rec->position += n;
  }
  return true;
}

bool MemoryHost::WriteFile(Handle file, const void* buffer, std::uint32_t size,
                           std::uint32_t& written) {
  auto& s = *m_state;
  written = 0;
  const HostCallScope call(s, HostOp::kWriteFile, file, HandleKind::kFile);
  if (call.Failed()) return false;
  HandleRec* rec = call.rec;
  if (!rec) return s.SetError(win::kErrorInvalidHandle), false;
  if (!rec->write) return s.SetError(win::kErrorAccessDenied), false;
  if (rec->device) return written = size, true;
  if (rec->node->isDir) return s.SetError(win::kErrorAccessDenied), false;
  if (s.diskBudget) {
    if (size > *s.diskBudget) return s.SetError(win::kErrorDiskFull), false;
    *s.diskBudget -= size;
  }
  auto& data = rec->node->data;
  if (data.size() < rec->position + size) data.resize(rec->position + size);
  if (size) std::memcpy(data.data() + rec->position, buffer, size);
  rec->position += size;
  written = size;
  rec->node->times.write = s.NowAsFileTime();
  return true;
}

bool MemoryHost::SetFilePointer(Handle file, std::int64_t distance, std::uint32_t method,
                                std::int64_t& position) {
  auto& s = *m_state;
  const HostCallScope call(s, HostOp::kSetFilePointer, file, HandleKind::kFile);
  if (call.Failed()) return false;
  HandleRec* rec = call.rec;
  if (!rec) return s.SetError(win::kErrorInvalidHandle), false;
  std::int64_t base = 0;
  if (method == win::kFileCurrent) {
    base = static_cast<std::int64_t>(rec->position);
  } else if (method == win::kFileEnd) {
    base = rec->node ? static_cast<std::int64_t>(rec->node->data.size()) : 0;
  } else if (method != win::kFileBegin) {
    return s.SetError(win::kErrorInvalidParameter), false;
  }
  if (distance < 0 && base + distance < 0) return s.SetError(kErrorNegativeSeek), false;
  rec->position = static_cast<std::uint64_t>(base + distance);
  position = base + distance;
  return true;
}

bool MemoryHost::SetFileTime(Handle file, const FileTime* creation, const FileTime* access,
                             const FileTime* write) {
  auto& s = *m_state;
  const HostCallScope call(s, HostOp::kSetFileTime, file, HandleKind::kFile);
  if (call.Failed()) return false;
  HandleRec* rec = call.rec;
  if (!rec) return s.SetError(win::kErrorInvalidHandle), false;
  if (!rec->writeAttributes) return s.SetError(win::kErrorAccessDenied), false;
  if (rec->device) return true;
  if (creation) rec->node->times.creation = *creation;
  if (access) rec->node->times.access = *access;
  if (write) rec->node->times.write = *write;
  return true;
}

// Each drive a volume of its own serial number.
constexpr std::uint32_t kVolumeSerialBase = 0x5F3C0000u;

bool MemoryHost::GetFileIdentity(Handle file, FileIdentity& identity) {
  std::unique_lock lock(m_state->mutex);
  auto& s = *m_state;
  HandleRec* rec = s.Find(file, HandleKind::kFile);
  if (auto e = s.Enter(HostOp::kGetFileIdentity, rec ? rec->what : Text{}))
    return s.SetError(e), false;
  if (!rec) return s.SetError(win::kErrorInvalidHandle), false;
  if (rec->device) return s.SetError(win::kErrorInvalidFunction), false;
  // The drive the file is on, which a link may have led to from another.
  const Node* root = rec->node.get();
  while (root->parent) root = root->parent;
  identity.volumeSerial = kVolumeSerialBase + (root->name.empty() ? 0u : root->name[0]);
  identity.fileIndex = rec->node->index;
  return true;
}

bool MemoryHost::DeleteFile(const Text& path) {
  auto& s = *m_state;
  const HostCallScope call(s, HostOp::kDeleteFile, path);
  if (call.Failed()) return false;
  ParsedPath parsed;
  if (auto e = s.Parse(path, parsed)) return s.SetError(e), false;
  std::uint32_t error = 0;
  NodePtr node = parsed.parts.empty() ? nullptr : s.Lookup(parsed, false, error);
  if (parsed.parts.empty()) return s.SetError(win::kErrorAccessDenied), false;
  if (parsed.trailingSeparator) return s.SetError(win::kErrorInvalidName), false;
  if (!node) return s.SetError(error), false;
  if (node->isDir || node->deletePending || (node->attributes & win::kFileAttributeReadOnly))
    return s.SetError(win::kErrorAccessDenied), false;
  for (const auto& [id, o] : node->openers)
    if (!(o.share & win::kFileShareDelete)) return s.SetError(win::kErrorSharingViolation), false;
  if (node->openers.empty()) {
    s.Unlink(node);
  } else {
    node->deletePending = true;  // the name goes with the last handle
  }
  return true;
}

std::uint32_t MemoryHost::GetFileAttributes(const Text& path) {
  auto& s = *m_state;
  const HostCallScope call(s, HostOp::kGetFileAttributes, path);
  if (call.Failed()) return win::kInvalidFileAttributes;
  ParsedPath parsed;
  if (auto e = s.Parse(path, parsed)) return s.SetError(e), win::kInvalidFileAttributes;
  std::uint32_t error = 0;
  NodePtr node = s.Lookup(parsed, false, error);
  if (!node) return s.SetError(error), win::kInvalidFileAttributes;
  if (parsed.trailingSeparator && !node->isDir)
    return s.SetError(win::kErrorPathNotFound), win::kInvalidFileAttributes;
  return ReportedAttributes(*node);
}

bool MemoryHost::SetFileAttributes(const Text& path, std::uint32_t attributes) {
  auto& s = *m_state;
  const HostCallScope call(s, HostOp::kSetFileAttributes, path);
  if (call.Failed()) return false;
  ParsedPath parsed;
  if (auto e = s.Parse(path, parsed)) return s.SetError(e), false;
  std::uint32_t error = 0;
  NodePtr node = s.Lookup(parsed, false, error);
  if (!node) return s.SetError(error), false;
  if (parsed.trailingSeparator && !node->isDir) return s.SetError(win::kErrorPathNotFound), false;
  node->attributes = attributes & kSettableAttributes;
  return true;
}

bool MemoryHost::CreateDirectory(const Text& path) {
  auto& s = *m_state;
  const HostCallScope call(s, HostOp::kCreateDirectory, path);
  if (call.Failed()) return false;
  ParsedPath parsed;
  if (auto e = s.Parse(path, parsed)) return s.SetError(e), false;
  // CreateDirectoryW leaves room for an 8.3 name inside the new folder.
  if (s.maxPath != 0 && parsed.Full().size() > s.maxPath - 12)
    return s.SetError(win::kErrorFilenameExcedRange), false;
  if (parsed.parts.empty()) return s.SetError(win::kErrorAccessDenied), false;
  NodePtr parent;
  if (auto e = s.WalkParent(parsed, parent)) return s.SetError(e), false;
  if (parent->children.count(FoldKey(parsed.parts.back())))
    return s.SetError(win::kErrorAlreadyExists), false;
  s.AddChild(parent, parsed.parts.back(), true);
  return true;
}

bool MemoryHost::RemoveDirectory(const Text& path) {
  auto& s = *m_state;
  const HostCallScope call(s, HostOp::kRemoveDirectory, path);
  if (call.Failed()) return false;
  ParsedPath parsed;
  if (auto e = s.Parse(path, parsed)) return s.SetError(e), false;
  if (parsed.parts.empty()) return s.SetError(win::kErrorAccessDenied), false;
  std::uint32_t error = 0;
  NodePtr node = s.Lookup(parsed, false, error);
  if (!node) return s.SetError(error), false;
  if (!node->isDir) return s.SetError(kErrorDirectory), false;
  // A read-only folder goes like any other: Wine removes it, and so does this host.
  if (!node->IsLink() && !node->children.empty()) return s.SetError(win::kErrorDirNotEmpty), false;
  for (const auto& [id, o] : node->openers)
    if (!(o.share & win::kFileShareDelete)) return s.SetError(win::kErrorSharingViolation), false;
  s.Unlink(node);
  return true;
}

}  // namespace sfx
