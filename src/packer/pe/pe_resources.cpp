// Resource tree reading (three levels: type, name, language) and the layout of a new
// resource section in the conventional order: all tables, then the name strings, then the
// data entries, then the data, each item's data aligned to 8 bytes.
#include "packer/pe/pe_resources.h"

#include <algorithm>
#include <map>

#include "format/utf.h"
#include "packer/base/byte_io.h"
#include "packer/base/error.h"
#include "packer/base/terminal_text.h"
#include "packer/pe/pe_compose.h"
#include "packer/pe/pe_format.h"
#include "packer/zip/windows_case.h"

namespace sfx::pack {

// Reads a PE resource tree into a flat list of items, answers lookups on such a list with the
// loader's own search, and lays a list out as a new section. TreeReader walks the tables by
// recursion and turns a data entry into an item that says where its bytes lie. The lookups rebuild
// tables from the flat list by grouping neighbours with equal ids, so they show what Windows sees
// just as long as the items keep the order they were read in. LayOutResources gives up that order:
// it sorts the items, and LayoutBuilder then plans the offsets before it writes a byte.
std::string ResourceId::Show() const {
  // A name comes from a file: shown with its control characters escaped, on one line.
  return isName ? EscapeForTerminal(Utf16ToUtf8(name), false) : "#" + std::to_string(number);
}

namespace {

// Units compared exactly, as the loader's binary search compares them.
int CompareNames(const std::u16string& a, const std::u16string& b) { return a.compare(b); }

// Resource tables of real images hold a few dozen entries; this bounds a hostile tree that
// points its tables back at each other.
inline constexpr std::size_t kMaxResourceEntries = 1 << 16;

// One reader serves one walk, because m_entries counts across the whole tree. Tables, names and
// data entries are addressed from m_root, the RVA of the resource directory; the data itself is
// addressed from the image base.
class TreeReader {
 public:
  TreeReader(const PeImage& image, InputFile& in, const fs::path& file, std::string what)
      : m_image(image),
        m_in(in),
        m_file(file),
        m_what(std::move(what)),
        m_root(image.Directory(pe::kDirResource).address) {}

  // path is one item shared by the whole recursion: a level overwrites its own field before it
  // goes down, so Leaf finds the ids of its ancestors there. For type 16, name 1, language 0x0409,
  // level 0 sets type, level 1 name and level 2 language.
  void Table(std::uint32_t offset, int level, ResourceItem& path, std::vector<ResourceItem>& out) {
    const auto head = Read(offset, pe::rsrc::kTableSize);
    const ByteReader h(head, "a resource table of the " + m_what);
    const std::uint32_t count = h.U16(pe::rsrc::kNamedEntries) + h.U16(pe::rsrc::kIdEntries);
    // The depth is bounded by kLevels, but many entries may point at one table, so the total is
    // kept over the walk. A root of 1000 entries that share a child table of 1000 passes 65536 by
    // the 65th child (1000 + 65 * 1000 = 66000). The test comes before the entries are read.
    m_entries += count;
    if (m_entries > kMaxResourceEntries) Fail("the " + m_what + " lists too many resources");
    const auto entries = Read(offset + pe::rsrc::kTableSize, count * pe::rsrc::kEntrySize);
    const ByteReader e(entries, "a resource table of the " + m_what);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t nameField = e.U32(i * pe::rsrc::kEntrySize);
      const std::uint32_t target = e.U32(i * pe::rsrc::kEntrySize + 4);
      // The high bit of the target tells a table from a data entry, and the other 31 bits are the
      // offset: 0x80000018 is a table at 0x18.
      const bool isTable = (target & pe::rsrc::kHighBit) != 0;
      const std::uint32_t at = target & ~pe::rsrc::kHighBit;
      if (level == 0) path.type = Id(nameField);
      if (level == 1) path.name = Id(nameField);
      // The language is stored as the raw field, not through Id, so its high bit does not make it
      // a name.
      if (level == 2) path.language = nameField;
      if (level < pe::rsrc::kLevels - 1) {
        // Levels 0 and 1 must lead to a table and level 2 to data. This ends the recursion even
        // when the offsets form a loop.
        if (!isTable)
          Fail("the resource tree of the " + m_what + " has data where a table belongs");
        Table(at, level + 1, path, out);
      } else {
        if (isTable) Fail("the resource tree of the " + m_what + " is nested too deep");
        out.push_back(Leaf(at, path));
      }
    }
  }

 private:
  std::vector<std::uint8_t> Read(std::uint32_t offset, std::uint32_t size) {
    // The sum is made in 64 bits, so a large offset cannot wrap round to a low address that looks
    // valid: 0xF0000000 + 0x20000000 gives 0x110000000 and is refused.
    const std::uint64_t rva = static_cast<std::uint64_t>(m_root) + offset;
    const auto fileOffset = rva > 0xFFFFFFFFu
                                ? std::nullopt
                                : m_image.FileOffsetOf(static_cast<std::uint32_t>(rva), size);
    if (!fileOffset) Fail("the resource tree of the " + m_what + " points outside its sections");
    // Allocated after the range was found in the file, so a false size fails before it costs
    // memory.
    std::vector<std::uint8_t> bytes(size);
    m_in.ReadAt(*fileOffset, bytes);
    return bytes;
  }

  // With the high bit clear the low 16 bits are the number. With it set, the rest is the offset of
  // a counted string: a 16-bit length in units, then the units, with no terminator. A length of 3
  // means 6 bytes read at at + 2.
  ResourceId Id(std::uint32_t field) {
    if ((field & pe::rsrc::kHighBit) == 0)
      return ResourceId::Number(static_cast<std::uint16_t>(field));
    const std::uint32_t at = field & ~pe::rsrc::kHighBit;
    const auto lengthBytes = Read(at, 2);
    const std::uint16_t length = ByteReader(lengthBytes, "a resource name").U16(0);
    const auto units = Read(at + 2, 2u * length);
    const ByteReader u(units, "a resource name");
    std::u16string name;
    for (std::uint16_t k = 0; k < length; ++k) name.push_back(u.U16(2u * k));
    return ResourceId::Name(std::move(name));
  }

  // Copies the ids out of path, which the walk still needs for the next entries, and records where
  // the data lies without reading it.
  ResourceItem Leaf(std::uint32_t at, const ResourceItem& path) {
    const auto bytes = Read(at, pe::rsrc::kDataEntrySize);
    const ByteReader d(bytes, "a resource data entry of the " + m_what);
    ResourceItem item;
    item.type = path.type;
    item.name = path.name;
    item.language = path.language;
    item.codePage = d.U32(8);
    const std::uint32_t rva = d.U32(0), size = d.U32(4);
    // The data address is already an RVA of the image, so it must not go through Read, which would
    // add m_root to it.
    const auto fileOffset = m_image.FileOffsetOf(rva, size);
    if (!fileOffset)
      Fail("resource " + item.type.Show() + "/" + item.name.Show() + " of the " + m_what +
           " has its data outside the file");
    item.data.where = ResourceData::Where::kFile;
    item.data.file = m_file;
    item.data.offset = *fileOffset;
    item.data.size = size;
    return item;
  }

  const PeImage& m_image;
  InputFile& m_in;
  // Copied into the items, so that the data can be read from the file after this reader is gone.
  fs::path m_file;
  std::string m_what;
  std::uint32_t m_root;
  std::size_t m_entries = 0;
};

}  // namespace

bool ResourceIdLess(const ResourceId& a, const ResourceId& b) {
  if (a.isName != b.isName) return a.isName;
  // Units compare as plain values with no case folding: "a" (0x61) sorts after "Z" (0x5A).
  if (a.isName) return CompareNames(a.name, b.name) < 0;
  return a.number < b.number;
}

// The items come out depth first in the order the tables list them, even if that order is wrong.
// UnreachableResources depends on this to find tables the loader cannot search.
std::vector<ResourceItem> ReadResources(const PeImage& image, const fs::path& file, InputFile& in,
                                        const std::string& what) {
  std::vector<ResourceItem> items;
  const PeDirectory dir = image.Directory(pe::kDirResource);
  if (dir.address == 0 || dir.size == 0) return items;
  TreeReader reader(image, in, file, what);
  ResourceItem path;
  reader.Table(0, 0, path, items);
  return items;
}

bool SameResourceId(const ResourceId& a, const ResourceId& b) {
  // Equality is drawn from the order itself, so the sort in LayOutResources and the grouping of
  // its result cannot disagree.
  return !ResourceIdLess(a, b) && !ResourceIdLess(b, a);
}

ResourceId LookupForm(const ResourceId& id) {
  return id.isName ? ResourceId::Name(WindowsCaseKey(id.name)) : id;
}

namespace {

// One entry of a table as the items show it: its id and the items under it.
struct Run {
  ResourceId id;
  // Half-open indexes into the span given to Runs, not into the full item list.
  std::size_t begin, end;
};

// The entries of the table that holds items [begin, end) at level (0 type, 1 name, 2
// language), in the order the table lists them.
std::vector<Run> Runs(std::span<const ResourceItem> items, int level) {
  // A language is wrapped as a number, so that Search can treat the three levels alike.
  const auto key = [level](const ResourceItem& i) {
    return level == 0   ? i.type
           : level == 1 ? i.name
                        : ResourceId::Number(static_cast<std::uint16_t>(i.language));
  };
  // Just neighbours are joined. Types 3, 3, 16, 3 give the runs [0,2), [2,3) and [3,4), so an id
  // out of place stays visible as a separate entry.
  std::vector<Run> runs;
  for (std::size_t i = 0; i < items.size();) {
    std::size_t j = i + 1;
    while (j < items.size() && key(items[j]) == key(items[i])) ++j;
    runs.push_back(Run{key(items[i]), i, j});
    i = j;
  }
  return runs;
}

// The loader's search of one table: names binary-searched among the named entries (those
// listed first), numbers among the rest.
const Run* Search(const std::vector<Run>& runs, const ResourceId& query) {
  // Counts the leading names. For the ids A, B, 3, 16 it is 2: a name is sought in 0 to 1, a
  // number in 2 to 3.
  std::size_t named = 0;
  while (named < runs.size() && runs[named].id.isName) ++named;
  std::ptrdiff_t lo = query.isName ? 0 : static_cast<std::ptrdiff_t>(named);
  // Signed, because hi is -1 when there are no names or no entries; the loop then does not run.
  std::ptrdiff_t hi = static_cast<std::ptrdiff_t>(query.isName ? named : runs.size()) - 1;
  while (lo <= hi) {
    // There is no linear fallback, so a table out of order misses as it does in the loader. For
    // the ids 5, 3, 9 and the query 5, the middle is 3, the search moves right to 9, then ends
    // with nothing although 5 is listed.
    const std::ptrdiff_t mid = (lo + hi) / 2;
    const ResourceId& at = runs[static_cast<std::size_t>(mid)].id;
    const int c = query.isName ? CompareNames(query.name, at.name)
                               : (query.number == at.number  ? 0
                                  : query.number < at.number ? -1
                                                             : 1);
    if (c == 0) return &runs[static_cast<std::size_t>(mid)];
    if (c < 0)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return nullptr;
}

}  // namespace

// Narrows the list twice, by type and then by name within that type. The result is a view into
// items, so it is valid until that vector changes.
std::span<const ResourceItem> FindResourceLanguages(const std::vector<ResourceItem>& items,
                                                    const ResourceId& type,
                                                    const ResourceId& name) {
  const std::span<const ResourceItem> all(items);
  const std::vector<Run> types = Runs(all, 0);  // outlive what Search points into
  const Run* t = Search(types, LookupForm(type));
  if (!t) return {};
  const auto ofType = all.subspan(t->begin, t->end - t->begin);
  // Grouped within ofType, so the indexes of n count from the start of the type, not of items.
  const std::vector<Run> names = Runs(ofType, 1);
  const Run* n = Search(names, LookupForm(name));
  if (!n) return {};
  return ofType.subspan(n->begin, n->end - n->begin);
}

// languages must belong to one type and name, as FindResourceLanguages returns them. The preferred
// languages are binary-searched too, so one listed out of order can be passed over for a later
// choice.
const ResourceItem* PickLanguage(std::span<const ResourceItem> languages) {
  if (languages.empty()) return nullptr;
  const auto runs = Runs(languages, 2);
  for (const std::uint16_t language : {0x0000, 0x0409, 0x0009})
    if (const Run* r = Search(runs, ResourceId::Number(language))) return &languages[r->begin];
  return &languages.front();
}

const ResourceItem* FindResource(const std::vector<ResourceItem>& items, const ResourceId& type,
                                 const ResourceId& name) {
  return PickLanguage(FindResourceLanguages(items, type, name));
}

// Looks up each resource by its own ids and tests whether the search comes back to the very items
// it started from.
std::vector<std::string> UnreachableResources(const std::vector<ResourceItem>& items) {
  std::vector<std::string> problems;
  const std::span<const ResourceItem> all(items);
  for (const Run& t : Runs(all, 0)) {
    const auto ofType = all.subspan(t.begin, t.end - t.begin);
    for (const Run& n : Runs(ofType, 1)) {
      const std::string shown = ShowResource(t.id, n.id);
      const auto found = FindResourceLanguages(items, t.id, n.id);
      // Addresses are compared, not ids: the search may land on another entry with the same id, or
      // a stored "icon" may lead to a separate "ICON". An empty result fails the test as well.
      if (found.data() == ofType.data() + n.begin) {
        const auto languages = found.subspan(0, n.end - n.begin);
        // Kept in a variable because the test below compares pointers into this one vector.
        const auto runs = Runs(languages, 2);
        for (const Run& l : runs)
          if (Search(runs, l.id) != &l)
            problems.push_back("resource " + shown +
                               " lists its languages out of order: Windows cannot find language " +
                               std::to_string(l.id.number));
        continue;
      }
      // Case is tested before order: a name that changes when upper-cased stays out of reach even
      // in a well-sorted table.
      if (!(LookupForm(t.id) == t.id) || !(LookupForm(n.id) == n.id))
        problems.push_back(
            "resource " + shown + " has a lower-case name: Windows looks names up upper-cased (" +
            ShowResource(LookupForm(t.id), LookupForm(n.id)) + ") and never finds it");
      else
        problems.push_back("resource " + shown +
                           " cannot be found: its table is not in the order Windows searches "
                           "(names by their UTF-16 units, then numbers, each ascending)");
    }
  }
  return problems;
}

namespace {

bool SameId(const ResourceId& a, const ResourceId& b) { return SameResourceId(a, b); }

// Offsets of the tables, strings and data entries of a sorted item list.
class LayoutBuilder {
 public:
  // items must be sorted and free of duplicates, and must outlive the builder. rva is needed
  // because data entries hold image addresses, while the links between tables are offsets in the
  // section.
  LayoutBuilder(const std::vector<ResourceItem>& items, std::uint32_t rva)
      : m_items(items), m_rva(rva) {}

  ResourceLayout Build() {
    // Tables point forward to strings and data entries, so the offsets have to be known before the
    // first table is written.
    Plan();
    ByteWriter w;
    WriteTables(w);
    for (const auto& [offset, text] : m_strings) {
      // The tables already hold this offset; the check stops a file whose names would be read from
      // the wrong place.
      if (w.Size() != offset) Fail("internal: resource string misplaced");
      w.U16(static_cast<std::uint16_t>(text.size()));
      for (const char16_t unit : text) w.U16(unit);
    }
    // Brings the writer to m_dataEntriesAt, which Plan rounded the same way and the language
    // tables already point to.
    w.PadTo(pe::rsrc::kDataAlignment);
    ResourceLayout layout;
    // Data starts after the last data entry, whose place is reckoned before it is written. Entries
    // of 16 bytes from 0x60 on, for 3 items, put the first data at 0x90.
    std::uint64_t dataAt =
        AlignUp(w.Size() + m_items.size() * pe::rsrc::kDataEntrySize, pe::rsrc::kDataAlignment);
    for (const ResourceItem& item : m_items) {
      const std::uint64_t rva = m_rva + dataAt;
      // The second test catches a size so large that the 64-bit sum in the first one wraps.
      if (rva + item.data.size > 0xFFFFFFFFull || item.data.size > 0xFFFFFFFFull)
        Fail("the resources do not fit in a 32-bit image");
      w.U32(static_cast<std::uint32_t>(rva));
      w.U32(static_cast<std::uint32_t>(item.data.size));
      w.U32(item.codePage);
      w.U32(0);
      layout.dataOffsets.push_back(dataAt);
      // For 13 bytes at 0x90 the end is 0x9D, so the next item starts at 0xA0.
      dataAt = AlignUp(dataAt + item.data.size, pe::rsrc::kDataAlignment);
    }
    w.PadTo(pe::rsrc::kDataAlignment);
    layout.directory = std::move(w.Data());
    // The size stops at the last data byte, without padding. With no items it is just the empty
    // root table.
    layout.size = m_items.empty() ? layout.directory.size()
                                  : layout.dataOffsets.back() + m_items.back().data.size;
    return layout;
  }

 private:
  struct Table {
    std::vector<std::size_t> entries;  // first item of each entry
    std::vector<std::size_t> ends;     // one past the entry's last item
    int level;
    std::uint32_t offset = 0;
  };

  // Tables breadth first: the root, every type's table, every name's table.
  void Plan() {
    Split(0, m_items.size(), 0);
    std::uint32_t at = 0;
    for (Table& t : m_tables) {
      // One item has three tables of 16 + 8 bytes, at 0, 24 and 48. With no names to store, its
      // data entry is at 72 and its data at 88.
      t.offset = at;
      at += pe::rsrc::kTableSize +
            static_cast<std::uint32_t>(t.entries.size()) * pe::rsrc::kEntrySize;
    }
    for (std::size_t i = 0; i < m_items.size(); ++i) {
      for (const ResourceId* id : {&m_items[i].type, &m_items[i].name}) {
        // A name is stored once, even when several items use it or when it serves as both a type
        // and a name.
        if (!id->isName || m_stringAt.count(id->name)) continue;
        m_stringAt[id->name] = at;
        m_strings.emplace_back(at, id->name);
        at += 2 + 2 * static_cast<std::uint32_t>(id->name.size());
      }
    }
    m_dataEntriesAt = static_cast<std::uint32_t>(AlignUp(at, pe::rsrc::kDataAlignment));
  }

  // The queue takes child tables in the order of their entries, parents before children.
  // WriteTables relies on this numbering to link a table without searching for it.
  void Split(std::size_t begin, std::size_t end, int level) {
    std::vector<std::pair<int, std::pair<std::size_t, std::size_t>>> queue{{level, {begin, end}}};
    for (std::size_t q = 0; q < queue.size(); ++q) {
      // Copied, not referenced: the push_back below may move the queue's storage.
      const auto [lvl, range] = queue[q];
      Table t;
      t.level = lvl;
      for (std::size_t i = range.first; i < range.second;) {
        std::size_t j = i + 1;
        while (j < range.second && SameKey(m_items[i], m_items[j], lvl)) ++j;
        t.entries.push_back(i);
        t.ends.push_back(j);
        if (lvl < pe::rsrc::kLevels - 1) queue.push_back({lvl + 1, {i, j}});
        i = j;
      }
      m_tables.push_back(std::move(t));
    }
  }

  // One level is enough to compare, since the items of a range already agree on the levels above.
  static bool SameKey(const ResourceItem& a, const ResourceItem& b, int level) {
    if (level == 0) return SameId(a.type, b.type);
    if (level == 1) return SameId(a.name, b.name);
    return a.language == b.language;
  }

  void WriteTables(ByteWriter& w) {
    std::size_t child = 1;  // tables are numbered breadth first, as Split made them
    for (const Table& t : m_tables) {
      std::uint16_t named = 0;
      // IdAt gives null at the language level, so languages count as numbers. The loader uses this
      // count to split names from numbers, which works because the sort put names first.
      for (std::size_t e : t.entries) named += IdAt(e, t.level) && IdAt(e, t.level)->isName;
      w.U32(0);  // characteristics
      w.U32(0);  // time stamp: none, so that output is reproducible
      w.U32(0);  // version
      w.U16(named);
      w.U16(static_cast<std::uint16_t>(t.entries.size() - named));
      for (std::size_t k = 0; k < t.entries.size(); ++k) {
        const std::size_t e = t.entries[k];
        const ResourceId* id = IdAt(e, t.level);
        w.U32(id ? (id->isName ? pe::rsrc::kHighBit | m_stringAt.at(id->name) : id->number)
                 : m_items[e].language);
        // child runs on across tables: with two types, the root's entries take tables 1 and 2, and
        // the first name of the first type takes table 3. A language entry points to a data entry
        // by its item index, since these are written one per item in item order.
        if (t.level < pe::rsrc::kLevels - 1)
          w.U32(pe::rsrc::kHighBit | m_tables.at(child++).offset);
        else
          w.U32(m_dataEntriesAt + static_cast<std::uint32_t>(e) * pe::rsrc::kDataEntrySize);
      }
    }
  }

  const ResourceId* IdAt(std::size_t item, int level) const {
    if (level == 0) return &m_items[item].type;
    if (level == 1) return &m_items[item].name;
    return nullptr;
  }

  const std::vector<ResourceItem>& m_items;
  std::uint32_t m_rva;
  std::vector<Table> m_tables;
  std::map<std::u16string, std::uint32_t> m_stringAt;
  // The same offsets as m_stringAt, but in the order of writing, which a map sorted by name does
  // not keep.
  std::vector<std::pair<std::uint32_t, std::u16string>> m_strings;
  std::uint32_t m_dataEntriesAt = 0;
};

}  // namespace

// Sorts the caller's own vector because dataOffsets follows the sorted order; the caller must
// write the data in that order.
ResourceLayout LayOutResources(std::vector<ResourceItem>& items, std::uint32_t sectionRva) {
  std::stable_sort(items.begin(), items.end(), [](const ResourceItem& a, const ResourceItem& b) {
    if (!SameId(a.type, b.type)) return ResourceIdLess(a.type, b.type);
    if (!SameId(a.name, b.name)) return ResourceIdLess(a.name, b.name);
    return a.language < b.language;
  });
  // Duplicates are neighbours after the sort. Split would join them into one entry, and the second
  // one's data could not be reached.
  for (std::size_t i = 1; i < items.size(); ++i)
    if (SameId(items[i - 1].type, items[i].type) && SameId(items[i - 1].name, items[i].name) &&
        items[i - 1].language == items[i].language)
      Fail("resource " + items[i].type.Show() + "/" + items[i].name.Show() + " appears twice");
  return LayoutBuilder(items, sectionRva).Build();
}

}  // namespace sfx::pack
