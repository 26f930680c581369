// Files as the packer uses them: an input read at any offset (a stub, a packed executable,
// a payload of gigabytes), an output that appears under its name only once it is complete,
// and scratch files that are removed on every path out.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace sfx::pack {

namespace fs = std::filesystem;

class CleanupRegistration;

// The path as UTF-8, for messages.
std::string ShowPath(const fs::path& path);
// A path from UTF-8 text (the command line, archive names).
fs::path PathFromUtf8(const std::string& utf8);

class InputFile {
 public:
  // Opens a regular file (or a link to one); anything else fails at once, never blocking on
  // a FIFO or a device.
  explicit InputFile(const fs::path& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  const fs::path& Path() const { return m_path; }
  std::uint64_t Size() const { return m_size; }
  // Reads exactly bytes.size() bytes at offset; reading past the end fails.
  void ReadAt(std::uint64_t offset, std::span<std::uint8_t> bytes);
  // Reads up to bytes.size() bytes from the current position; 0 at the end.
  std::size_t Read(std::span<std::uint8_t> bytes);
  void Seek(std::uint64_t offset);

 private:
  fs::path m_path;
  std::FILE* m_file = nullptr;
  std::uint64_t m_size = 0;
};

// Sequential writer. Write failures (a full disk) fail with the file's name.
class OutputFile {
 public:
  explicit OutputFile(const fs::path& path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  const fs::path& Path() const { return m_path; }
  void Write(std::span<const std::uint8_t> bytes);
  void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  std::uint64_t Position() const { return m_position; }
  void Close();

 private:
  fs::path m_path;
  std::FILE* m_file = nullptr;
  std::uint64_t m_position = 0;
};

// A scratch file made in folder under a fresh name (created exclusively, so never a file
// that was there before); removed when this goes out of scope or a signal stops the packer.
class TempFile {
 public:
  TempFile(const fs::path& folder, const std::string& stem);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const fs::path& Path() const { return m_path; }
  // Moves the file to target (replacing it, and taking the replaced file's permissions) and
  // stops owning it.
  void CommitAs(const fs::path& target);

 private:
  fs::path m_path;
  bool m_owned = true;
  std::unique_ptr<CleanupRegistration> m_cleanup;
};

// The packer's own folder for scratch files: made fresh (owner-only) in the system's folder
// for temporary files, never beside the user's files, so that what a killed run leaves is
// where the system cleans; removed with its contents on every exit, signals included.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const fs::path& Path() const { return m_path; }

 private:
  fs::path m_path;
  std::unique_ptr<CleanupRegistration> m_cleanup;
};

// Whether a and b are one file however they are spelt: device and inode, on Windows the
// volume and file index. False when either cannot be found.
bool SameFile(const fs::path& a, const fs::path& b);

// Whether path is folder or lies inside it, compared as the file system compares names:
// links resolved, each parent compared with folder as a file, so letter case folds as the
// volume folds it.
bool LiesInside(const fs::path& path, const fs::path& folder);

// The folder an output file goes to; fails when there is no such folder.
fs::path OutputFolder(const fs::path& out);

// "a FIFO", "a folder", ... for messages.
std::string FileKindName(fs::file_type type);

// What --out may name: a regular file or a name not yet taken. A link, folder, device, FIFO
// or socket fails, and so does the very file (SameFile, not merely the same spelling) of any
// of sources, each given with its role ("the input archive", "the stub").
void CheckOutputTarget(const fs::path& out,
                       const std::vector<std::pair<fs::path, std::string>>& sources);

// Copies length bytes from in (at its current position) to out, in pieces.
void CopyBytes(InputFile& in, std::uint64_t length, OutputFile& out);

inline constexpr std::size_t kIoPiece = 1 << 16;

}  // namespace sfx::pack
