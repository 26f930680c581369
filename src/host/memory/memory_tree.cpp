// The test's side of the in-memory file tree: placing files, folders and links, reading what
// the launcher left, holds of other programs, and the tree as a listing.
#include <stdexcept>

#include "host/memory/memory_state.h"

namespace sfx {

// Listings go through this function because Node::attributes leaves out the bits that follow from
// the kind of node.
std::uint32_t ReportedAttributes(const Node& node);  // memory_files.cpp

namespace {

// Also refuses a path without parts, such as a bare drive root, because the callers go on to use
// parts.back() and ParentOf.
ParsedPath ParseOrThrow(const MemoryHost::State& s, const Text& path) {
  ParsedPath parsed;
  if (s.Parse(path, parsed) != 0 || parsed.parts.empty())
    throw std::invalid_argument("MemoryHost: bad path " + Narrow(path));
  return parsed;
}

// Works on its own copy of the path. There must be at least one part, as pop_back on an empty
// vector is undefined; "C:\a" leaves the root of C.
ParsedPath ParentOf(ParsedPath path) {
  path.parts.pop_back();
  return path;
}

// Lists depth first, a folder ahead of its content and siblings in the order of their folded keys,
// which keeps listings repeatable. The caller holds the mutex.
void List(const Node& node, const Text& path, std::vector<TreeItem>& out) {
  for (const auto& [key, child] : node.children) {
    const Text childPath = path + u"\\" + child->name;
    out.push_back(
        TreeItem{childPath, ReportedAttributes(*child), child->data.size(), child->linkTarget});
    if (!child->IsLink()) List(*child, childPath, out);
  }
}

}  // namespace

// Creates missing parent folders, then places the file or overwrites the one already there. An
// existing file keeps its node, and with it its stored name, times and openers; no share check is
// made.
void MemoryHost::AddFile(const Text& path, const std::vector<std::uint8_t>& bytes,
                         std::uint32_t attributes) {
  std::unique_lock lock(m_state->mutex);
  auto& s = *m_state;
  const ParsedPath parsed = ParseOrThrow(s, path);
  NodePtr parent = s.EnsureFolder(ParentOf(parsed));
  if (!parent) throw std::invalid_argument("MemoryHost: a file blocks " + Narrow(path));
  auto found = parent->children.find(FoldKey(parsed.parts.back()));
  NodePtr node = found == parent->children.end() ? s.AddChild(parent, parsed.parts.back(), false)
                                                 : found->second;
  if (node->isDir) throw std::invalid_argument("MemoryHost: a folder is at " + Narrow(path));
  node->data = bytes;
  // The directory bit follows from the kind of node, and NORMAL only means that no other attribute
  // is set, so neither is stored.
  node->attributes = attributes & ~(win::kFileAttributeDirectory | win::kFileAttributeNormal);
}

// Takes no lock itself: the other overload locks, and std::mutex must not be locked twice by one
// thread.
void MemoryHost::AddFile(const Text& path, const std::string& bytes, std::uint32_t attributes) {
  AddFile(path, std::vector<std::uint8_t>(bytes.begin(), bytes.end()), attributes);
}

void MemoryHost::AddFolder(const Text& path, std::uint32_t attributes) {
  std::unique_lock lock(m_state->mutex);
  auto& s = *m_state;
  ParsedPath parsed;
  if (s.Parse(path, parsed) != 0) throw std::invalid_argument("MemoryHost: bad path");
  NodePtr node = s.EnsureFolder(parsed);
  if (!node) throw std::invalid_argument("MemoryHost: a file blocks " + Narrow(path));
  // A drive root is accepted here, unlike in AddFile, but its attributes are left alone. A folder
  // that already exists gets the new attributes.
  if (!parsed.parts.empty()) node->attributes = attributes & ~win::kFileAttributeDirectory;
}

// Unlike AddFile, refuses a name that is already taken. The target is stored as given, without
// parsing it or checking that it exists.
void MemoryHost::AddFolderLink(const Text& path, const Text& target) {
  std::unique_lock lock(m_state->mutex);
  auto& s = *m_state;
  const ParsedPath parsed = ParseOrThrow(s, path);
  NodePtr parent = s.EnsureFolder(ParentOf(parsed));
  if (!parent || parent->children.count(FoldKey(parsed.parts.back())))
    throw std::invalid_argument("MemoryHost: cannot place a link at " + Narrow(path));
  NodePtr link = s.AddChild(parent, parsed.parts.back(), true);
  // This text is what makes the node a link, since IsLink tests only whether it is empty.
  link->linkTarget = target;
}

std::string MemoryHost::ReadFileBytes(const Text& path) const {
  std::unique_lock lock(m_state->mutex);
  NodePtr node = m_state->LookupText(path, true);
  if (!node || node->isDir) throw std::runtime_error("MemoryHost: no file " + Narrow(path));
  return std::string(node->data.begin(), node->data.end());
}

// Follows a link in the last part too, so the answer is about the link's target and not the link.
bool MemoryHost::Exists(const Text& path) const {
  std::unique_lock lock(m_state->mutex);
  return m_state->LookupText(path, true) != nullptr;
}

bool MemoryHost::FileExists(const Text& path) const {
  std::unique_lock lock(m_state->mutex);
  NodePtr node = m_state->LookupText(path, true);
  return node && !node->isDir;
}

bool MemoryHost::FolderExists(const Text& path) const {
  std::unique_lock lock(m_state->mutex);
  NodePtr node = m_state->LookupText(path, true);
  return node && node->isDir;
}

// Does not follow a link in the last part, so a link reports its own attributes. A missing path
// gives the invalid value instead of an exception.
std::uint32_t MemoryHost::AttributesOf(const Text& path) const {
  std::unique_lock lock(m_state->mutex);
  NodePtr node = m_state->LookupText(path, false);
  return node ? ReportedAttributes(*node) : win::kInvalidFileAttributes;
}

FileTimes MemoryHost::FileTimesOf(const Text& path) const {
  std::unique_lock lock(m_state->mutex);
  NodePtr node = m_state->LookupText(path, true);
  if (!node) throw std::runtime_error("MemoryHost: nothing at " + Narrow(path));
  return node->times;
}

// Drives come in letter order and their roots get no item of their own; the first entries look
// like "C:\Temp". The result is a copy, so later changes to the tree do not show in it.
std::vector<TreeItem> MemoryHost::Tree() const {
  std::unique_lock lock(m_state->mutex);
  std::vector<TreeItem> out;
  for (const auto& [drive, root] : m_state->drives) List(*root, Text{drive, u':'}, out);
  return out;
}

Text MemoryHost::TreeText() const {
  Text out = u"tree:\n";
  // Tree locks the mutex, so this method must not hold it. A file of 3 bytes with attributes 0x20
  // prints as "C:\a.txt (3) [20]"; folders show no size.
  for (const auto& item : Tree()) {
    out += u"  " + item.path;
    if (!(item.attributes & win::kFileAttributeDirectory)) out += u" (" + Dec(item.size) + u")";
    if (!item.linkTarget.empty()) out += u" -> " + item.linkTarget;
    out += u" [" + Hex(item.attributes) + u"]\n";
  }
  return out;
}

// Checks only the form of the path, not that such a folder exists. On a bad path the old directory
// stays.
void MemoryHost::SetCurrentDirectory(const Text& path) {
  std::unique_lock lock(m_state->mutex);
  ParsedPath parsed;
  if (m_state->Parse(path, parsed) != 0) throw std::invalid_argument("MemoryHost: bad path");
  m_state->currentDirectory = parsed;
}

// Adds an opener as another program would, so that later opens can run into its share mode. Only
// the generic read and write bits of access count. A conflict throws before anything is recorded.
std::uint64_t MemoryHost::HoldFile(const Text& path, std::uint32_t access, std::uint32_t share) {
  std::unique_lock lock(m_state->mutex);
  auto& s = *m_state;
  NodePtr node = s.LookupText(path, true);
  if (!node) throw std::runtime_error("MemoryHost::HoldFile: nothing at " + Narrow(path));
  Opener o;
  o.read = access & win::kGenericRead;
  o.write = access & win::kGenericWrite;
  o.share = share;
  if (State::ShareConflict(*node, o))
    throw std::runtime_error("MemoryHost::HoldFile: sharing conflict on " + Narrow(path));
  // Hold ids live above every handle value, so they share the openers map safely.
  const std::uint64_t id = (std::uint64_t{1} << 62) + s.nextHold++;
  // The hold is kept twice: the node's openers take part in share checks, while holds lets
  // ReleaseHold find the node by id and keeps it alive until then.
  node->openers[id] = o;
  s.holds[id] = node;
  return id;
}

void MemoryHost::ReleaseHold(std::uint64_t holdId) {
  std::unique_lock lock(m_state->mutex);
  auto& s = *m_state;
  auto it = s.holds.find(holdId);
  // An unknown id, or one already released, is ignored.
  if (it == s.holds.end()) return;
  // Must come before the erase, because CloseOpener receives a reference to the pointer stored in
  // that map entry.
  s.CloseOpener(it->second, holdId);
  s.holds.erase(it);
}

}  // namespace sfx
