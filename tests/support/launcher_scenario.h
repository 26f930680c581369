// Test helpers (header-only) for the launcher's runs over MemoryHost: setup records, zlib payloads,
// and a fixture that dresses a MemoryHost as a packed Setup.exe in D:\Downloads.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "format/sfx_record.h"
#include "format/utf.h"
#include "host/memory/memory_host.h"
#include "launcher/program.h"
#include "support/zlib_compress.h"

namespace sfx::test {

using Bytes = std::vector<std::uint8_t>;

// A record as the packer writes it: version 256, the run file and the flags given.
TSfxRecord MakeRecord(const Text& runFile, bool unpack = true, bool unpackWithoutRunFile = false,
                      std::int32_t archiveSize = 0);
void SetRecordText(char16_t (&field)[kRecordTextUnits], const Text& text);
Bytes RecordBytes(const TSfxRecord& record);

Bytes ToBytes(const std::string& text);
inline Text Widen(const std::string& utf8) { return Utf8ToUtf16(utf8); }
// Bytes of a pseudo-random, poorly compressible pattern, to make payloads of any length.
Bytes PatternBytes(std::size_t size, std::uint32_t seed = 1);

inline constexpr char16_t kExePath[] = u"D:\\Downloads\\Setup.exe";
inline constexpr char16_t kExeFolder[] = u"D:\\Downloads\\";
inline constexpr char16_t kArchivePath[] = u"D:\\Downloads\\Setup";
inline constexpr char16_t kTempFolder[] = u"C:\\Users\\u\\AppData\\Local\\Temp\\";

// The executable D:\Downloads\Setup.exe, started without arguments, a temporary folder.
void DressAsSetup(MemoryHost& host);

class LauncherTest : public testing::Test {
 protected:
  LauncherTest();

  // Both resources: the record, and the archive bytes as a zlib stream (archiveSize 0 in
  // the record means the whole stream; set record.ArchiveSize to test other counts).
  void Install(const TSfxRecord& record, const Bytes& archive);
  void InstallRaw(const Bytes& record, const Bytes& zipData);
  // RunProgram over the host; the exit code.
  std::uint32_t Run();
  // The boxes shown, as "caption|flags|text" lines, for readable comparisons.
  std::vector<std::string> Boxes() const;
  std::vector<std::string> Explores() const;  // the folders shown with "explore"
  // Paths of the tree under folder (relative, '\'-separated), for what is on disk.
  std::vector<std::string> FilesUnder(const Text& folder) const;
  // Open handles that are not expected at the end of a run.
  std::vector<std::string> LeakedHandles() const;

  MemoryHost host;
};

std::string BoxLine(const std::string& caption, std::uint32_t flags, const std::string& text);

// ---- Definitions ----

inline void SetRecordText(char16_t (&field)[kRecordTextUnits], const Text& text) {
  std::fill(std::begin(field), std::end(field), u'\0');
  std::copy_n(text.begin(), std::min(text.size(), kRecordTextUnits), field);
}

inline TSfxRecord MakeRecord(const Text& runFile, bool unpack, bool unpackWithoutRunFile,
                             std::int32_t archiveSize) {
  TSfxRecord record;
  std::memset(&record, 0, sizeof record);
  record.Version = kRecordVersion;
  record.ArchiveSize = archiveSize;
  SetRecordText(record.ArchiveName, u"payload.zip");
  SetRecordText(record.RunFile, runFile);
  record.UnpackWithoutRunFile = unpackWithoutRunFile ? 1 : 0;
  record.Unpack = unpack ? 1 : 0;
  return record;
}

inline Bytes RecordBytes(const TSfxRecord& record) {
  Bytes bytes(kRecordSize);
  std::memcpy(bytes.data(), &record, kRecordSize);
  return bytes;
}

inline Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline Bytes PatternBytes(std::size_t size, std::uint32_t seed) {
  Bytes bytes(size);
  for (auto& b : bytes) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(seed >> 23);
  }
  return bytes;
}

inline LauncherTest::LauncherTest() { DressAsSetup(host); }

inline void DressAsSetup(MemoryHost& host) {
  host.SetModuleFileName(kExePath);
  host.SetCommandLine(u"\"D:\\Downloads\\Setup.exe\"");
  host.AddFile(kExePath, std::string("MZ stub"));
  host.AddFolder(kTempFolder);
  host.SetTempPath(kTempFolder);
}

inline void LauncherTest::Install(const TSfxRecord& record, const Bytes& archive) {
  InstallRaw(RecordBytes(record), ZlibCompress(archive));
}

inline void LauncherTest::InstallRaw(const Bytes& record, const Bytes& zipData) {
  host.SetResource(u"SFXRECORD", record);
  host.SetResource(u"SFXZIPDATA", zipData);
}

inline std::uint32_t LauncherTest::Run() { return RunProgram(host); }

inline std::string BoxLine(const std::string& caption, std::uint32_t flags,
                           const std::string& text) {
  std::ostringstream line;
  line << caption << "|0x" << std::hex << std::setw(2) << std::setfill('0') << flags << "|" << text;
  return line.str();
}

inline std::vector<std::string> LauncherTest::Boxes() const {
  std::vector<std::string> lines;
  for (const MessageBoxCall& box : host.MessageBoxes()) {
    lines.push_back(BoxLine(Narrow(box.caption), box.flags, Narrow(box.text)));
  }
  return lines;
}

inline std::vector<std::string> LauncherTest::Explores() const {
  std::vector<std::string> folders;
  for (const ShellExecuteCall& call : host.ShellExecutes()) {
    std::string line = call.verb ? Narrow(*call.verb) : "(null)";
    line += " " + (call.file ? Narrow(*call.file) : "(null)");
    if (call.parameters || call.directory || call.show != 5) line += " (unexpected arguments)";
    folders.push_back(line);
  }
  return folders;
}

inline std::vector<std::string> LauncherTest::FilesUnder(const Text& folder) const {
  std::vector<std::string> paths;
  const std::string prefix = Narrow(folder);
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  for (const TreeItem& item : host.Tree()) {
    const std::string path = Narrow(item.path);
    if (path.size() > prefix.size() && lower(path.substr(0, prefix.size())) == lower(prefix)) {
      std::string rel = path.substr(prefix.size());
      if (item.attributes & win::kFileAttributeDirectory) rel += "\\";
      paths.push_back(rel);
    }
  }
  return paths;
}

inline std::vector<std::string> LauncherTest::LeakedHandles() const {
  std::vector<std::string> leaks;
  for (const OpenHandle& open : host.OpenHandles()) {
    leaks.push_back(std::string(HandleKindName(open.kind)) + " " + Narrow(open.what));
  }
  return leaks;
}

}  // namespace sfx::test
