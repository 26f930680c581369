// The cases of the host contract. Only what Windows guarantees is asserted: enumeration
// order, exact error texts and attribute bits a file system adds on its own are left out.
#include "contract/host_contract.h"

#include <algorithm>
#include <atomic>
#include <iostream>
#include <set>
#include <vector>

#include "format/utf.h"

namespace sfx::contract {

using namespace win;

namespace {

constexpr std::uint32_t kReadWrite = kGenericRead | kGenericWrite;
constexpr std::uint32_t kShareAll = kFileShareRead | kFileShareWrite | kFileShareDelete;
constexpr std::uint32_t kDosBits =
    kFileAttributeReadOnly | kFileAttributeHidden | kFileAttributeSystem | kFileAttributeDirectory;

std::string N(const Text& text) { return Utf16ToUtf8(text); }

Text Lower(Text text) {
  for (auto& c : text)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return text;
}

std::set<std::string> ListFolder(Host& host, const Text& pattern) {
  std::set<std::string> names;
  FindData data;
  const Handle find = host.FindFirstFile(pattern, data);
  if (find == kInvalidHandle) return names;
  do {
    names.insert(N(data.name));
  } while (host.FindNextFile(find, data));
  EXPECT_EQ(host.GetLastError(), kErrorNoMoreFiles);
  host.FindClose(find);
  return names;
}

}  // namespace

void RemoveTree(Host& host, const Text& folder) {
  Text base = folder;
  if (!base.empty() && base.back() != u'\\') base += u'\\';
  std::vector<FindData> items;
  FindData data;
  const Handle find = host.FindFirstFile(base + u"*", data);
  if (find != kInvalidHandle) {
    do {
      if (data.name != u"." && data.name != u"..") items.push_back(data);
    } while (host.FindNextFile(find, data));
    host.FindClose(find);
  }
  for (const auto& item : items) {
    const Text path = base + item.name;
    host.SetFileAttributes(path, kFileAttributeNormal);
    const bool folderItself = (item.attributes & kFileAttributeDirectory) &&
                              !(item.attributes & kFileAttributeReparsePoint);
    if (folderItself)
      RemoveTree(host, path);
    else if (item.attributes & kFileAttributeDirectory)
      host.RemoveDirectory(path);
    else
      host.DeleteFile(path);
  }
  base.pop_back();
  host.SetFileAttributes(base, kFileAttributeNormal);
  host.RemoveDirectory(base);
}

bool ProbeRule(Host& host, const Text& folder, Rule rule) {
  const Text path = folder + u"rule-probe.txt";
  const Handle made = host.CreateFile(path, kReadWrite, 0, kCreateAlways, kFileAttributeNormal);
  if (made == kInvalidHandle) return true;
  host.CloseHandle(made);
  Handle h = kInvalidHandle;
  bool kept = true;
  switch (rule) {
    case Rule::kReadOnlyFiles:
      host.SetFileAttributes(path, kFileAttributeReadOnly);
      h = host.CreateFile(path, kGenericWrite, 0, kOpenExisting, kFileAttributeNormal);
      kept = h == kInvalidHandle;
      break;
    case Rule::kHiddenSystemOverwrite:
      host.SetFileAttributes(path, kFileAttributeHidden);
      h = host.CreateFile(path, kReadWrite, 0, kCreateAlways, kFileAttributeNormal);
      kept = h == kInvalidHandle;
      break;
    case Rule::kWriteAttributesAccess: {
      h = host.CreateFile(path, kGenericRead, 0, kOpenExisting, kFileAttributeNormal);
      const FileTime t{132000000000000000ull};
      kept = h == kInvalidHandle || !host.SetFileTime(h, &t, nullptr, &t);
      break;
    }
    case Rule::kPathLimit: {
      const Text deep = folder + Text(255, u'p');  // past MAX_PATH whatever the folder
      kept = !host.CreateDirectory(deep);
      if (!kept) host.RemoveDirectory(deep);
      break;
    }
    case Rule::kSuperscriptDevices: {
      const Text device = folder + u"COM\u00B9";
      const Handle opened = host.CreateFile(device, kGenericWrite, kFileShareRead | kFileShareWrite,
                                            kCreateAlways, kFileAttributeNormal);
      if (opened != kInvalidHandle) host.CloseHandle(opened);
      kept = ListFolder(host, device).empty();
      host.DeleteFile(device);
      break;
    }
    case Rule::kRemoveLinkItself: break;  // the environment tries it on a link of its own
  }
  if (h != kInvalidHandle) host.CloseHandle(h);
  host.SetFileAttributes(path, kFileAttributeNormal);
  host.DeleteFile(path);
  return kept;
}

bool HostContract::SkipUnless(Rule rule) {
  if (m_env->Keeps(rule)) return false;
  static const char* const kWhat[] = {"read-only files",
                                      "hidden/system overwrite",
                                      "access checks of SetFileTime",
                                      "the MAX_PATH limit",
                                      "superscript digits in device names",
                                      "removing a folder link as the link"};
  std::cout << "[  SKIP    ] this host does not keep the rule on " << kWhat[static_cast<int>(rule)]
            << "\n";
  return true;
}

void HostContract::SetUp() {
  m_env = MakeEnvironment();
  m_host = &m_env->GetHost();
  m_root = m_env->Root();
  ASSERT_FALSE(m_root.empty()) << "no scratch folder";
  ASSERT_EQ(m_root.back(), u'\\');
  ASSERT_EQ(m_host->GetFileAttributes(m_root) & kFileAttributeDirectory, kFileAttributeDirectory);
}

void HostContract::TearDown() { m_env.reset(); }

Handle HostContract::Open(const Text& path, std::uint32_t access, std::uint32_t share,
                          std::uint32_t disposition, std::uint32_t flags) {
  return m_host->CreateFile(path, access, share, disposition, flags);
}

void HostContract::MakeFile(const Text& path, const std::string& bytes) {
  const Handle h = Open(path, kReadWrite, 0, kCreateAlways);
  ASSERT_NE(h, kInvalidHandle) << N(path) << " error " << m_host->GetLastError();
  std::uint32_t written = 0;
  if (!bytes.empty()) {
    ASSERT_TRUE(
        m_host->WriteFile(h, bytes.data(), static_cast<std::uint32_t>(bytes.size()), written));
  }
  EXPECT_EQ(written, bytes.size());
  EXPECT_TRUE(m_host->CloseHandle(h));
}

std::string HostContract::ReadAll(const Text& path) {
  const Handle h = Open(path, kGenericRead, kFileShareRead);
  if (h == kInvalidHandle) return "<error " + std::to_string(m_host->GetLastError()) + ">";
  std::string out;
  char buffer[7];
  std::uint32_t read = 0;
  while (m_host->ReadFile(h, buffer, sizeof buffer, read) && read > 0) out.append(buffer, read);
  m_host->CloseHandle(h);
  return out;
}

// ---- Files: create, read, write, seek, delete ----

TEST_F(HostContract, WritesReadsSeeksAndDeletesAFile) {
  const Text path = At(u"data.bin");
  Handle h = Open(path, kReadWrite, 0, kCreateNew);
  ASSERT_NE(h, kInvalidHandle) << m_host->GetLastError();
  std::uint32_t moved = 0;
  ASSERT_TRUE(m_host->WriteFile(h, "hello world", 11, moved));
  EXPECT_EQ(moved, 11u);
  std::int64_t position = -1;
  ASSERT_TRUE(m_host->SetFilePointer(h, 6, kFileBegin, position));
  EXPECT_EQ(position, 6);
  char buffer[16] = {};
  ASSERT_TRUE(m_host->ReadFile(h, buffer, sizeof buffer, moved));
  EXPECT_EQ(std::string(buffer, moved), "world");
  // At the end a read succeeds and moves nothing.
  ASSERT_TRUE(m_host->ReadFile(h, buffer, sizeof buffer, moved));
  EXPECT_EQ(moved, 0u);
  ASSERT_TRUE(m_host->SetFilePointer(h, -5, kFileEnd, position));
  EXPECT_EQ(position, 6);
  ASSERT_TRUE(m_host->SetFilePointer(h, 2, kFileCurrent, position));
  EXPECT_EQ(position, 8);
  EXPECT_FALSE(m_host->SetFilePointer(h, -100, kFileCurrent, position));
  EXPECT_EQ(m_host->GetLastError(), 131u);  // ERROR_NEGATIVE_SEEK
  // Beyond the end is allowed; a write there fills the gap.
  ASSERT_TRUE(m_host->SetFilePointer(h, 13, kFileBegin, position));
  ASSERT_TRUE(m_host->WriteFile(h, "!", 1, moved));
  EXPECT_TRUE(m_host->CloseHandle(h));
  EXPECT_EQ(ReadAll(path), std::string("hello world\0\0!", 14));

  EXPECT_TRUE(m_host->DeleteFile(path));
  EXPECT_EQ(m_host->GetFileAttributes(path), kInvalidFileAttributes);
  EXPECT_EQ(m_host->GetLastError(), kErrorFileNotFound);
}

TEST_F(HostContract, HandlesRefuseWhatTheirAccessDoesNotAllow) {
  MakeFile(At(u"f.txt"), "abc");
  Handle h = Open(At(u"f.txt"), kGenericRead, kShareAll);
  ASSERT_NE(h, kInvalidHandle);
  std::uint32_t moved = 0;
  EXPECT_FALSE(m_host->WriteFile(h, "x", 1, moved));
  EXPECT_EQ(m_host->GetLastError(), kErrorAccessDenied);
  FileTime t{132000000000000000ull};
  if (!SkipUnless(Rule::kWriteAttributesAccess)) {
    EXPECT_FALSE(m_host->SetFileTime(h, &t, nullptr, &t));
    EXPECT_EQ(m_host->GetLastError(), kErrorAccessDenied);
  }
  m_host->CloseHandle(h);

  h = Open(At(u"f.txt"), kGenericWrite, kShareAll);
  ASSERT_NE(h, kInvalidHandle);
  char c;
  EXPECT_FALSE(m_host->ReadFile(h, &c, 1, moved));
  EXPECT_EQ(m_host->GetLastError(), kErrorAccessDenied);
  EXPECT_TRUE(m_host->SetFileTime(h, &t, nullptr, &t));
  m_host->CloseHandle(h);
  EXPECT_EQ(ReadAll(At(u"f.txt")), "abc");
}

TEST_F(HostContract, OpenErrorsNameWhatIsMissing) {
  EXPECT_EQ(Open(At(u"missing.txt"), kGenericRead, 0), kInvalidHandle);
  EXPECT_EQ(m_host->GetLastError(), kErrorFileNotFound);
  EXPECT_EQ(Open(At(u"no\\such\\file.txt"), kGenericRead, 0), kInvalidHandle);
  EXPECT_EQ(m_host->GetLastError(), kErrorPathNotFound);
  EXPECT_EQ(Open(At(u"no\\new.txt"), kReadWrite, 0, kCreateAlways), kInvalidHandle);
  EXPECT_EQ(m_host->GetLastError(), kErrorPathNotFound);
  ASSERT_TRUE(m_host->CreateDirectory(At(u"folder")));
  EXPECT_EQ(Open(At(u"folder"), kGenericRead, kShareAll), kInvalidHandle);
  EXPECT_EQ(m_host->GetLastError(), kErrorAccessDenied);
  EXPECT_EQ(Open(At(u"folder"), kReadWrite, 0, kCreateAlways), kInvalidHandle);
  EXPECT_EQ(m_host->GetLastError(), kErrorAccessDenied);
}

TEST_F(HostContract, InvalidCharactersMakeAnInvalidName) {
  for (const Text name : {u"a<b", u"a>b", u"a|b", u"a\"b", u"a*b", u"a?b",
                          u"a\x01"
                          u"b"}) {
    EXPECT_EQ(Open(At(name), kReadWrite, 0, kCreateAlways), kInvalidHandle) << N(name);
    EXPECT_EQ(m_host->GetLastError(), kErrorInvalidName) << N(name);
  }
}

TEST_F(HostContract, TrailingDotsAndBlanksOfTheLastNameAreDropped) {
  MakeFile(At(u"name. . "), "x");
  EXPECT_EQ(ListFolder(*m_host, At(u"*")), (std::set<std::string>{".", "..", "name"}));
  EXPECT_EQ(ReadAll(At(u"sub\\..\\name")), "x");
}

TEST_F(HostContract, ATrailingSeparatorNamesOnlyAFolder) {
  MakeFile(At(u"f.txt"), "x");
  ASSERT_TRUE(m_host->CreateDirectory(At(u"sub\\")));
  EXPECT_EQ(m_host->GetFileAttributes(At(u"sub/")) & kDosBits, kFileAttributeDirectory);
  EXPECT_EQ(m_host->GetFileAttributes(At(u"f.txt\\")), kInvalidFileAttributes);
  EXPECT_EQ(m_host->GetLastError(), kErrorPathNotFound);
  EXPECT_EQ(Open(At(u"f.txt\\"), kGenericRead, kShareAll), kInvalidHandle);
  EXPECT_EQ(m_host->GetLastError(), kErrorInvalidName);
  EXPECT_EQ(Open(At(u"new.txt\\"), kReadWrite, 0, kCreateAlways), kInvalidHandle);
  EXPECT_EQ(m_host->GetLastError(), kErrorInvalidName);
  EXPECT_FALSE(m_host->DeleteFile(At(u"f.txt\\")));
  EXPECT_EQ(m_host->GetLastError(), kErrorInvalidName);
  FindData data;
  EXPECT_EQ(m_host->FindFirstFile(At(u"sub\\"), data), kInvalidHandle);
  EXPECT_EQ(m_host->GetLastError(), kErrorFileNotFound);
  EXPECT_TRUE(m_host->RemoveDirectory(At(u"sub\\")));
  EXPECT_EQ(ReadAll(At(u"f.txt")), "x");
}

TEST_F(HostContract, InnerNamesLoseOneTrailingDotOnly) {
  ASSERT_TRUE(m_host->CreateDirectory(At(u"sub")));
  MakeFile(At(u"sub\\f.txt"), "x");
  EXPECT_EQ(ReadAll(At(u"sub.\\f.txt")), "x");
  EXPECT_EQ(ReadAll(At(u"sub..\\f.txt")), "<error 3>");
  EXPECT_EQ(ReadAll(At(u"sub \\f.txt")), "<error 3>");
  EXPECT_EQ(ReadAll(At(u"sub.\\..\\sub\\f.txt")), "x");
}

// ---- Share modes ----

struct ShareRow {
  const char* what;
  std::uint32_t firstAccess, firstShare, secondAccess, secondShare;
  bool secondOpens;
};

void PrintTo(const ShareRow& row, std::ostream* os) { *os << row.what; }

class ShareModes : public HostContract, public ::testing::WithParamInterface<ShareRow> {};

TEST_P(ShareModes, SecondOpenMeetsTheFirstOnesShareMode) {
  const ShareRow& row = GetParam();
  MakeFile(At(u"shared.txt"), "abc");
  const Handle first = Open(At(u"shared.txt"), row.firstAccess, row.firstShare);
  ASSERT_NE(first, kInvalidHandle);
  const Handle second = Open(At(u"shared.txt"), row.secondAccess, row.secondShare);
  if (row.secondOpens) {
    EXPECT_NE(second, kInvalidHandle) << m_host->GetLastError();
    if (second != kInvalidHandle) m_host->CloseHandle(second);
  } else {
    EXPECT_EQ(second, kInvalidHandle);
    EXPECT_EQ(m_host->GetLastError(), kErrorSharingViolation);
  }
  m_host->CloseHandle(first);
  const Handle after = Open(At(u"shared.txt"), kReadWrite, 0);  // all closed: free again
  EXPECT_NE(after, kInvalidHandle);
  m_host->CloseHandle(after);
}

constexpr std::uint32_t R = kGenericRead, W = kGenericWrite, SR = kFileShareRead,
                        SW = kFileShareWrite;
INSTANTIATE_TEST_SUITE_P(
    Contract, ShareModes,
    ::testing::Values(ShareRow{"read/shareR then read/shareR", R, SR, R, SR, true},
                      ShareRow{"rw/share0 then read/shareAll", R | W, 0, R, SR | SW, false},
                      ShareRow{"read/shareR then write/shareRW", R, SR, W, SR | SW, false},
                      ShareRow{"read/shareRW then write/shareRW", R, SR | SW, W, SR | SW, true},
                      ShareRow{"write/shareR then read/shareRW", W, SR, R, SR | SW, true},
                      ShareRow{"write/shareR then read/shareR", W, SR, R, SR, false},
                      ShareRow{"read/shareR then read/share0", R, SR, R, 0, false},
                      ShareRow{"rw/shareRW then read/shareR", R | W, SR | SW, R, SR, false}));

// ---- Dispositions ----

TEST_F(HostContract, CreateNewRefusesAnExistingFile) {
  MakeFile(At(u"f.txt"), "keep");
  EXPECT_EQ(Open(At(u"f.txt"), kReadWrite, 0, kCreateNew), kInvalidHandle);
  EXPECT_EQ(m_host->GetLastError(), kErrorFileExists);
  EXPECT_EQ(ReadAll(At(u"f.txt")), "keep");
}

TEST_F(HostContract, CreateAlwaysTruncatesAndSaysTheFileExisted) {
  MakeFile(At(u"f.txt"), "old content");
  const Handle h = Open(At(u"f.txt"), kReadWrite, 0, kCreateAlways);
  ASSERT_NE(h, kInvalidHandle);
  EXPECT_EQ(m_host->GetLastError(), kErrorAlreadyExists);
  m_host->CloseHandle(h);
  EXPECT_EQ(ReadAll(At(u"f.txt")), "");
}

struct OverwriteRow {
  const char* what;
  Rule rule;
  std::uint32_t existing;  // attributes of the existing file
  std::uint32_t passed;    // attributes passed to CREATE_ALWAYS
  bool opens;
};

void PrintTo(const OverwriteRow& row, std::ostream* os) { *os << row.what; }

class Overwrite : public HostContract, public ::testing::WithParamInterface<OverwriteRow> {};

TEST_P(Overwrite, CreateAlwaysOnAnExistingFile) {
  const OverwriteRow& row = GetParam();
  if (!row.opens && SkipUnless(row.rule)) GTEST_SKIP();
  MakeFile(At(u"f.txt"), "old");
  ASSERT_TRUE(m_host->SetFileAttributes(At(u"f.txt"), row.existing));
  const Handle h = Open(At(u"f.txt"), kReadWrite, 0, kCreateAlways, row.passed);
  if (row.opens) {
    ASSERT_NE(h, kInvalidHandle) << m_host->GetLastError();
    m_host->CloseHandle(h);
    EXPECT_EQ(ReadAll(At(u"f.txt")), "");
  } else {
    EXPECT_EQ(h, kInvalidHandle);
    EXPECT_EQ(m_host->GetLastError(), kErrorAccessDenied);
    if (h != kInvalidHandle) m_host->CloseHandle(h);
    m_host->SetFileAttributes(At(u"f.txt"), kFileAttributeNormal);
    EXPECT_EQ(ReadAll(At(u"f.txt")), "old");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Contract, Overwrite,
    ::testing::Values(OverwriteRow{"read-only", Rule::kReadOnlyFiles, kFileAttributeReadOnly,
                                   kFileAttributeNormal, false},
                      OverwriteRow{"hidden, passing normal", Rule::kHiddenSystemOverwrite,
                                   kFileAttributeHidden, kFileAttributeNormal, false},
                      OverwriteRow{"hidden, passing hidden", Rule::kHiddenSystemOverwrite,
                                   kFileAttributeHidden, kFileAttributeHidden, true},
                      OverwriteRow{"system, passing normal", Rule::kHiddenSystemOverwrite,
                                   kFileAttributeSystem, kFileAttributeNormal, false},
                      OverwriteRow{"system, passing system", Rule::kHiddenSystemOverwrite,
                                   kFileAttributeSystem, kFileAttributeSystem, true},
                      OverwriteRow{"archive", Rule::kHiddenSystemOverwrite, kFileAttributeArchive,
                                   kFileAttributeNormal, true}));

TEST_F(HostContract, ReadOnlyFilesRefuseWritingAndDeletion) {
  if (SkipUnless(Rule::kReadOnlyFiles)) GTEST_SKIP();
  MakeFile(At(u"ro.txt"), "x");
  ASSERT_TRUE(m_host->SetFileAttributes(At(u"ro.txt"), kFileAttributeReadOnly));
  const Handle h = Open(At(u"ro.txt"), kGenericWrite, 0);
  EXPECT_EQ(h, kInvalidHandle);
  EXPECT_EQ(m_host->GetLastError(), kErrorAccessDenied);
  if (h != kInvalidHandle) m_host->CloseHandle(h);
  EXPECT_FALSE(m_host->DeleteFile(At(u"ro.txt")));
  EXPECT_EQ(m_host->GetLastError(), kErrorAccessDenied);
  EXPECT_EQ(ReadAll(At(u"ro.txt")), "x");  // reading is fine
  ASSERT_TRUE(m_host->SetFileAttributes(At(u"ro.txt"), kFileAttributeNormal));
  EXPECT_TRUE(m_host->DeleteFile(At(u"ro.txt")));
}

TEST_F(HostContract, DeleteOnCloseRemovesTheFileAtItsLastClose) {
  const Text path = At(u"probe.tmp");
  const Handle h =
      Open(path, kReadWrite, 0, kCreateNew, kFileFlagDeleteOnClose | kFileAttributeTemporary);
  ASSERT_NE(h, kInvalidHandle) << m_host->GetLastError();
  EXPECT_TRUE(Present(path));
  EXPECT_EQ(Open(path, kGenericRead, kShareAll), kInvalidHandle);
  EXPECT_EQ(m_host->GetLastError(), kErrorSharingViolation);
  EXPECT_TRUE(m_host->CloseHandle(h));
  EXPECT_FALSE(Present(path));
  EXPECT_EQ(m_host->GetLastError(), kErrorFileNotFound);
}

TEST_F(HostContract, DeletingAnOpenFileDependsOnItsShareMode) {
  MakeFile(At(u"locked.txt"), "x");
  Handle h = Open(At(u"locked.txt"), kGenericRead, kFileShareRead);
  ASSERT_NE(h, kInvalidHandle);
  EXPECT_FALSE(m_host->DeleteFile(At(u"locked.txt")));
  EXPECT_EQ(m_host->GetLastError(), kErrorSharingViolation);
  m_host->CloseHandle(h);
  EXPECT_TRUE(Present(At(u"locked.txt")));

  h = Open(At(u"locked.txt"), kGenericRead, kShareAll);
  ASSERT_NE(h, kInvalidHandle);
  EXPECT_TRUE(m_host->DeleteFile(At(u"locked.txt")));
  m_host->CloseHandle(h);
  EXPECT_FALSE(Present(At(u"locked.txt")));
}

// ---- Names and attributes ----

TEST_F(HostContract, NamesMatchWithoutCaseAndKeepTheirStoredCase) {
  MakeFile(At(u"MixedCase.TXT"), "first");
  EXPECT_EQ(ReadAll(At(u"mixedcase.txt")), "first");
  EXPECT_EQ(ReadAll(At(u"MIXEDCASE.TXT")), "first");
  const Handle h = Open(At(u"MIXEDCASE.txt"), kReadWrite, 0, kCreateAlways);
  ASSERT_NE(h, kInvalidHandle);
  m_host->CloseHandle(h);
  EXPECT_EQ(ListFolder(*m_host, At(u"*")), (std::set<std::string>{".", "..", "MixedCase.TXT"}));
  EXPECT_EQ(Open(At(u"mixedCASE.txt"), kReadWrite, 0, kCreateNew), kInvalidHandle);
  EXPECT_EQ(m_host->GetLastError(), kErrorFileExists);
  ASSERT_TRUE(m_host->CreateDirectory(At(u"Folder")));
  EXPECT_FALSE(m_host->CreateDirectory(At(u"FOLDER")));
  EXPECT_EQ(m_host->GetLastError(), kErrorAlreadyExists);
}

// A guard named from the file, not from how its path is spelt: letter case and a "." part
// reach the same file; another file has another identity.
TEST_F(HostContract, AFileIsKnownByItsIdentityHoweverItsPathIsSpelt) {
  MakeFile(At(u"Setup.exe"), "MZ");
  MakeFile(At(u"Other.exe"), "MZ");
  ASSERT_TRUE(m_host->CreateDirectory(At(u"sub")));
  auto identity = [&](const Text& path) {
    const Handle h =
        Open(path, 0, win::kFileShareRead | win::kFileShareWrite | win::kFileShareDelete);
    EXPECT_NE(h, kInvalidHandle) << "open " << N(path);
    FileIdentity id;
    EXPECT_TRUE(m_host->GetFileIdentity(h, id));
    m_host->CloseHandle(h);
    return id;
  };
  const FileIdentity first = identity(At(u"Setup.exe"));
  for (const Text& spelling : {At(u"SETUP.EXE"), At(u"sub\\..\\setup.exe"), At(u".\\Setup.exe")}) {
    const FileIdentity again = identity(spelling);
    EXPECT_EQ(again.volumeSerial, first.volumeSerial) << N(spelling);
    EXPECT_EQ(again.fileIndex, first.fileIndex) << N(spelling);
  }
  const FileIdentity other = identity(At(u"Other.exe"));
  EXPECT_FALSE(other.volumeSerial == first.volumeSerial && other.fileIndex == first.fileIndex);
  FileIdentity none;
  EXPECT_FALSE(m_host->GetFileIdentity(0x7777, none));
}

TEST_F(HostContract, AttributesAreSetAndRead) {
  MakeFile(At(u"f.txt"));
  ASSERT_TRUE(
      m_host->SetFileAttributes(At(u"f.txt"), kFileAttributeReadOnly | kFileAttributeHidden));
  EXPECT_EQ(m_host->GetFileAttributes(At(u"f.txt")) & kDosBits,
            kFileAttributeReadOnly | kFileAttributeHidden);
  ASSERT_TRUE(m_host->SetFileAttributes(At(u"f.txt"), kFileAttributeNormal));
  EXPECT_EQ(m_host->GetFileAttributes(At(u"f.txt")) & kDosBits, 0u);
  ASSERT_TRUE(m_host->CreateDirectory(At(u"d")));
  EXPECT_EQ(m_host->GetFileAttributes(At(u"d")) & kDosBits, kFileAttributeDirectory);
  EXPECT_EQ(m_host->GetFileAttributes(At(u"d\\")) & kDosBits, kFileAttributeDirectory);
  EXPECT_EQ(m_host->GetFileAttributes(At(u"none")), kInvalidFileAttributes);
  EXPECT_EQ(m_host->GetLastError(), kErrorFileNotFound);
  EXPECT_EQ(m_host->GetFileAttributes(At(u"none\\f.txt")), kInvalidFileAttributes);
  EXPECT_EQ(m_host->GetLastError(), kErrorPathNotFound);
  EXPECT_FALSE(m_host->SetFileAttributes(At(u"none"), kFileAttributeNormal));
  EXPECT_EQ(m_host->GetLastError(), kErrorFileNotFound);
}

// ---- Folders ----

TEST_F(HostContract, EnumerationListsDotEntriesFilesAndFolders) {
  ASSERT_TRUE(m_host->CreateDirectory(At(u"d")));
  MakeFile(At(u"d\\b.txt"), "12");
  MakeFile(At(u"d\\A.dat"));
  ASSERT_TRUE(m_host->CreateDirectory(At(u"d\\sub")));
  EXPECT_EQ(ListFolder(*m_host, At(u"d\\*")),
            (std::set<std::string>{".", "..", "A.dat", "b.txt", "sub"}));
  EXPECT_EQ(ListFolder(*m_host, At(u"d\\*.txt")), (std::set<std::string>{"b.txt"}));
  FindData data;
  const Handle find = m_host->FindFirstFile(At(u"d\\sub"), data);
  ASSERT_NE(find, kInvalidHandle);
  EXPECT_EQ(N(data.name), "sub");
  EXPECT_EQ(data.attributes & kDosBits, kFileAttributeDirectory);
  m_host->FindClose(find);
  EXPECT_EQ(ListFolder(*m_host, At(u"d\\sub\\*")), (std::set<std::string>{".", ".."}));
}

TEST_F(HostContract, FindFirstFileReportsMissingFoldersAndNoMatch) {
  FindData data;
  EXPECT_EQ(m_host->FindFirstFile(At(u"missing\\*"), data), kInvalidHandle);
  EXPECT_EQ(m_host->GetLastError(), kErrorPathNotFound);
  ASSERT_TRUE(m_host->CreateDirectory(At(u"d")));
  EXPECT_EQ(m_host->FindFirstFile(At(u"d\\*.none"), data), kInvalidHandle);
  EXPECT_EQ(m_host->GetLastError(), kErrorFileNotFound);
}

TEST_F(HostContract, FoldersAreCreatedOnceAndRemovedWhenEmpty) {
  EXPECT_FALSE(m_host->CreateDirectory(At(u"a\\b")));
  EXPECT_EQ(m_host->GetLastError(), kErrorPathNotFound);
  ASSERT_TRUE(m_host->CreateDirectory(At(u"a")));
  ASSERT_TRUE(m_host->CreateDirectory(At(u"a\\b")));
  MakeFile(At(u"a\\b\\f.txt"));
  EXPECT_FALSE(m_host->RemoveDirectory(At(u"a\\b")));
  EXPECT_EQ(m_host->GetLastError(), kErrorDirNotEmpty);
  EXPECT_TRUE(m_host->DeleteFile(At(u"a\\b\\f.txt")));
  EXPECT_TRUE(m_host->RemoveDirectory(At(u"a\\b")));
  EXPECT_FALSE(Present(At(u"a\\b")));
  EXPECT_FALSE(m_host->RemoveDirectory(At(u"a\\b")));
  EXPECT_EQ(m_host->GetLastError(), kErrorFileNotFound);
  EXPECT_FALSE(m_host->DeleteFile(At(u"a")));  // a folder is no file
  EXPECT_EQ(m_host->GetLastError(), kErrorAccessDenied);
  MakeFile(At(u"a\\plain"));
  EXPECT_FALSE(m_host->CreateDirectory(At(u"a\\plain")));
  EXPECT_EQ(m_host->GetLastError(), kErrorAlreadyExists);
  EXPECT_FALSE(m_host->RemoveDirectory(At(u"a\\plain")));  // and a file no folder
  EXPECT_EQ(m_host->GetLastError(), 267u);                 // ERROR_DIRECTORY
  EXPECT_TRUE(Present(At(u"a\\plain")));
}

TEST_F(HostContract, NewFilesAndFoldersGetTheirAttributes) {
  MakeFile(At(u"plain.txt"));
  EXPECT_EQ(m_host->GetFileAttributes(At(u"plain.txt")), kFileAttributeArchive);
  const Handle h = Open(At(u"hidden.txt"), kReadWrite, 0, kCreateNew, kFileAttributeHidden);
  ASSERT_NE(h, kInvalidHandle);
  m_host->CloseHandle(h);
  EXPECT_EQ(m_host->GetFileAttributes(At(u"hidden.txt")),
            kFileAttributeHidden | kFileAttributeArchive);
  ASSERT_TRUE(m_host->CreateDirectory(At(u"d")));
  EXPECT_EQ(m_host->GetFileAttributes(At(u"d")), kFileAttributeDirectory);
}

TEST_F(HostContract, ClosingAnUnknownHandleFails) {
  EXPECT_FALSE(m_host->CloseHandle(0x12344));
  EXPECT_EQ(m_host->GetLastError(), kErrorInvalidHandle);
}

// Read-only on a folder closes neither its contents nor its removal (what Wine does; Wine
// does not even keep the bit on a folder, so it is not read back here).
TEST_F(HostContract, ReadOnlyFolderStaysOpenAndRemovable) {
  ASSERT_TRUE(m_host->CreateDirectory(At(u"ro")));
  ASSERT_TRUE(m_host->SetFileAttributes(At(u"ro"), kFileAttributeReadOnly));
  MakeFile(At(u"ro\\inside.txt"), "x");
  EXPECT_FALSE(m_host->RemoveDirectory(At(u"ro")));
  EXPECT_EQ(m_host->GetLastError(), kErrorDirNotEmpty);
  EXPECT_TRUE(m_host->DeleteFile(At(u"ro\\inside.txt")));
  EXPECT_TRUE(m_host->RemoveDirectory(At(u"ro")));
  EXPECT_FALSE(Present(At(u"ro")));
}

// ---- Temporary names ----

TEST_F(HostContract, TempFileNameWithZeroCreatesAFreshEmptyFile) {
  Text first, second;
  const std::uint32_t a = m_host->GetTempFileName(m_root, u"$", 0, first);
  const std::uint32_t b = m_host->GetTempFileName(m_root, u"$", 0, second);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);
  EXPECT_NE(first, second);
  EXPECT_TRUE(Lower(first).starts_with(Lower(m_root + u"$"))) << N(first);
  EXPECT_TRUE(Lower(first).ends_with(u".tmp")) << N(first);
  EXPECT_EQ(ReadAll(first), "");
  EXPECT_EQ(ReadAll(second), "");
}

TEST_F(HostContract, TempFileNameWithANumberOnlyFormsTheName) {
  Text name;
  EXPECT_EQ(m_host->GetTempFileName(m_root, u"$", 0x1A, name), 0x1Au);
  EXPECT_EQ(Lower(name), Lower(m_root + u"$1a.tmp"));
  EXPECT_FALSE(Present(name));
  Text noSlash = m_root;
  noSlash.pop_back();
  EXPECT_EQ(m_host->GetTempFileName(noSlash, u"prefix", 0xBEEF, name), 0xBEEFu);
  EXPECT_EQ(Lower(name), Lower(m_root + u"prebeef.tmp"));
  EXPECT_EQ(m_host->GetTempFileName(m_root, u"$", 0x12345, name), 0x2345u);
  EXPECT_EQ(Lower(name), Lower(m_root + u"$2345.tmp"));
}

TEST_F(HostContract, TempFileNameInAMissingFolderFails) {
  Text name;
  EXPECT_EQ(m_host->GetTempFileName(At(u"missing\\"), u"$", 0, name), 0u);
  EXPECT_EQ(name, u"");
}

// ---- Caller-sized buffers ----
// Each call is asked with a buffer that holds the value and its NUL exactly, one unit less,
// and far less. Windows from Vista on cuts the module path to size - 1 units and a NUL;
// XP and Wine keep size units without one: both answer size with ERROR_INSUFFICIENT_BUFFER.

TEST_F(HostContract, ModuleFileNameThatDoesNotFitIsCutAndSaysSo) {
  Text whole;
  const std::uint32_t length = m_host->GetModuleFileName(32768, whole);
  ASSERT_GT(length, 8u);
  ASSERT_EQ(whole.size(), length);
  const auto size = static_cast<std::uint32_t>(whole.size());

  Text path;
  EXPECT_EQ(m_host->GetModuleFileName(size + 1, path), length);
  EXPECT_EQ(path, whole);
  for (const std::uint32_t small : {size, 8u}) {
    m_host->SetLastError(0);
    EXPECT_EQ(m_host->GetModuleFileName(small, path), small);
    EXPECT_EQ(m_host->GetLastError(), kErrorInsufficientBuffer);
    EXPECT_TRUE(path.size() == small || path.size() == small - 1) << small << " " << N(path);
    EXPECT_TRUE(whole.starts_with(path)) << N(path);
  }
}

TEST_F(HostContract, FolderThatDoesNotFitAsksForTheSizeItNeeds) {
  using Call = std::uint32_t (Host::*)(std::uint32_t, Text&);
  const struct {
    const char* name;
    Call call;
  } calls[] = {{"GetTempPath", &Host::GetTempPath},
               {"GetWindowsDirectory", &Host::GetWindowsDirectory},
               {"GetSystemDirectory", &Host::GetSystemDirectory}};
  for (const auto& c : calls) {
    SCOPED_TRACE(c.name);
    Text whole;
    const std::uint32_t length = (m_host->*c.call)(1024, whole);
    ASSERT_GT(length, 3u);
    ASSERT_EQ(whole.size(), length);
    Text path;
    EXPECT_EQ((m_host->*c.call)(length + 1, path), length);
    EXPECT_EQ(path, whole);
    for (const std::uint32_t small : {length, 3u}) {
      EXPECT_EQ((m_host->*c.call)(small, path), length + 1) << small;
      EXPECT_EQ(path, u"") << small;
    }
  }
}

// GetTempFileNameW takes a folder of MAX_PATH - 14 units at most; a longer one fails and
// makes nothing.
TEST_F(HostContract, TempFileNameRefusesAFolderLongerThanItsLimit) {
  Text folder = m_root;
  folder += Text(kMaxTempFileFolder - 1 - folder.size(), u'f') + u"\\";
  ASSERT_EQ(folder.size(), kMaxTempFileFolder);
  ASSERT_TRUE(m_host->CreateDirectory(folder)) << m_host->GetLastError();
  Text name;
  EXPECT_EQ(m_host->GetTempFileName(folder, u"$", 0x1A, name), 0x1Au);
  EXPECT_EQ(Lower(name), Lower(folder + u"$1a.tmp"));

  Text longer = folder;
  longer.insert(longer.size() - 1, u"g");
  ASSERT_TRUE(m_host->CreateDirectory(longer)) << m_host->GetLastError();
  const Text farLonger = folder + Text(400, u'h') + u"\\";
  for (const Text& refused : {longer, farLonger}) {
    name = u"left over";
    EXPECT_EQ(m_host->GetTempFileName(refused, u"$", 0, name), 0u) << refused.size();
    EXPECT_EQ(m_host->GetLastError(), kErrorBufferOverflow);
    EXPECT_EQ(name, u"");
  }
  std::set<std::string> inside = ListFolder(*m_host, longer + u"*");
  EXPECT_EQ(inside, (std::set<std::string>{".", ".."}));
}

// ---- Texts ----

TEST_F(HostContract, FormatMessageGivesTheSystemTextWithItsLineBreak) {
  const Text text = m_host->FormatMessage(kErrorFileNotFound);
  ASSERT_GT(text.size(), 3u);
  EXPECT_TRUE(text.ends_with(u".\r\n")) << N(text);
  EXPECT_EQ(m_host->FormatMessage(0x2A5A5u), u"");
}

TEST_F(HostContract, LCMapStringLowerCasesKeepingTheLength) {
  struct Row {
    Text in, out;
  };
  const Row rows[] = {
      {u"SETUP.EXE", u"setup.exe"},
      {u"\u00C4\u00D6\u00DC\u00C9x", u"\u00E4\u00F6\u00FC\u00E9x"},
      {u"\u0391\u0392\u0393\u03A9", u"\u03B1\u03B2\u03B3\u03C9"},
      {u"\u0410\u0411\u0412\u042F\u0401", u"\u0430\u0431\u0432\u044F\u0451"},
  };
  for (const auto& row : rows) {
    Text out;
    ASSERT_TRUE(m_host->LCMapString(0x0409, kLcmapLowercase | kLcmapLinguisticCasing, row.in, out))
        << N(row.in);
    EXPECT_EQ(N(out), N(row.out));
  }
  Text out;
  EXPECT_FALSE(m_host->LCMapString(0x0409, kLcmapLowercase, u"", out));
  // Turkish lower-cases I to dotless i under linguistic casing, and only there.
  ASSERT_TRUE(
      m_host->LCMapString(0x041F, kLcmapLowercase | kLcmapLinguisticCasing, u"SETUP.IN", out));
  EXPECT_EQ(N(out), N(u"setup.\u0131n"));
  ASSERT_TRUE(m_host->LCMapString(0x041F, kLcmapLowercase, u"I", out));
  EXPECT_EQ(N(out), "i");
}

TEST_F(HostContract, ThreadLocaleFollowsTheUserDefault) {
  ASSERT_TRUE(m_host->SetThreadLocale(kLocaleUserDefault));
  const std::uint32_t locale = m_host->GetThreadLocale();
  EXPECT_NE(locale, kLocaleUserDefault);
  EXPECT_NE(locale & 0x3FF, 0u);            // a real language
  ASSERT_TRUE(m_host->SetThreadLocale(0));  // neutral: the user's default as well
  EXPECT_EQ(m_host->GetThreadLocale(), locale);
}

// The last error differs: Windows says ERROR_FILE_NOT_FOUND, Wine 1400; it is not asserted.
TEST_F(HostContract, StartingAMissingFileFailsWithoutAProcess) {
  const Text file = At(u"missing.exe");
  ShellExecuteInfo info;
  info.cbSize = kShellExecuteInfoSize;
  info.fMask = kSeeMaskNoCloseProcess;
  info.lpVerb = u"runas";
  info.lpFile = file.c_str();
  info.nShow = kSwShow;
  EXPECT_FALSE(m_host->ShellExecuteEx(info));
  EXPECT_EQ(info.hInstApp, 2);  // SE_ERR_FNF
  EXPECT_EQ(info.hProcess, kNullHandle);
}

TEST_F(HostContract, ExploringAMissingFolderReportsFileNotFound) {
  const Text folder = At(u"nowhere\\");
  EXPECT_EQ(m_host->ShellExecute(u"explore", folder.c_str(), nullptr, nullptr, kSwShow), 2);
}

// ---- Device names ----

struct DeviceRow {
  Text name;
  bool device;
  bool superscript = false;  // COM¹ and kin: Rule::kSuperscriptDevices
};

void PrintTo(const DeviceRow& row, std::ostream* os) {
  *os << N(row.name) << (row.device ? " (a device)" : " (a file)");
}

class DeviceNames : public HostContract, public ::testing::WithParamInterface<DeviceRow> {};

// A device name stands for the device in every folder, with an extension or blanks after it
// too: the open reaches the device, or fails where there is none (or no console), and never
// makes a file. Names that only look like one are files like any other.
TEST_P(DeviceNames, ADeviceNameMakesNoFileInTheFolder) {
  const DeviceRow& row = GetParam();
  if (row.superscript && SkipUnless(Rule::kSuperscriptDevices)) GTEST_SKIP();
  const Handle h =
      Open(At(row.name), kGenericWrite, kFileShareRead | kFileShareWrite, kCreateAlways);
  if (h != kInvalidHandle) {
    std::uint32_t written = 0;
    m_host->WriteFile(h, "abc", 3, written);
    EXPECT_TRUE(m_host->CloseHandle(h));
  }
  if (row.device) {
    EXPECT_EQ(ListFolder(*m_host, At(u"*")), (std::set<std::string>{".", ".."}));
  } else {
    ASSERT_NE(h, kInvalidHandle) << "error " << m_host->GetLastError();
    EXPECT_EQ(ListFolder(*m_host, At(u"*")), (std::set<std::string>{".", "..", N(row.name)}));
    EXPECT_EQ(ReadAll(At(row.name)), "abc");
  }
}

INSTANTIATE_TEST_SUITE_P(Contract, DeviceNames,
                         ::testing::Values(DeviceRow{u"NUL", true}, DeviceRow{u"nul.txt", true},
                                           DeviceRow{u"Nul .tar.gz", true}, DeviceRow{u"CON", true},
                                           DeviceRow{u"con.log", true}, DeviceRow{u"AUX", true},
                                           DeviceRow{u"aux.", true}, DeviceRow{u"PRN", true},
                                           DeviceRow{u"COM1", true}, DeviceRow{u"com9.log", true},
                                           DeviceRow{u"LPT1", true}, DeviceRow{u"LPT3 .txt", true},
                                           DeviceRow{u"COM\u00B9", true, true},
                                           DeviceRow{u"lpt\u00B3.txt", true, true},
                                           DeviceRow{u"NULL", false}, DeviceRow{u"COM10", false},
                                           DeviceRow{u"xNUL", false}, DeviceRow{u"CONX", false},
                                           DeviceRow{u"COM", false},
                                           DeviceRow{u"nul-x.txt", false}));

// ---- MAX_PATH ----

// Where the limit holds, a path has at most MAX_PATH - 1 units (the NUL makes MAX_PATH), and
// a folder leaves room for a file of 8.3 units in it. The exact bound of a folder and the
// error codes are not asserted.
TEST_F(HostContract, APathOfMaxPathUnitsIsRefusedWhereTheLimitHolds) {
  if (SkipUnless(Rule::kPathLimit)) GTEST_SKIP();
  auto named = [&](std::size_t units) { return At(Text(units - m_root.size(), u'n')); };
  MakeFile(named(259), "fits");
  EXPECT_EQ(ReadAll(named(259)), "fits");
  EXPECT_EQ(Open(named(260), kReadWrite, 0, kCreateAlways), kInvalidHandle);
  EXPECT_TRUE(m_host->CreateDirectory(At(Text(247 - m_root.size(), u'd'))));
  EXPECT_FALSE(m_host->CreateDirectory(At(Text(250 - m_root.size(), u'e'))));
  EXPECT_EQ(ListFolder(*m_host, At(u"*")).size(), 4u);  // ".", "..", the file, the folder
}

// Without the limit (Windows with long paths, Wine), a path of any length up to the file
// system's names of 255 units works as a short one.
TEST_F(HostContract, LongPathsWorkWhereTheLimitIsLifted) {
  if (!m_env->LiftPathLimit()) GTEST_SKIP() << "this host keeps the MAX_PATH limit";
  const Text outer = At(Text(200, u'a'));
  const Text inner = outer + u"\\" + Text(200, u'b');
  const Text file = inner + u"\\" + Text(100, u'c') + u".txt";
  ASSERT_GT(file.size(), 500u);
  ASSERT_TRUE(m_host->CreateDirectory(outer));
  ASSERT_TRUE(m_host->CreateDirectory(inner));
  MakeFile(file, "deep");
  EXPECT_EQ(ReadAll(file), "deep");
  EXPECT_EQ(m_host->GetFileAttributes(inner) & kFileAttributeDirectory, kFileAttributeDirectory);
  EXPECT_EQ(ListFolder(*m_host, inner + u"\\*"),
            (std::set<std::string>{".", "..", std::string(100, 'c') + ".txt"}));
  EXPECT_TRUE(m_host->DeleteFile(file));
  EXPECT_TRUE(m_host->RemoveDirectory(inner));
  EXPECT_TRUE(m_host->RemoveDirectory(outer));
}

// ---- Folder links ----

constexpr std::uint32_t kLinkBits = kFileAttributeDirectory | kFileAttributeReparsePoint;

// The deletion of a folder tells a link by these bits and does not walk into it.
TEST_F(HostContract, AFolderLinkIsAFolderAndAReparsePoint) {
  Text link, target;
  ASSERT_TRUE(m_env->FolderLink(u"attributes", link, target)) << "no folder link on this host";
  EXPECT_EQ(m_host->GetFileAttributes(link) & kLinkBits, kLinkBits);
  EXPECT_EQ(m_host->GetFileAttributes(target) & kLinkBits, kFileAttributeDirectory);
  FindData data;
  const Handle find = m_host->FindFirstFile(link, data);
  ASSERT_NE(find, kInvalidHandle);
  EXPECT_EQ(N(data.name), "link");
  EXPECT_EQ(data.attributes & kLinkBits, kLinkBits);
  m_host->FindClose(find);
  EXPECT_FALSE(m_host->DeleteFile(link));  // a folder, for DeleteFile
  EXPECT_EQ(m_host->GetLastError(), kErrorAccessDenied);
  EXPECT_EQ(m_host->GetFileAttributes(link) & kLinkBits, kLinkBits);
}

TEST_F(HostContract, PathsThroughAFolderLinkReachItsTarget) {
  Text link, target;
  ASSERT_TRUE(m_env->FolderLink(u"through", link, target)) << "no folder link on this host";
  EXPECT_EQ(ReadAll(link + u"\\inner.txt"), "inner");
  EXPECT_EQ(m_host->GetFileAttributes(link + u"\\sub") & kLinkBits, kFileAttributeDirectory);
  EXPECT_EQ(ListFolder(*m_host, link + u"\\*"),
            (std::set<std::string>{".", "..", "inner.txt", "sub"}));
  MakeFile(link + u"\\new.txt", "new");
  EXPECT_EQ(ReadAll(target + u"\\new.txt"), "new");
  EXPECT_TRUE(m_host->DeleteFile(target + u"\\new.txt"));
}

// RemoveDirectory removes a link as the link, whatever its target holds, and never the
// target.
TEST_F(HostContract, RemovingAFolderLinkLeavesItsTargetWhole) {
  if (SkipUnless(Rule::kRemoveLinkItself)) GTEST_SKIP();
  Text link, target;
  ASSERT_TRUE(m_env->FolderLink(u"removal", link, target)) << "no folder link on this host";
  EXPECT_TRUE(m_host->RemoveDirectory(link)) << "error " << m_host->GetLastError();
  EXPECT_FALSE(Present(link));
  EXPECT_EQ(ReadAll(target + u"\\inner.txt"), "inner");
  EXPECT_EQ(m_host->GetFileAttributes(target + u"\\sub") & kLinkBits, kFileAttributeDirectory);
}

TEST_F(HostContract, ALinkToAnEmptyFolderIsRemovedAndTheFolderStays) {
  if (SkipUnless(Rule::kRemoveLinkItself)) GTEST_SKIP();
  Text link, target;
  ASSERT_TRUE(m_env->FolderLink(u"emptied", link, target)) << "no folder link on this host";
  ASSERT_TRUE(m_host->DeleteFile(target + u"\\inner.txt"));
  ASSERT_TRUE(m_host->RemoveDirectory(target + u"\\sub"));
  EXPECT_TRUE(m_host->RemoveDirectory(link)) << "error " << m_host->GetLastError();
  EXPECT_FALSE(Present(link));
  EXPECT_EQ(m_host->GetFileAttributes(target) & kLinkBits, kFileAttributeDirectory);
}

// ---- Threads and waits ----

struct ThreadProbe {
  std::atomic<bool> ran{false};
  static std::uint32_t Run(void* self) {
    static_cast<ThreadProbe*>(self)->ran = true;
    return 0;
  }
};

TEST_F(HostContract, ASuspendedThreadTimesAWaitOutAndRunsOnceResumed) {
  ThreadProbe probe;
  const Handle thread = m_host->CreateThread(&ThreadProbe::Run, &probe, kCreateSuspended);
  ASSERT_NE(thread, kNullHandle);
  EXPECT_EQ(m_host->WaitForSingleObject(thread, 20), kWaitTimeout);
  EXPECT_FALSE(probe.ran);
  EXPECT_EQ(m_host->ResumeThread(thread), 1u);  // the suspend count it had
  EXPECT_EQ(m_host->WaitForSingleObject(thread, kInfinite), kWaitObject0);
  EXPECT_TRUE(probe.ran);
  EXPECT_EQ(m_host->WaitForSingleObject(thread, 0), kWaitObject0);  // ended: signalled for good
  EXPECT_EQ(m_host->ResumeThread(thread), 0u);
  EXPECT_TRUE(m_host->CloseHandle(thread));
  m_host->SetLastError(kErrorSuccess);
  EXPECT_EQ(m_host->WaitForSingleObject(thread, 0), kWaitFailed);  // closed
  EXPECT_EQ(m_host->GetLastError(), kErrorInvalidHandle);
}

struct ProcessWaiter {
  Host* host;
  Handle process;
  std::atomic<std::uint32_t> result{~0u};
  static std::uint32_t Run(void* self) {
    auto* waiter = static_cast<ProcessWaiter*>(self);
    waiter->result = waiter->host->WaitForSingleObject(waiter->process, kInfinite);
    return 0;
  }
};

// The waits of a run: a thread of its own blocks on the setup program's process without a
// time-out and is released when it ends; the process stays signalled, gives its exit code,
// and an idle wait on it fails once it has ended.
TEST_F(HostContract, AProcessIsWaitedForUntilItEndsAndGivesItsExitCode) {
  Text parameters;
  const Text program = m_env->Program(7, parameters);
  ASSERT_FALSE(program.empty()) << "no program to start on this host";
  ShellExecuteInfo info;
  info.cbSize = kShellExecuteInfoSize;
  info.fMask = kSeeMaskNoCloseProcess;
  info.lpVerb = u"open";
  info.lpFile = program.c_str();
  info.lpParameters = parameters.c_str();
  info.nShow = kSwShow;
  ASSERT_TRUE(m_host->ShellExecuteEx(info)) << "error " << m_host->GetLastError();
  const Handle process = info.hProcess;
  ASSERT_NE(process, kNullHandle);
  std::uint32_t code = 0;
  EXPECT_TRUE(m_host->GetExitCodeProcess(process, code));
  EXPECT_EQ(code, 259u);  // STILL_ACTIVE
  EXPECT_EQ(m_host->WaitForSingleObject(process, 0), kWaitTimeout);
  ProcessWaiter waiter{m_host, process};
  const Handle thread = m_host->CreateThread(&ProcessWaiter::Run, &waiter, 0);
  if (thread == kNullHandle) m_env->EndProgram();
  ASSERT_NE(thread, kNullHandle);
  // From here on every path reaches the wait for the thread, which outlives nothing.
  EXPECT_EQ(m_host->WaitForSingleObject(thread, 0), kWaitTimeout);  // blocked on the process
  m_env->EndProgram();
  EXPECT_EQ(m_host->WaitForSingleObject(thread, kInfinite), kWaitObject0);
  EXPECT_EQ(waiter.result, kWaitObject0);
  EXPECT_EQ(m_host->WaitForSingleObject(process, 0), kWaitObject0);
  EXPECT_TRUE(m_host->GetExitCodeProcess(process, code));
  EXPECT_EQ(code, 7u);
  EXPECT_EQ(m_host->WaitForInputIdle(process, 1000), kWaitFailed);  // it has ended
  EXPECT_TRUE(m_host->CloseHandle(thread));
  EXPECT_TRUE(m_host->CloseHandle(process));
}

// A name of this case's own: the scratch folder's path without its delimiters.
Text MutexName(const Text& root) {
  Text name = u"Local\\sfx-contract";
  for (char16_t c : root) name += c == u'\\' || c == u':' ? u'-' : c;
  return name;
}

TEST_F(HostContract, ANamedMutexSaysWhenAnotherHolderMadeItFirst) {
  const Text name = MutexName(m_root);
  m_host->SetLastError(kErrorSuccess);
  const Handle first = m_host->CreateMutex(name);
  ASSERT_NE(first, kNullHandle);
  EXPECT_NE(m_host->GetLastError(), kErrorAlreadyExists);
  const Handle second = m_host->CreateMutex(name);
  ASSERT_NE(second, kNullHandle);
  EXPECT_EQ(m_host->GetLastError(), kErrorAlreadyExists);
  EXPECT_TRUE(m_host->CloseHandle(second));
  EXPECT_TRUE(m_host->CloseHandle(first));
  // Gone with its last handle: the next one is new again.
  m_host->SetLastError(kErrorSuccess);
  const Handle again = m_host->CreateMutex(name);
  ASSERT_NE(again, kNullHandle);
  EXPECT_NE(m_host->GetLastError(), kErrorAlreadyExists);
  EXPECT_TRUE(m_host->CloseHandle(again));
}

TEST_F(HostContract, NoWindowBearsATitleNobodyGave) {
  EXPECT_EQ(m_host->FindWindow(u"#32770", MutexName(m_root)), 0u);
}

struct DialogSeen {
  Host* host = nullptr;
  std::vector<std::uint32_t> notifications;
};

std::int32_t ClickCancelOnCreation(std::uintptr_t window, std::uint32_t notification,
                                   std::uintptr_t, void* context) {
  auto& seen = *static_cast<DialogSeen*>(context);
  seen.notifications.push_back(notification);
  if (notification == kTdnCreated) {
    seen.host->SendMessage(window, kTdmSetProgressBarPos, 40, 0);
    seen.host->SendMessage(window, kTdmClickButton, kIdCancel, 0);
  }
  return kSOk;
}

// Where the host has a desktop the dialog opens and the click closes it; where it has none
// (Wine without a display) it fails, or answers button -1, without calling back.
TEST_F(HostContract, ATaskDialogClosesOnTheButtonItsCallbackClicks) {
  TaskDialogSpec spec;
  const Text title = MutexName(m_root);
  spec.windowTitle = title.c_str();
  spec.content = u"contract";
  spec.flags = kTdfShowProgressBar | kTdfAllowDialogCancellation;
  spec.commonButtons = kTdcbfCancelButton;
  DialogSeen seen{m_host, {}};
  std::int32_t button = -1;
  const std::int32_t result =
      m_host->TaskDialogIndirect(spec, &ClickCancelOnCreation, &seen, button);
  if (result != kSOk || button == -1) {
    EXPECT_TRUE(result < 0 || button == -1) << result;
    EXPECT_TRUE(seen.notifications.empty());
    return;
  }
  EXPECT_EQ(button, kIdCancel);
  ASSERT_FALSE(seen.notifications.empty());
  EXPECT_EQ(seen.notifications.front(), kTdnCreated);
  EXPECT_NE(std::find(seen.notifications.begin(), seen.notifications.end(), kTdnButtonClicked),
            seen.notifications.end());
  EXPECT_EQ(m_host->FindWindow(u"#32770", title), 0u);  // closed
}

}  // namespace sfx::contract
