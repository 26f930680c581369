// Runs that write no archive file (launch option NoArchiveFile): the entries come straight
// from SFXZIPDATA. Every archive ends as it does through the archive file, with the same
// message; a damaged directory or payload is met before anything is written, not even the
// extraction folder; a Cancel or a full disk leaves nothing; and a record that unpacks
// nothing still writes the archive file, its product.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <map>
#include <optional>
#include <ostream>

#include "format/exit_codes.h"
#include "format/launch_options.h"
#include "launcher/archive_stage.h"
#include "launcher/unpack_stage.h"
#include "support/launcher_scenario.h"
#include "support/zip_builder.h"

namespace sfx::test {
namespace {

const Text kFolder0 = u"D:\\Downloads\\Setup.0";
const std::string kBoxArchive = "Damaged archive \"D:\\Downloads\\Setup\": ";
const std::string kBoxEntry = "Damaged archive \"D:\\Downloads\\Setup\", entry ";

std::string Pattern(std::size_t size, std::uint32_t seed = 1) {
  const Bytes bytes = PatternBytes(size, seed);
  return std::string(bytes.begin(), bytes.end());
}

void SetOptions(MemoryHost& host, std::uint32_t flags) {
  if (flags == 0) return;
  LaunchOptions options;
  options.flags = flags;
  options.progressDelayMs = 0;
  host.SetResource(u"SFXOPTIONS", EncodeLaunchOptions(options));
}

bool Called(const MemoryHost& host, HostOp op, const Text& path) {
  for (const HostCall& call : host.Calls())
    if (call.op == op && call.argument == path) return true;
  return false;
}

// What a run leaves to see: its boxes, the items under the executable's folder with their
// bytes, what it started; and whether it ever made the archive file or the folder.
struct RunResult {
  std::uint32_t code = 0;
  std::vector<std::string> boxes;
  std::map<std::string, std::string> items;
  std::vector<std::string> started;
  bool archiveFileMade = false;
  bool folderMade = false;
};

std::ostream& operator<<(std::ostream& out, const RunResult& r) {
  out << "code " << r.code << "\n";
  for (const auto& box : r.boxes) out << "box " << box << "\n";
  for (const auto& [path, bytes] : r.items) out << path << " (" << bytes.size() << ")\n";
  return out;
}

RunResult RunSetup(const Bytes& record, const Bytes& payload, std::uint32_t flags,
                   bool testMode = false) {
  MemoryHost host;
  DressAsSetup(host);
  if (testMode) host.SetCommandLine(u"\"D:\\Downloads\\Setup.exe\" /test");
  host.SetResource(u"SFXRECORD", record);
  host.SetResource(u"SFXZIPDATA", payload);
  SetOptions(host, flags | kOptionExitCode);
  RunResult r;
  r.code = RunProgram(host);
  for (const MessageBoxCall& box : host.MessageBoxes()) {
    r.boxes.push_back(BoxLine(Narrow(box.caption), box.flags, Narrow(box.text)));
  }
  for (const TreeItem& item : host.Tree()) {
    const std::string path = Narrow(item.path);
    if (path.rfind("D:\\Downloads\\", 0) != 0) continue;
    const bool folder = (item.attributes & win::kFileAttributeDirectory) != 0;
    r.items[path] = folder ? "(folder)" : host.ReadFileBytes(item.path);
  }
  for (const StartedProcess& p : host.Processes()) r.started.push_back(Narrow(p.file));
  r.archiveFileMade = Called(host, HostOp::kCreateFile, kArchivePath);
  r.folderMade = Called(host, HostOp::kCreateDirectory, kFolder0);
  EXPECT_TRUE(host.OpenHandles().empty()) << host.Dump();
  return r;
}

// ---- Every archive as through the archive file ----

struct Case {
  const char* name;
  Bytes (*archive)();
  std::optional<std::int32_t> sizeDelta;  // the record's ArchiveSize: length + delta; none: 0
  void (*damagePayload)(Bytes&);          // the zlib stream itself, where given
  std::string box;                        // the one error box's text; empty: none
  bool folderMade;                        // with the option: the extraction folder was made
};

std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

Bytes Valid() {
  ZipBuilder zip;
  zip.File("setup.exe", "MZ setup");
  zip.File("data/readme.txt", Pattern(150000), zip::kMethodStored);
  zip.Folder("empty/");
  return zip.Bytes();
}
Bytes Duplicates() {
  ZipBuilder zip;
  zip.File("README.TXT", "the first");
  zip.File("readme.txt", "the second");
  zip.File("setup.exe", "MZ");
  return zip.Bytes();
}
// Two central records that point at one local header, the later one first in the data.
Bytes SharedHeader() {
  ZipBuilder zip;
  zip.File("setup.exe", Pattern(5000000), zip::kMethodStored);
  zip.File("copy.exe", Pattern(5000000), zip::kMethodStored).Last().localHeaderOffset = 0;
  zip.Last().localName = "setup.exe";
  return zip.Bytes();
}
Bytes LargeDirectory() {
  ZipBuilder zip;
  zip.File("setup.exe", Pattern(300000), zip::kMethodStored);
  for (int i = 0; i < 70; ++i) {
    zip.File("docs/" + std::to_string(i) + ".txt", Pattern(2000, i));
    zip.Last().comment = std::string(64000, 'c');
  }
  return zip.Bytes();
}
Bytes NotAnArchive() { return PatternBytes(100000); }
Bytes Empty() { return {}; }
Bytes CentralSignature() {
  ZipBuilder zip = ZipBuilder().File("setup.exe", "MZ");
  zip.File("x", "y").Last().centralSignature = 0x02014B51;
  return zip.Bytes();
}
Bytes DirectoryOutside() {
  ZipBuilder zip = ZipBuilder().File("setup.exe", "MZ");
  zip.end.centralOffset = 0x7FFFFF00;
  return zip.Bytes();
}
Bytes Zip64() {
  ZipBuilder zip = ZipBuilder().File("setup.exe", "MZ");
  zip.end.zip64Locator = true;
  return zip.Bytes();
}
Bytes CountLies() {
  ZipBuilder zip = ZipBuilder().File("setup.exe", "MZ");
  zip.end.entries = 2;
  return zip.Bytes();
}
Bytes LocalSignature() {
  ZipBuilder zip = ZipBuilder().File("a.txt", "first");
  zip.File("b.txt", "second").Last().localSignature = 0;
  return zip.File("setup.exe", "MZ").Bytes();
}
Bytes CrcLies() {
  ZipBuilder zip = ZipBuilder().File("a.txt", Pattern(100000), zip::kMethodStored);
  zip.Last().crc32 = 7;
  return zip.File("setup.exe", "MZ").Bytes();
}
Bytes BadDeflate() {
  ZipBuilder zip;
  zip.File("a.txt", "abcdef").Last().rawData = std::string(40, '\xff');
  return zip.File("setup.exe", "MZ").Bytes();
}
Bytes Method() {
  ZipBuilder zip;
  zip.File("a.txt", "abc", 12);
  return zip.File("setup.exe", "MZ").Bytes();
}
Bytes Traversal() {
  ZipBuilder zip;
  zip.File("../evil.txt", "evil");
  return zip.File("setup.exe", "MZ").Bytes();
}

void FlipBytes(Bytes& payload) {
  for (std::size_t i = 20; i < 60; ++i) payload[i] ^= 0xA5;
}
void CutShort(Bytes& payload) { payload.resize(payload.size() - 40); }

// The payload's bytes again, deflated with a window of 2^windowBits bytes, and with a preset
// dictionary where one is given: a zlib header the launcher meets less often.
Bytes Redeflated(const Bytes& payload, int windowBits, const char* dictionary) {
  Bytes archive(16 << 20);
  uLongf size = static_cast<uLongf>(archive.size());
  uLong in = static_cast<uLong>(payload.size());
  EXPECT_EQ(uncompress2(archive.data(), &size, payload.data(), &in), Z_OK);
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  if (dictionary != nullptr) {
    deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dictionary),
                         static_cast<uInt>(std::strlen(dictionary)));
  }
  Bytes out(deflateBound(&z, size));
  z.next_in = archive.data();
  z.avail_in = static_cast<uInt>(size);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}
void SmallWindow(Bytes& payload) { payload = Redeflated(payload, 9, nullptr); }
void PresetDictionary(Bytes& payload) { payload = Redeflated(payload, 15, "setup.exe"); }

class SameAsTheFile : public testing::TestWithParam<Case> {};

TEST_P(SameAsTheFile, EndsAsThroughTheArchiveFile) {
  const Case& c = GetParam();
  const Bytes archive = c.archive();
  TSfxRecord record = MakeRecord(u"setup.exe");
  if (c.sizeDelta) record.ArchiveSize = static_cast<std::int32_t>(archive.size()) + *c.sizeDelta;
  Bytes payload = ZlibCompress(archive);
  if (c.damagePayload != nullptr) c.damagePayload(payload);
  for (const bool testMode : {false, true}) {
    SCOPED_TRACE(testMode ? "test mode" : "normal mode");
    const RunResult file = RunSetup(RecordBytes(record), payload, 0, testMode);
    const RunResult straight =
        RunSetup(RecordBytes(record), payload, kOptionNoArchiveFile, testMode);
    EXPECT_TRUE(file.archiveFileMade);
    EXPECT_FALSE(straight.archiveFileMade) << straight;
    EXPECT_EQ(straight.code, file.code);
    EXPECT_EQ(straight.boxes, file.boxes);
    EXPECT_EQ(straight.items, file.items) << "with the option:\n"
                                          << straight << "without:\n"
                                          << file;
    EXPECT_EQ(straight.started, file.started);
    if (c.box.empty()) {
      EXPECT_EQ(file.boxes, std::vector<std::string>{});
      EXPECT_TRUE(straight.folderMade);
    } else {
      EXPECT_EQ(file.boxes, std::vector<std::string>{BoxLine("Error", 0x10, c.box)});
      EXPECT_EQ(straight.folderMade, c.folderMade);
      EXPECT_EQ(straight.items.size(), 1u) << straight;  // Setup.exe alone
    }
  }
}

const auto kWhole = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Archives, SameAsTheFile,
    testing::Values(
        Case{"valid", Valid, kWhole, nullptr, "", true},
        Case{"valid, its exact size in the record", Valid, 0, nullptr, "", true},
        Case{"two entries of one name", Duplicates, kWhole, nullptr, "", true},
        Case{"two records of one local header", SharedHeader, kWhole, nullptr, "", true},
        Case{"a directory larger than the memory kept", LargeDirectory, 0, nullptr, "", true},
        Case{"not an archive", NotAnArchive, 0, nullptr,
             kBoxArchive + "no end of central directory record was found", false},
        Case{"empty", Empty, kWhole, nullptr, kBoxArchive + "the archive file is empty", false},
        Case{"the record's size one short", Valid, -1, nullptr,
             kBoxArchive + "no end of central directory record was found", false},
        Case{"the record's size one long", Valid, 1, nullptr,
             "The archive data for file \"D:\\Downloads\\Setup\" ends after 150320 of 150321 "
             "bytes",
             false},
        Case{"a damaged stream", Valid, 0, FlipBytes, "data error", false},
        Case{"a damaged stream, the whole stream asked", Valid, kWhole, FlipBytes, "data error",
             false},
        Case{"a stream cut short", Valid, kWhole, CutShort,
             "The archive data for file \"D:\\Downloads\\Setup\" is cut short after 150238 bytes",
             false},
        Case{"a stream of a 512-byte window", LargeDirectory, 0, SmallWindow, "", true},
        Case{"a stream that asks for a preset dictionary", Valid, 0, PresetDictionary,
             "The compressed data needs a preset dictionary", false},
        Case{"a central record without its signature", CentralSignature, kWhole, nullptr,
             kBoxArchive + "central directory record 1 lacks its signature", false},
        Case{"the directory outside the archive", DirectoryOutside, kWhole, nullptr,
             kBoxArchive + "the central directory lies outside the archive", false},
        Case{"ZIP64", Zip64, kWhole, nullptr,
             "Unsupported archive \"D:\\Downloads\\Setup\": ZIP64 archives are not supported",
             false},
        Case{"an entry count that lies", CountLies, kWhole, nullptr,
             kBoxArchive + "central directory record 1 is cut short", false},
        Case{"a local header without its signature", LocalSignature, kWhole, nullptr,
             kBoxEntry + "\"b.txt\": its local header lacks its signature", true},
        Case{"a CRC that lies", CrcLies, kWhole, nullptr,
             kBoxEntry + "\"a.txt\": its data does not match its CRC-32", true},
        Case{"deflated data that does not inflate", BadDeflate, kWhole, nullptr,
             kBoxEntry + "\"a.txt\": its deflated data is invalid (data error)", true},
        Case{"an unknown method", Method, kWhole, nullptr,
             kBoxEntry + "\"a.txt\": compression method 12 is not supported", true},
        Case{"a path out of the folder", Traversal, kWhole, nullptr,
             "Unsafe entry \"../evil.txt\" in archive \"D:\\Downloads\\Setup\": it leads "
             "out of the extraction folder",
             true}),
    [](const auto& info) { return "Row" + std::to_string(info.index); });

// ---- Without the option, the order of today ----

TEST(PayloadArchive, WithoutTheOptionTheArchiveFileComesFirstAndGoesLast) {
  MemoryHost host;
  DressAsSetup(host);
  host.SetResource(u"SFXRECORD", RecordBytes(MakeRecord(u"setup.exe")));
  host.SetResource(u"SFXZIPDATA", ZlibCompress(Valid()));
  RunProgram(host);
  std::vector<std::string> steps;
  for (const HostCall& call : host.Calls()) {
    const bool archive = call.argument == kArchivePath;
    // Created, then opened for reading.
    if (call.op == HostOp::kCreateFile && archive)
      steps.push_back(steps.empty() ? "create archive" : "open archive");
    if (call.op == HostOp::kWriteFile && archive && steps.back() != "write archive")
      steps.push_back("write archive");
    if (call.op == HostOp::kCreateDirectory && call.argument == kFolder0)
      steps.push_back("make folder");
    if (call.op == HostOp::kCreateFile && call.argument == kFolder0 + u"\\setup.exe")
      steps.push_back("extract setup.exe");
    if (call.op == HostOp::kDeleteFile && archive) steps.push_back("delete archive");
    if (call.op == HostOp::kShellExecuteEx) steps.push_back("start");
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"create archive", "write archive", "make folder",
                                             "open archive", "extract setup.exe", "delete archive",
                                             "start", "delete archive"}))
      << host.Dump();
}

// ---- With the option ----

// The folder probe's temporary file ("$" + digits + ".tmp").
bool IsProbe(const std::string& path) {
  return path.find("\\$") != std::string::npos && path.ends_with(".tmp");
}

class PayloadTest : public LauncherTest {
 protected:
  void InstallStraight(const Bytes& archive, std::uint32_t flags = 0,
                       const TSfxRecord& record = MakeRecord(u"setup.exe")) {
    Install(record, archive);
    SetOptions(host, kOptionNoArchiveFile | flags);
  }
  // Every path the run created a file or folder at, but the probes' temporary files.
  std::vector<std::string> Made() const {
    std::vector<std::string> made;
    for (const HostCall& call : host.Calls()) {
      if (call.op != HostOp::kCreateFile && call.op != HostOp::kCreateDirectory) continue;
      const std::string path = Narrow(call.argument);
      if (IsProbe(path) || call.argument == kExePath) continue;
      made.push_back(path);
    }
    return made;
  }
};

// A record that unpacks nothing: the archive file is what that setup gives its user.
TEST(PayloadArchive, ARecordThatUnpacksNothingStillWritesTheArchiveFile) {
  for (const bool unpack : {false, true}) {
    SCOPED_TRACE(unpack ? "Unpack on, no run file" : "Unpack off");
    MemoryHost host;
    DressAsSetup(host);
    host.SetResource(u"SFXRECORD",
                     RecordBytes(MakeRecord(unpack ? u"" : u"setup.exe", unpack, false)));
    host.SetResource(u"SFXZIPDATA", ZlibCompress(Valid()));
    SetOptions(host, kOptionNoArchiveFile);
    EXPECT_EQ(RunProgram(host), 0u);
    EXPECT_EQ(ToBytes(host.ReadFileBytes(kArchivePath)), Valid()) << host.Dump();
    ASSERT_EQ(host.ShellExecutes().size(), 1u);
    EXPECT_EQ(host.ShellExecutes()[0].file, Text(kExeFolder));
  }
}

// The setup program started, waited for, its folder removed: nothing else is made, and
// nothing is deleted outside the folder (a file of the archive's name is a user's own).
TEST_F(PayloadTest, ARunMakesOnlyItsFolderAndLeavesAFileOfTheArchivesName) {
  host.AddFile(kArchivePath, std::string("my notes"));
  InstallStraight(Valid());
  EXPECT_EQ(Run(), 0u);
  ASSERT_EQ(host.Processes().size(), 1u) << host.Dump();
  EXPECT_EQ(Narrow(host.Processes()[0].file), "D:\\Downloads\\Setup.0\\setup.exe");
  for (const std::string& path : Made()) {
    EXPECT_EQ(path.rfind("D:\\Downloads\\Setup.0", 0), 0u) << path;
  }
  for (const HostCall& call : host.Calls()) {
    if (call.op == HostOp::kDeleteFile && !IsProbe(Narrow(call.argument))) {
      EXPECT_EQ(Narrow(call.argument).rfind("D:\\Downloads\\Setup.0\\", 0), 0u)
          << Narrow(call.argument);
    }
  }
  EXPECT_EQ(host.ReadFileBytes(kArchivePath), "my notes");
  EXPECT_FALSE(host.Exists(kFolder0));
}

// A full disk while the entries are written: the folder goes, the code says why.
TEST_F(PayloadTest, AFullDiskLeavesNothing) {
  InstallStraight(Valid(), kOptionExitCode);
  host.DiskFullAfter(100000);
  EXPECT_EQ(Run(), kExitDiskFull);
  EXPECT_EQ(Boxes(), std::vector<std::string>{BoxLine(
                         "Error", 0x10,
                         "Cannot write file \"D:\\Downloads\\Setup.0\\data\\readme.txt\". There "
                         "is not enough space on the disk")});
  EXPECT_EQ(FilesUnder(kExeFolder), std::vector<std::string>{"Setup.exe"}) << host.Dump();
  EXPECT_TRUE(host.Processes().empty());
}

// Cancel in the progress window while an entry is written: nothing stays, nothing starts.
TEST_F(PayloadTest, CancelWhileTheEntriesAreWrittenLeavesNothing) {
  InstallStraight(Valid(), kOptionProgress | kOptionExitCode);
  host.ClickDialogWhen(HostOp::kCreateFile,
                       [](const Text& path) { return path == kFolder0 + u"\\data\\readme.txt"; });
  EXPECT_EQ(Run(), kExitCancelled) << host.Dump();
  EXPECT_EQ(FilesUnder(kExeFolder), std::vector<std::string>{"Setup.exe"}) << host.Dump();
  EXPECT_TRUE(host.Processes().empty());
  EXPECT_EQ(Boxes(), std::vector<std::string>{});
  ASSERT_EQ(host.TaskDialogs().size(), 1u);
  EXPECT_EQ(host.TaskDialogs()[0].button, win::kIdCancel);
}

// Cancel while the payload is first inflated, before anything is written: the first pass
// meets it at its next piece, and no folder is ever made.
TEST_F(PayloadTest, CancelInTheFirstPassMakesNothing) {
  InstallStraight(Valid());
  ProgressSettings settings;
  settings.window = true;
  settings.delayMs = 0;
  settings.title = u"Example Product";
  Progress progress(host, settings);
  progress.StartWriting(1);
  progress.PieceWritten(1);  // the window opens
  host.AdvanceClock(1);
  ASSERT_EQ(host.TaskDialogs().size(), 1u) << host.Dump();
  host.ClickDialogWhen(HostOp::kGetTickCount, [](const Text&) { return true; });
  host.GetTickCount();  // the user's click, taken up by the window
  Random random;
  random.Seed(host);
  const LowerCase lowerCase(host, 0x0409);
  EXPECT_THROW(UnpackPayload(host, random, lowerCase, 0, u"setup.exe", progress), Cancelled);
  EXPECT_EQ(Made(), std::vector<std::string>{}) << host.Dump();
  EXPECT_TRUE(progress.Finish(false));
  EXPECT_EQ(LeakedHandles(), std::vector<std::string>{}) << host.Dump();
  EXPECT_EQ(FilesUnder(kExeFolder), std::vector<std::string>{"Setup.exe"}) << host.Dump();
}

// The progress window says what the work does: while the payload is first inflated it
// checks the archive, and it never claims to write one.
TEST_F(PayloadTest, TheWindowChecksTheArchiveAndNeverWritesOne) {
  ProgressSettings settings;
  settings.window = true;
  settings.delayMs = 0;
  settings.title = u"Example Product";
  {
    Progress progress(host, settings);
    progress.StartWriting(1000, WorkStage::kChecking);
    progress.PieceWritten(1000);  // the window opens while the payload is checked
    host.AdvanceClock(1);
    EXPECT_FALSE(progress.Finish());
    ASSERT_EQ(host.TaskDialogs().size(), 1u) << host.Dump();
    EXPECT_EQ(Narrow(host.TaskDialogs()[0].content), "Checking the archive");
  }
  // A run that ends before it unpacks (a file stands where its folder would go) shows the
  // first pass alone.
  host.AddFile(kFolder0, std::string("a file"));
  InstallStraight(Valid(), kOptionProgress);
  EXPECT_EQ(Run(), 0u);
  ASSERT_EQ(host.TaskDialogs().size(), 2u) << host.Dump();
  const TaskDialogRecord d = host.TaskDialogs()[1];
  EXPECT_EQ(Narrow(d.content), "Checking the archive");
  EXPECT_EQ(d.contents, std::vector<Text>{});
  EXPECT_EQ(Boxes().size(), 1u);
}

}  // namespace
}  // namespace sfx::test
