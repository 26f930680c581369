// Paths in the in-memory tree: parsing and normalising as Win32 does it (separators, "." and
// "..", trailing dots and blanks, invalid characters), and walking the tree through links.
#include "host/memory/memory_state.h"

namespace sfx {
namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool IsLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

bool IsInvalidChar(char16_t c, bool wildcards) {
  if (c < 0x20) return true;
  switch (c) {
    case u'<':
    case u'>':
    case u'"':
    case u'|':
    case u':': return true;
    case u'*':
    case u'?': return !wildcards;
    default: return false;
  }
}

std::vector<Text> Split(const Text& rest) {
  std::vector<Text> segments;
  Text current;
  for (char16_t c : rest) {
    if (IsSeparator(c)) {
      segments.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  segments.push_back(current);  // the final segment; empty when the path ends in '\'
  return segments;
}

}  // namespace

Text ParsedPath::Full() const {
  Text out{drive, u':', u'\\'};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += u'\\';
    out += parts[i];
  }
  return out;
}

// Inner segments lose one trailing '.', the final one every trailing '.' and ' ' (what
// RtlGetFullPathName does); "." and ".." are resolved; runs of separators collapse.
std::uint32_t MemoryHost::State::Parse(const Text& path, ParsedPath& out,
                                       bool wildcardsInLast) const {
  if (path.empty()) return win::kErrorPathNotFound;
  Text rest = path;
  if (rest.starts_with(u"\\\\?\\")) rest = rest.substr(4);
  out = ParsedPath{};
  if (rest.size() >= 2 && IsLetter(rest[0]) && rest[1] == u':') {
    out.drive = UpperChar(rest[0]);
    rest = rest.substr(2);
    if (rest.empty() || !IsSeparator(rest[0])) {
      if (out.drive == currentDirectory.drive) out.parts = currentDirectory.parts;
    }
  } else if (rest.size() >= 2 && IsSeparator(rest[0]) && IsSeparator(rest[1])) {
    return win::kErrorPathNotFound;  // UNC paths: no network here
  } else {
    out.drive = currentDirectory.drive;
    if (rest.empty() || !IsSeparator(rest[0])) out.parts = currentDirectory.parts;
  }
  out.trailingSeparator = !rest.empty() && IsSeparator(rest.back());
  auto segments = Split(rest);
  for (std::size_t i = 0; i < segments.size(); ++i) {
    Text segment = segments[i];
    const bool last = i + 1 == segments.size();
    if (segment == u"." || segment.empty()) continue;
    if (segment == u"..") {
      if (!out.parts.empty()) out.parts.pop_back();
      continue;
    }
    if (last) {
      while (!segment.empty() && (segment.back() == u'.' || segment.back() == u' '))
        segment.pop_back();
      if (segment.empty()) continue;
    } else if (segment.back() == u'.') {
      segment.pop_back();
    }
    for (char16_t c : segment)
      if (IsInvalidChar(c, last && wildcardsInLast)) return win::kErrorInvalidName;
    if (segment.size() > 255) return win::kErrorFilenameExcedRange;
    out.parts.push_back(segment);
  }
  if (maxPath != 0 && out.Full().size() >= maxPath) return win::kErrorPathNotFound;
  return 0;
}

NodePtr MemoryHost::State::FollowLink(const NodePtr& link, int depth) const {
  if (!link || !link->IsLink()) return link;
  if (depth > 31) return nullptr;
  ParsedPath target;
  if (Parse(link->linkTarget, target) != 0) return nullptr;
  std::uint32_t error = 0;
  NodePtr node = Lookup(target, true, error);
  return node && node->isDir ? FollowLink(node, depth + 1) : nullptr;
}

std::uint32_t MemoryHost::State::WalkParent(const ParsedPath& path, NodePtr& parent) const {
  auto drive = drives.find(path.drive);
  if (drive == drives.end()) return win::kErrorPathNotFound;
  NodePtr node = drive->second;
  for (std::size_t i = 0; i + 1 < path.parts.size(); ++i) {
    auto child = node->children.find(FoldKey(path.parts[i]));
    if (child == node->children.end() || !child->second->isDir) return win::kErrorPathNotFound;
    node = FollowLink(child->second);
    if (!node) return win::kErrorPathNotFound;
  }
  parent = node;
  return 0;
}

NodePtr MemoryHost::State::Lookup(const ParsedPath& path, bool followLast,
                                  std::uint32_t& error) const {
  NodePtr parent;
  error = WalkParent(path, parent);
  if (error) return nullptr;
  if (path.parts.empty()) return parent;  // the drive's root
  auto child = parent->children.find(FoldKey(path.parts.back()));
  if (child == parent->children.end()) {
    error = win::kErrorFileNotFound;
    return nullptr;
  }
  if (!followLast || !child->second->IsLink()) return child->second;
  NodePtr target = FollowLink(child->second);
  if (!target) error = win::kErrorPathNotFound;
  return target;
}

NodePtr MemoryHost::State::LookupText(const Text& path, bool followLast) const {
  ParsedPath parsed;
  if (Parse(path, parsed) != 0) return nullptr;
  std::uint32_t error = 0;
  return Lookup(parsed, followLast, error);
}

NodePtr MemoryHost::State::AddChild(const NodePtr& parent, const Text& name, bool isDir) {
  auto node = std::make_shared<Node>();
  node->name = name;
  node->isDir = isDir;
  node->parent = parent.get();
  node->index = ++nextFileIndex;
  const FileTime now = NowAsFileTime();
  node->times = FileTimes{now, now, now};
  parent->children[FoldKey(name)] = node;
  return node;
}

void MemoryHost::State::Unlink(const NodePtr& node) {
  if (node->parent) node->parent->children.erase(FoldKey(node->name));
  node->parent = nullptr;
}

NodePtr MemoryHost::State::EnsureFolder(const ParsedPath& path) {
  NodePtr& root = drives[path.drive];
  if (!root) {
    root = std::make_shared<Node>();
    root->name = Text{path.drive, u':'};
    root->isDir = true;
  }
  NodePtr node = root;
  for (const auto& part : path.parts) {
    auto child = node->children.find(FoldKey(part));
    NodePtr next;
    if (child == node->children.end()) {
      next = AddChild(node, part, true);
    } else {
      next = FollowLink(child->second);
      if (!next || !next->isDir) return nullptr;
    }
    node = next;
  }
  return node;
}

Text MemoryHost::State::PathOf(const Node& node) const {
  if (!node.parent) return node.name + u"\\";
  Text path = node.name;
  for (const Node* p = node.parent; p; p = p->parent) {
    path = p->parent ? p->name + u"\\" + path : p->name + u"\\" + path;
  }
  return path;
}

bool MemoryHost::State::SamePath(const Text& a, const Text& b) const {
  ParsedPath pa, pb;
  if (Parse(a, pa) != 0 || Parse(b, pb) != 0) return FoldKey(a) == FoldKey(b);
  return FoldKey(pa.Full()) == FoldKey(pb.Full());
}

}  // namespace sfx
