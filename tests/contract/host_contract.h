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
// handle's access in SetFileTime. A case on such a rule runs where the host keeps it.
enum class Rule { kReadOnlyFiles, kHiddenSystemOverwrite, kWriteAttributesAccess };

// A host and a fresh, empty scratch folder on it. Each factory file defines MakeEnvironment.
class Environment {
 public:
  virtual ~Environment() = default;
  virtual Host& GetHost() = 0;
  virtual Text Root() = 0;  // the scratch folder, ending in '\'
  // MemoryHost keeps every rule; a real host is probed (ProbeRule).
  virtual bool Keeps(Rule rule) = 0;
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
