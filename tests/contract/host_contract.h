// The host contract: cases every Host must pass. The same cases run against MemoryHost on
// Linux and against Win32Host under Wine, so the in-memory host is checked, not assumed.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/host.h"

namespace sfx::contract {

// Rules of Windows that some hosts do not keep: Wine running as root writes read-only
// files, and Wine neither refuses CREATE_ALWAYS over hidden or system files nor checks a
// handle's access in SetFileTime. Wine has no MAX_PATH limit (nor has Windows with long
// paths), takes COM¹ for a file name where Windows opens a device (ntdll counts the Latin-1
// superscript digits as digits), and does not remove a link to a folder as the link, as
// Windows does whatever its target holds: Wine 8 refuses while the target holds items and
// removes the target, leaving the link, once it is empty. A case on such a rule runs where
// the host keeps it.
enum class Rule {
  kReadOnlyFiles,
  kHiddenSystemOverwrite,
  kWriteAttributesAccess,
  kPathLimit,
  kSuperscriptDevices,
  kRemoveLinkItself,
};

// A host and a fresh, empty scratch folder on it. Each factory file defines MakeEnvironment.
class Environment {
 public:
  virtual ~Environment() = default;
  virtual Host& GetHost() = 0;
  virtual Text Root() = 0;  // the scratch folder, ending in '\'
  // MemoryHost keeps every rule; a real host is probed (ProbeRule).
  virtual bool Keeps(Rule rule) = 0;
  // Paths of MAX_PATH units and more work from now on: MemoryHost lifts its limit, a real
  // host answers whether it has none. False: this host keeps the limit.
  virtual bool LiftPathLimit() = 0;
  // A link (a junction, or what Wine takes for one) at link to the folder target, which
  // holds the file "inner.txt" ("inner") and the empty folder "sub"; each name its own pair,
  // made for this run. False where this host has none.
  virtual bool FolderLink(const Text& name, Text& link, Text& target) = 0;
  // A program for ShellExecuteEx that runs until EndProgram() and then ends with exitCode:
  // its path, and the parameters to start it with.
  virtual Text Program(std::uint32_t exitCode, Text& parameters) = 0;
  virtual void EndProgram() = 0;
};
std::unique_ptr<Environment> MakeEnvironment();

// Removes a folder with everything in it through the host (attributes reset first).
void RemoveTree(Host& host, const Text& folder);
// Tries the rule on files in folder (removed again): true when the host keeps it.
bool ProbeRule(Host& host, const Text& folder, Rule rule);

class HostContract : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  Text At(const Text& name) const { return m_root + name; }
  // Creates the file with these bytes (CREATE_ALWAYS, closed again); asserts success.
  void MakeFile(const Text& path, const std::string& bytes = {});
  // The whole content through CreateFile/ReadFile; "<error N>" when it cannot be opened.
  std::string ReadAll(const Text& path);
  Handle Open(const Text& path, std::uint32_t access, std::uint32_t share,
              std::uint32_t disposition = win::kOpenExisting,
              std::uint32_t flags = win::kFileAttributeNormal);
  // Skips the case where the host does not keep the rule.
  bool SkipUnless(Rule rule);
  bool Present(const Text& path) {
    return m_host->GetFileAttributes(path) != win::kInvalidFileAttributes;
  }

  std::unique_ptr<Environment> m_env;
  Host* m_host = nullptr;
  Text m_root;
};

}  // namespace sfx::contract
