// The rows of the hostile-archive table, grouped by the attack they make.
#include "hostile_archives.h"

#include <algorithm>

#include "format/zip_format.h"
#include "support/zip_builder.h"

namespace sfx::hostile {
namespace {

using test::ExtraBlock;
using test::UnicodePathExtra;
using test::ZipBuilder;
using test::ZipEntrySpec;
using Bytes = std::vector<std::uint8_t>;

// Contents of the honest run file in nearly all rows. Checks on the outcome look at item names,
// not at these bytes.
constexpr char kSetup[] = "MZ honest setup";

// The honest run file every hostile archive ends with.
ZipBuilder& WithSetup(ZipBuilder& zip) { return zip.File("setup.exe", kSetup); }

// Writes v low byte first, as ZIP fields are stored: 0x1234 at 28 puts 0x34 at 28 and 0x12 at 29.
// The at() calls throw if the field lies past the end, so a wrong offset stops the table from
// being built.
void Put16(Bytes& bytes, std::size_t at, std::uint16_t v) {
  bytes.at(at) = static_cast<std::uint8_t>(v);
  bytes.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}

// These are matched as a part of the error box's text, not as the whole of it, so a row stays
// valid when the box adds the entry name or other detail.
constexpr char kUnsafe[] = "Unsafe entry";
constexpr char kDamaged[] = "Damaged archive";
constexpr char kUnsupported[] = "Unsupported archive";

// Collects the rows in the order the group functions add them. Refused and Extracts cover the
// plain case of one odd name before setup.exe; rows that bend headers build their own archive and
// call Add.
class Table {
 public:
  // A row whose first entry (named name) is refused before anything is written.
  void Refused(const std::string& name, const std::string& entryName, std::string failure) {
    ZipBuilder zip;
    zip.File(entryName, "evil");
    WithSetup(zip);
    // The empty list also covers setup.exe: a refused name must end the extraction, not be skipped
    // in favour of the entries after it.
    Add(name, zip.Bytes(), std::move(failure), {});
  }
  // A row whose first entry extracts as the file or folder `lands`.
  void Extracts(const std::string& name, const std::string& entryName, std::string lands) {
    ZipBuilder zip;
    zip.File(entryName, "fine");
    WithSetup(zip);
    // An empty failure text marks the row as one that must succeed.
    Add(name, zip.Bytes(), "", Sorted({std::move(lands), "setup.exe"}));
  }
  // Takes the expected items in any order and sorts them here. The values are then passed in the
  // order of HostileCase's members, so reordering that struct breaks this call.
  void Add(std::string name, Bytes archive, std::string failure, std::vector<std::string> extracted,
           bool runFileMissing = false) {
    m_rows.push_back({std::move(name), std::move(archive), std::move(failure),
                      Sorted(std::move(extracted)), runFileMissing});
  }
  // Moves the rows out, so it is to be called once, after the last group has been added.
  std::vector<HostileCase> Rows() { return std::move(m_rows); }

 private:
  // Plain byte order, the same as ItemsUnder gives for the real folder; the two lists are compared
  // element by element, so both sorts must agree. Capitals come before small letters: "LPT10"
  // before "setup.exe".
  static std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }
  std::vector<HostileCase> m_rows;
};

// The rule is that a ".." part is refused wherever it stands, not just when the path really
// escapes: "a/../b.txt" would resolve to b.txt inside the folder and is still expected to fail.
// The last two names aim at files that DressHost puts on the host, so a slip would show there as a
// changed file.
void Traversal(Table& t) {
  for (const char* name :
       {"../evil.txt", "..\\evil.txt", "a/../../evil.txt", "a\\..\\..\\evil.txt",
        "a/b/../../../evil.txt", "./../evil.txt", "a/../b.txt", "..", "a/..",
        "../Setup.0/left-by-an-earlier-run.txt", "..\\..\\Documents\\precious.docx"}) {
    t.Refused(std::string("traversal ") + name, name, kUnsafe);
  }
  // Rooted paths, drive paths, network shares and the device prefixes, with both kinds of slash.
  // "C:evil.txt" has no slash after the colon, so Windows takes it relative to the current folder
  // of drive C.
  for (const char* name :
       {"/evil.txt", "\\evil.txt", "/Windows/System32/version.dll", "C:/evil.txt", "C:evil.txt",
        "c:\\Windows\\evil.txt", "D:evil.txt", "\\\\server\\share\\evil.txt",
        "//server/share/evil.txt", "\\\\?\\C:\\evil.txt", "//?/C:/evil.txt", "\\\\.\\C:\\evil.txt",
        "\\\\?\\UNC\\server\\share\\evil.txt", "\\??\\C:\\evil.txt"}) {
    t.Refused(std::string("absolute ") + name, name, kUnsafe);
  }
}

void NameTricks(Table& t) {
  // A colon names a stream of a file, and Windows drops trailing dots and blanks, so "evil." would
  // be created as "evil", a name other than the one checked. The same holds for a folder part, as
  // in "dir./x.txt".
  for (const char* name : {"setup.exe:stream", "a:b/c.txt", "dir/x.txt::$DATA", "*.txt", "a?.txt",
                           "sub/*", "evil.", "evil ", "dir./x.txt", "dir /x.txt", "a<b", "a>b",
                           "a|b", "a\"b", "tab\there", "bell\x07"}) {
    t.Refused(std::string("name trick ") + name, name, kUnsafe);
  }
  // The loop adds COM1 to COM9 and LPT1 to LPT9, which makes 22 names. With the bare name, an
  // extension and a sub-folder each, they give 66 rows.
  std::vector<std::string> devices = {"CON", "PRN", "AUX", "NUL"};
  for (char d = '1'; d <= '9'; ++d) {
    devices.push_back(std::string("COM") + d);
    devices.push_back(std::string("LPT") + d);
  }
  for (const std::string& device : devices) {
    t.Refused("device " + device, device, kUnsafe);
    t.Refused("device " + device + ".txt", device + ".txt", kUnsafe);
    t.Refused("device sub/" + device, "sub/" + device, kUnsafe);
  }
  // The match must ignore case, stop at the first dot ("Nul.tar.gz"), drop blanks before it ("com1
  // .txt") and look at folder parts as well as the last one ("aux/x.txt").
  for (const char* name : {"con", "Nul.tar.gz", "com1 .txt", "lPt9", "aux/x.txt", "CON."}) {
    t.Refused(std::string("device ") + name, name, kUnsafe);
  }
  // Names that only look like devices are ordinary files.
  for (const char* name : {"console.txt", "COM0.txt", "LPT10", "nul_.txt", "xcon", "CONIN"}) {
    // A check by prefix alone would wrongly refuse "console.txt" and "LPT10"; these rows guard
    // against making the rule too wide.
    t.Extracts(std::string("not a device ") + name, name, name);
  }
}

void NulBytes(Table& t) {
  // The explicit length keeps what follows the NUL: 9 characters, the NUL and 10 more make 20.
  // Without it the string would end at the NUL and the row would test a plain "setup.exe".
  t.Refused("NUL in name", std::string("setup.exe\0../../evil", 20), kUnsafe);
  t.Refused("NUL at end of name", std::string("x.txt\0", 6), kUnsafe);
  ZipBuilder zip;
  // The header name is harmless here; the NUL sits in the Unicode Path name, again with its full
  // length given (2 + 1 + 7 = 10).
  zip.File("fine.txt", "x").Last().localExtra =
      UnicodePathExtra(std::string("ok\0../evil", 10), "fine.txt");
  WithSetup(zip);
  t.Add("NUL in Unicode Path", zip.Bytes(), kUnsafe, {});
}

// The local header is read only for its extra field, its time and where the data begins:
// names, sizes and method come from the central directory.
void Disagreement(Table& t) {
  {
    // Success under the name ok.txt shows that the traversing local name was not used.
    ZipBuilder zip;
    zip.File("ok.txt", "data").Last().localName = "../../evil.txt";
    WithSetup(zip);
    t.Add("local name traverses, central name ok", zip.Bytes(), "", {"ok.txt", "setup.exe"});
  }
  {
    ZipBuilder zip;
    // The reverse of the row before: a harmless local name must not rescue a bad central one.
    zip.File("../evil.txt", "data").Last().localName = "ok.txt";
    WithSetup(zip);
    t.Add("central name traverses, local name ok", zip.Bytes(), kUnsafe, {});
  }
  {
    ZipBuilder zip;
    // A Unicode Path block carries a CRC of the header name it belongs to. Built for "ok.txt", it
    // matches, so its own name replaces the header's and has to pass the same checks.
    zip.File("ok.txt", "data").Last().localExtra = UnicodePathExtra("../evil.txt", "ok.txt");
    WithSetup(zip);
    t.Add("Unicode Path traverses", zip.Bytes(), kUnsafe, {});
  }
  {
    ZipBuilder zip;
    zip.File("ok.txt", "data").Last().localExtra = UnicodePathExtra("C:\\evil.txt", "ok.txt");
    WithSetup(zip);
    t.Add("Unicode Path absolute", zip.Bytes(), kUnsafe, {});
  }
  {
    ZipBuilder zip;
    // This CRC does not belong to "ok.txt", so the block counts as left over from an earlier name
    // and the header name is used.
    zip.File("ok.txt", "data").Last().localExtra =
        test::UnicodePathExtraWithCrc("../evil.txt", 0x12345678);
    WithSetup(zip);
    t.Add("stale Unicode Path traverses, ignored", zip.Bytes(), "", {"ok.txt", "setup.exe"});
  }
  {
    ZipBuilder zip;
    // The local header claims 3 packed and 1 unpacked byte for 5000 bytes of data, while the
    // central record stays right, so extraction must succeed.
    zip.File("big.txt", std::string(5000, 'b')).Last().localCompressedSize = 3;
    zip.Last().localUncompressedSize = 1;
    WithSetup(zip);
    t.Add("local sizes lie", zip.Bytes(), "", {"big.txt", "setup.exe"});
  }
  {
    ZipBuilder zip;
    zip.File("m.txt", "stored data", zip::kMethodStored).Last().localMethod = zip::kMethodDeflated;
    WithSetup(zip);
    t.Add("local method deflated, central stored", zip.Bytes(), "", {"m.txt", "setup.exe"});
  }
  {
    ZipBuilder zip;
    // The deflated bytes are copied out as if stored, so the fault shows after m.txt has been
    // created. That is why the file is in the expected list.
    zip.File("m.txt", "deflated data").Last().centralMethod = zip::kMethodStored;
    WithSetup(zip);
    t.Add("central method stored over deflated data", zip.Bytes(), kDamaged, {"m.txt"});
  }
  {
    ZipBuilder zip;
    // The method is refused before the file is created, hence the empty list.
    zip.File("m.txt", "x").Last().centralMethod = 12;  // bzip2
    WithSetup(zip);
    t.Add("method 12", zip.Bytes(), "compression method 12", {});
  }
}

void LyingSizes(Table& t) {
  {
    ZipBuilder zip;
    // Only the uncompressed size is changed: the entry still has 5 stored bytes to give for the
    // 400 it claims. The mismatch shows while writing, so s.txt stays behind.
    zip.File("s.txt", "short", zip::kMethodStored).Last().uncompressedSize = 400;
    WithSetup(zip);
    t.Add("stored size larger than the data", zip.Bytes(), kDamaged, {"s.txt"});
  }
  {
    ZipBuilder zip;
    // 13 bytes of data against a claimed 4, the opposite direction of the row before.
    zip.File("s.txt", "a longer text", zip::kMethodStored).Last().uncompressedSize = 4;
    WithSetup(zip);
    t.Add("uncompressed size smaller than the data", zip.Bytes(), kDamaged, {"s.txt"});
  }
  {
    ZipBuilder zip;
    // The deflate stream ends properly after 3000 bytes, so reaching its end is not enough; the
    // count must be compared with the claimed 100000.
    zip.File("d.txt", std::string(3000, 'd')).Last().uncompressedSize = 100000;
    WithSetup(zip);
    t.Add("deflated size larger than it inflates to", zip.Bytes(), kDamaged, {"d.txt"});
  }
  {
    ZipBuilder zip;
    // Unlike a wrong uncompressed size, this can be told from the headers alone, so no file is
    // expected.
    zip.File("d.txt", std::string(3000, 'd')).Last().compressedSize = 0x7FFFFFF0;
    WithSetup(zip);
    t.Add("compressed size past the archive", zip.Bytes(), kDamaged, {});
  }
  {
    // The last entry, stored, claims more bytes than the archive has before its directory.
    ZipBuilder zip;
    // setup.exe comes first here and is therefore extracted before tail.bin fails.
    WithSetup(zip);
    zip.File("tail.bin", "0123456789", zip::kMethodStored).Last().compressedSize = 5000;
    zip.Last().uncompressedSize = 5000;
    t.Add("stored entry shorter than its size", zip.Bytes(), kDamaged, {"setup.exe"});
  }
  {
    ZipBuilder zip;
    // The checksum is known only once all data has passed through, so c.txt exists by the time of
    // the error.
    zip.File("c.txt", "crc").Last().crc32 = 0xDEADBEEF;
    WithSetup(zip);
    t.Add("CRC lies", zip.Bytes(), "CRC-32", {"c.txt"});
  }
}

void Overlaps(Table& t) {
  {
    // Two central records share one local header and its data: the bytes serve both names.
    ZipBuilder zip;
    // Both contents must be equal, because b.txt keeps its own CRC and sizes in its central
    // record. Offset 0 is the header of a.txt, whose differing local name does not matter.
    zip.File("a.txt", "same bytes");
    zip.File("b.txt", "same bytes").Last().localHeaderOffset = 0;
    WithSetup(zip);
    t.Add("two entries over one local header", zip.Bytes(), "", {"a.txt", "b.txt", "setup.exe"});
  }
  {
    // The second entry's header points into the first one's data.
    ZipBuilder zip;
    zip.File("a.txt", std::string(200, 'a'), zip::kMethodStored);
    // The first local header takes 30 bytes and its name 5, so the data of a.txt runs from 35 to
    // 234. Offset 60 falls among the 'a' bytes, where no header signature can be found.
    zip.File("b.txt", "b").Last().localHeaderOffset = 60;
    WithSetup(zip);
    t.Add("local header inside another entry's data", zip.Bytes(), kDamaged, {"a.txt"});
  }
  {
    // A header offset that lands on the central directory itself.
    ZipBuilder zip;
    WithSetup(zip);
    zip.File("x.txt", "x");
    // Built twice: the first pass shows where the central directory starts, and the second puts
    // that offset into the record. The field has a fixed width, so changing it moves nothing.
    const Bytes first = zip.Bytes();
    // The end record has no comment here, so it is exactly the last kSize bytes.
    const std::size_t at = first.size() - zip::end::kSize + zip::end::kCentralOffset;
    // Low byte first. The top byte is cast before its shift, since shifting it as a signed int
    // could reach the sign bit.
    zip.Last().localHeaderOffset = first[at] | first[at + 1] << 8 | first[at + 2] << 16 |
                                   static_cast<std::uint32_t>(first[at + 3]) << 24;
    // setup.exe is the first entry and yet not expected, so this offset must be refused before any
    // entry is extracted.
    t.Add("entry at the central directory", zip.Bytes(), kDamaged, {});
  }
  {
    // Data that runs on into the central directory.
    ZipBuilder zip;
    // The data really is 3 bytes, followed by a 51-byte central record and the 22-byte end record.
    // A claim of 60 thus stays within the file but runs past the directory's start, so a check
    // against the file size alone would miss it.
    zip.File("x.bin", "xyz", zip::kMethodStored).Last().compressedSize = 60;
    zip.Last().uncompressedSize = 60;
    t.Add("data overlapping the central directory", zip.Bytes(), kDamaged, {});
  }
}

// Each row that bends the end record changes one field and leaves the others right, so that no
// other check can hide the one meant.
void Directory(Table& t) {
  {
    ZipBuilder zip;
    WithSetup(zip);
    // 65535 is also the value ZIP64 uses to say that the count is stored elsewhere. Without a
    // ZIP64 locator the row expects a damaged archive, not an unsupported one.
    zip.end.entries = 65535;
    t.Add("end record claims 65535 entries", zip.Bytes(), kDamaged, {});
  }
  {
    ZipBuilder zip;
    WithSetup(zip);
    zip.end.centralSize = 0xFFFFFF00;
    t.Add("central directory size past the file", zip.Bytes(), kDamaged, {});
  }
  {
    ZipBuilder zip;
    WithSetup(zip);
    zip.end.centralOffset = 0x7FFFFFFF;
    t.Add("central directory offset past the file", zip.Bytes(), kDamaged, {});
  }
  {
    ZipBuilder zip;
    WithSetup(zip);
    // No comment bytes follow, so the end record would reach past the end of the file.
    zip.end.commentLength = 0xFFFF;
    t.Add("comment length past the file", zip.Bytes(), kDamaged, {});
  }
  {
    ZipBuilder zip;
    WithSetup(zip).Last().centralNameLength = 0xFFFF;
    t.Add("central name length past the directory", zip.Bytes(), kDamaged, {});
  }
  {
    ZipBuilder zip;
    WithSetup(zip);
    // ZIP64 and multi-disk archives are valid ZIP, hence the "unsupported" text in this row and
    // the next.
    zip.end.zip64Locator = true;
    t.Add("ZIP64 locator", zip.Bytes(), kUnsupported, {});
  }
  {
    ZipBuilder zip;
    WithSetup(zip);
    zip.end.diskNumber = 1;
    t.Add("second disk", zip.Bytes(), kUnsupported, {});
  }
  t.Add("no end record", test::Truncated(ZipBuilder().File("setup.exe", kSetup).Bytes(), 40),
        kDamaged, {});
  t.Add("empty archive file", {}, kDamaged, {});
}

void ExtraFields(Table& t) {
  {
    ZipBuilder zip;
    zip.File("e.txt", "e").Last().localExtra = ExtraBlock(zip::kExtraUnicodePath, "x") + "\x75";
    zip.Last().localExtra[2] = '\xF0';  // the block claims 240 bytes, 1 follow
    WithSetup(zip);
    t.Add("local extra block runs past its field", zip.Bytes(), "", {"e.txt", "setup.exe"});
  }
  {
    ZipBuilder zip;
    zip.File("e.txt", "e").Last().centralExtra = ExtraBlock(zip::kExtraZip64, "12345678");
    // Index 2 is the low byte of the block's size, after its two-byte id. The block now claims 64
    // bytes while 8 follow; it is to be passed over, not treated as damage.
    zip.Last().centralExtra[2] = '\x40';
    WithSetup(zip);
    t.Add("central extra block runs past its field", zip.Bytes(), "", {"e.txt", "setup.exe"});
  }
  {
    // The local header's extra length itself points past the archive.
    ZipBuilder zip;
    zip.File("e.txt", "e");
    WithSetup(zip);
    Bytes bytes = zip.Bytes();
    // Patched in the finished bytes. The first local header starts at offset 0, so the field's
    // offset within the header is also its offset in the archive.
    Put16(bytes, zip::local::kExtraLength, 0xFFFF);
    t.Add("local extra length past the archive", bytes, kDamaged, {});
  }
  {
    ZipBuilder zip;
    // With no data there is no room for the block's version and CRC, so the header name stays in
    // use.
    zip.File("e.txt", "e").Last().localExtra = ExtraBlock(zip::kExtraUnicodePath, "");
    WithSetup(zip);
    t.Add("empty Unicode Path block", zip.Bytes(), "", {"e.txt", "setup.exe"});
  }
}

void Encryption(Table& t) {
  {
    ZipBuilder zip;
    // Just the flag is set and the data stays plain, so the refusal must come from the flag,
    // before secret.txt is created.
    zip.File("secret.txt", "s").Last().flags = zip::kFlagEncrypted;
    WithSetup(zip);
    t.Add("encrypted entry", zip.Bytes(), "encrypted", {});
  }
  {
    ZipBuilder zip;
    WithSetup(zip).Last().flags = zip::kFlagEncrypted | zip::kFlagStrongEncryption;
    t.Add("strongly encrypted run file", zip.Bytes(), "encrypted", {});
  }
}

void Collisions(Table& t) {
  {
    ZipBuilder zip;
    // The order matters: "a" must exist as a file when "a/b.txt" needs a folder of that name.
    zip.File("a", "file").File("a/b.txt", "under a file");
    WithSetup(zip);
    t.Add("folder over a file", zip.Bytes(), "Cannot create folder", {"a"});
  }
  {
    ZipBuilder zip;
    // The capital A makes this depend on names being compared without regard to case. setup.exe is
    // never reached.
    zip.File("a/b.txt", "b").File("A", "file over a folder");
    WithSetup(zip);
    t.Add("file over a folder", zip.Bytes(), "Cannot create file", {"a\\", "a\\b.txt"});
  }
  {
    ZipBuilder zip;
    // The names differ only in case, so they are one file on Windows, and the row must succeed.
    // The expected list holds names only and does not tell which contents stayed.
    zip.File("setup.exe", kSetup).File("SETUP.EXE", "the second never lands");
    t.Add("run file twice", zip.Bytes(), "", {"setup.exe"});
  }
  {
    ZipBuilder zip;
    zip.Folder("setup.exe/");
    // Nothing can be started, so normal mode must end by showing the folder.
    t.Add("a folder setup.exe/ is not the run file", zip.Bytes(), "", {"setup.exe\\"}, true);
  }
  {
    ZipBuilder zip;
    // 300 characters break no rule on the form of a name; the failure comes from the host when the
    // file is created, which is why the text is not kUnsafe.
    zip.File(std::string(300, 'n'), "long");
    WithSetup(zip);
    t.Add("name too long for the host", zip.Bytes(), "Cannot create file", {});
  }
}

}  // namespace

// The order of these calls fixes each row's index, which the test puts into its test names. New
// rows therefore renumber the ones after them.
std::vector<HostileCase> HostileCases() {
  Table t;
  Traversal(t);
  NameTricks(t);
  NulBytes(t);
  Disagreement(t);
  LyingSizes(t);
  Overlaps(t);
  Directory(t);
  ExtraFields(t);
  Encryption(t);
  Collisions(t);
  return t.Rows();
}

std::vector<NamedArchive> ValidArchives() {
  std::vector<NamedArchive> out;
  auto add = [&](std::string name, const ZipBuilder& zip) {
    out.push_back({std::move(name), zip.Bytes()});
  };
  add("setup only", ZipBuilder().File("setup.exe", kSetup));
  add("setup stored", ZipBuilder().File("setup.exe", kSetup, zip::kMethodStored));
  // No entries, but still a well-formed archive, unlike the "empty archive file" row, which has no
  // bytes at all.
  add("empty", ZipBuilder());
  add("sub-folders", ZipBuilder()
                         .File("setup.exe", kSetup)
                         .Folder("docs/")
                         .File("docs/readme.txt", "read me", zip::kMethodStored)
                         .File("bin/tools/helper.dll", "MZ helper")
                         .Folder("empty/"));
  // Packs very small but inflates to 70000 bytes, more than 64 KiB.
  add("several pieces", ZipBuilder().File("setup.exe", std::string(70000, 's')));
  add("empty file", ZipBuilder().File("setup.exe", "").File("zero.txt", ""));
  {
    ZipBuilder zip;
    zip.File("setup.exe", kSetup);
    // The literal is split because a hex escape takes all hex digits that follow: in "\x81ber" the
    // b and e would become part of the number.
    zip.File(
        "\x81"
        "ber.txt",
        "cp437");
    // The flag marks the name as UTF-8; without it the same bytes would be read in the old code
    // page, like the name before.
    zip.File("gr\xC3\xBC\xC3\x9F.txt", "utf-8").Last().flags = zip::kFlagUtf8;
    zip.File("stored.bin", "u").Last().localExtra = UnicodePathExtra("unicode.txt", "stored.bin");
    add("names: cp437, UTF-8, Unicode Path", zip);
  }
  {
    ZipBuilder zip;
    zip.File("setup.exe", kSetup).Last().externalAttributes =
        zip::kDosReadOnly | zip::kDosHidden | zip::kDosArchive;
    // The high byte tells which system made the entry, and so how its attributes are to be read.
    zip.File("unix.txt", "u").Last().versionMadeBy = (zip::kHostUnix << 8) | 20;
    add("attributes", zip);
  }
  add("duplicate names",
      ZipBuilder().File("README.TXT", "one").File("readme.txt", "two").File("setup.exe", kSetup));
  add("run file in a folder", ZipBuilder().File("bin/setup.exe", kSetup));
  {
    ZipBuilder zip;
    zip.File("setup.exe", kSetup);
    zip.end.comment = "an archive comment";
    // With bytes before the first header and a comment after the end record, neither end of the
    // file is where a plain archive has it.
    zip.prefix = "MZ stub bytes before the archive";
    add("comment and prefix", zip);
  }
  return out;
}

}  // namespace sfx::hostile
