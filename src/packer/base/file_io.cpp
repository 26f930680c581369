// Files over the C library's streams with 64-bit offsets, so that the same code builds on
// Linux and with mingw-w64 without Windows headers; wide names on Windows.
#include "packer/base/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "packer/base/cleanup.h"
#include "packer/base/error.h"

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace sfx::pack {

std::string ShowPath(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

fs::path PathFromUtf8(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

namespace {

std::FILE* Open(const fs::path& path, const char* mode) {
#ifdef _WIN32
  std::wstring wideMode(mode, mode + std::strlen(mode));
  return _wfopen(path.c_str(), wideMode.c_str());
#else
  return std::fopen(path.c_str(), mode);
#endif
}

int SeekTo(std::FILE* file, std::uint64_t offset) {
#ifdef _WIN32
  return _fseeki64(file, static_cast<long long>(offset), SEEK_SET);
#else
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET);
#endif
}

std::string ErrorText() { return std::strerror(errno); }

// What fstat tells of an open file: its size in bytes and its kind.
struct OpenStatus {
  long long size = 0;
  fs::file_type type = fs::file_type::unknown;
};

fs::file_type TypeOfMode(unsigned mode) {
#ifdef _WIN32
  switch (mode & _S_IFMT) {
    case _S_IFREG: return fs::file_type::regular;
    case _S_IFDIR: return fs::file_type::directory;
    case _S_IFCHR: return fs::file_type::character;
    case _S_IFIFO: return fs::file_type::fifo;
    default: return fs::file_type::unknown;
  }
#else
  if (S_ISREG(mode)) return fs::file_type::regular;
  if (S_ISDIR(mode)) return fs::file_type::directory;
  if (S_ISCHR(mode)) return fs::file_type::character;
  if (S_ISBLK(mode)) return fs::file_type::block;
  if (S_ISFIFO(mode)) return fs::file_type::fifo;
  if (S_ISSOCK(mode)) return fs::file_type::socket;
  return fs::file_type::unknown;
#endif
}

// False with errno set when the system cannot tell.
bool StatusOfOpen(std::FILE* file, OpenStatus& status) {
#ifdef _WIN32
  struct _stat64 st {};
  if (_fstat64(_fileno(file), &st) != 0) return false;
#else
  struct stat st {};
  if (fstat(fileno(file), &st) != 0) return false;
#endif
  status.size = static_cast<long long>(st.st_size);
  status.type = TypeOfMode(static_cast<unsigned>(st.st_mode));
  return true;
}

// Fails for anything at path that is there and is no regular file, naming what it is.
void RefuseNonRegular(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec && status.type() != fs::file_type::not_found)
    Fail("cannot open " + ShowPath(path) + ": " + ec.message());
  if (fs::exists(status) && !fs::is_regular_file(status))
    Fail("cannot read " + ShowPath(path) + ": it is " + FileKindName(status.type()) +
         ", not a file");
}

}  // namespace

InputFile::InputFile(const fs::path& path) : m_path(path) {
#ifdef _WIN32
  // Opened first and judged by its handle: one lookup of the name, not two, which is dear
  // under Wine (a path walk per lookup, for every file of a large folder). A name that
  // does not open is looked up once more, for the reason.
  m_file = Open(path, "rb");
  if (!m_file) {
    const std::string error = ErrorText();
    RefuseNonRegular(path);
    Fail("cannot open " + ShowPath(path) + ": " + error);
  }
#else
  // Looked at before it is opened: opening a FIFO or a device could block or act.
  RefuseNonRegular(path);
  m_file = Open(path, "rb");
  if (!m_file) Fail("cannot open " + ShowPath(path) + ": " + ErrorText());
#endif
  // The size and kind of the file opened, by its handle: what was opened is what is read.
  OpenStatus status;
  if (!StatusOfOpen(m_file, status)) {
    const std::string error = ErrorText();
    std::fclose(m_file);
    Fail("cannot read the size of " + ShowPath(path) + ": " + error);
  }
  if (status.type != fs::file_type::regular) {
    std::fclose(m_file);
    Fail("cannot read " + ShowPath(path) + ": it is " + FileKindName(status.type) + ", not a file");
  }
  m_size = static_cast<std::uint64_t>(status.size);
}

InputFile::~InputFile() {
  if (m_file) std::fclose(m_file);
}

void InputFile::Seek(std::uint64_t offset) {
  if (SeekTo(m_file, offset) != 0) Fail("cannot seek in " + ShowPath(m_path) + ": " + ErrorText());
}

void InputFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> bytes) {
  if (offset > m_size || bytes.size() > m_size - offset)
    Fail(ShowPath(m_path) + " is cut short: " + std::to_string(bytes.size()) + " bytes at offset " +
         std::to_string(offset) + " lie beyond its end");
  Seek(offset);
  if (bytes.empty()) return;
  if (std::fread(bytes.data(), 1, bytes.size(), m_file) != bytes.size())
    Fail("cannot read " + ShowPath(m_path) + ": " + ErrorText());
}

std::size_t InputFile::Read(std::span<std::uint8_t> bytes) {
  const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), m_file);
  if (got < bytes.size() && std::ferror(m_file))
    Fail("cannot read " + ShowPath(m_path) + ": " + ErrorText());
  return got;
}

OutputFile::OutputFile(const fs::path& path) : m_path(path) {
  m_file = Open(path, "wb");
  if (!m_file) Fail("cannot create " + ShowPath(path) + ": " + ErrorText());
}

OutputFile::~OutputFile() {
  if (m_file) std::fclose(m_file);
}

void OutputFile::Write(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  if (std::fwrite(bytes.data(), 1, bytes.size(), m_file) != bytes.size())
    Fail("cannot write " + ShowPath(m_path) + ": " + ErrorText());
  m_position += bytes.size();
}

void OutputFile::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  if (std::fflush(m_file) != 0 || SeekTo(m_file, offset) != 0 ||
      std::fwrite(bytes.data(), 1, bytes.size(), m_file) != bytes.size() ||
      SeekTo(m_file, m_position) != 0)
    Fail("cannot write " + ShowPath(m_path) + ": " + ErrorText());
}

void OutputFile::Close() {
  std::FILE* file = m_file;
  m_file = nullptr;
  if (std::fclose(file) != 0) Fail("cannot write " + ShowPath(m_path) + ": " + ErrorText());
}

namespace {

std::string RandomName(const std::string& stem) {
  static std::random_device random;
  char digits[24];
  std::snprintf(digits, sizeof digits, "%08x%08x", random(), random());
  return stem + "-" + digits;
}

// Creates path, failing with EEXIST when the name is taken (also by a link).
bool CreateNew(const fs::path& path, bool folder) {
#ifdef _WIN32
  if (folder) return _wmkdir(path.c_str()) == 0;
  const int fd =
      _wopen(path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd >= 0) _close(fd);
#else
  if (folder) return mkdir(path.c_str(), 0700) == 0;
  const int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
  if (fd >= 0) close(fd);
#endif
  return fd >= 0;
}

// A fresh name in folder, made there at once; fails on anything but a name already taken.
fs::path MakeFresh(const fs::path& folder, const std::string& prefix, const std::string& suffix,
                   bool isFolder) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = folder / PathFromUtf8(RandomName(prefix) + suffix);
    if (CreateNew(candidate, isFolder)) return candidate;
    if (errno != EEXIST)
      Fail("cannot make a scratch " + std::string(isFolder ? "folder" : "file") + " in " +
           ShowPath(folder) + ": " + ErrorText());
  }
  Fail("cannot find a free name for a scratch file in " + ShowPath(folder));
}

}  // namespace

TempFile::TempFile(const fs::path& folder, const std::string& stem)
    : m_path(MakeFresh(folder, "." + stem, ".tmp", false)),
      m_cleanup(std::make_unique<CleanupRegistration>(m_path, CleanupRegistration::Kind::kFile)) {}

TempFile::~TempFile() {
  if (!m_owned) return;
  std::error_code ec;
  fs::remove(m_path, ec);
}

void TempFile::CommitAs(const fs::path& target) {
  std::error_code ec;
  const fs::file_status replaced = fs::symlink_status(target, ec);
  if (fs::is_regular_file(replaced)) {
    // Read, write and execute bits only: a set-user-ID bit is not carried onto new bytes.
    fs::permissions(m_path, replaced.permissions() & fs::perms::all, ec);
    if (ec)
      Fail("cannot give " + ShowPath(m_path) + " the permissions of " + ShowPath(target) + ": " +
           ec.message());
  }
  fs::rename(m_path, target, ec);
  if (ec) Fail("cannot move " + ShowPath(m_path) + " to " + ShowPath(target) + ": " + ec.message());
  m_owned = false;
}

namespace {

fs::path SystemTempFolder() {
  std::error_code ec;
  fs::path folder = fs::temp_directory_path(ec);
  if (!ec) return folder;
#ifdef _WIN32
  const std::string where = "the folder for temporary files (TMP, TEMP)";
#else
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string where =
      tmpdir && *tmpdir ? "TMPDIR " + std::string(tmpdir) : "the folder for temporary files";
#endif
  Fail("cannot make a scratch folder: " + where + " is not a usable folder (" + ec.message() +
       "); set TMPDIR to a folder with room");
}

}  // namespace

ScratchFolder::ScratchFolder()
    : m_path(MakeFresh(SystemTempFolder(), "sfxpack", "", true)),
      m_cleanup(std::make_unique<CleanupRegistration>(m_path, CleanupRegistration::Kind::kFolder)) {
}

ScratchFolder::~ScratchFolder() {
  std::error_code ec;
  fs::remove_all(m_path, ec);
}

bool SameFile(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

bool LiesInside(const fs::path& path, const fs::path& folder) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(path, ec);
  if (ec) p = fs::absolute(path, ec).lexically_normal();
  for (;;) {
    if (SameFile(p, folder)) return true;
    if (!p.has_relative_path()) return false;
    p = p.parent_path();
  }
}

fs::path OutputFolder(const fs::path& out) {
  const fs::path folder = fs::absolute(out).parent_path();
  std::error_code ec;
  if (!fs::is_directory(folder, ec))
    Fail("cannot write " + ShowPath(out) + ": the folder " + ShowPath(folder) + " does not exist");
  return folder;
}

std::string FileKindName(fs::file_type type) {
  switch (type) {
    case fs::file_type::regular: return "a file";
    case fs::file_type::directory: return "a folder";
    case fs::file_type::symlink: return "a symbolic link";
    case fs::file_type::block: return "a block device";
    case fs::file_type::character: return "a character device";
    case fs::file_type::fifo: return "a FIFO";
    case fs::file_type::socket: return "a socket";
    default: return "a special file";
  }
}

void CheckOutputTarget(const fs::path& out,
                       const std::vector<std::pair<fs::path, std::string>>& sources) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(out, ec);
  if (status.type() == fs::file_type::not_found) return;
  if (ec) Fail("cannot write " + ShowPath(out) + ": " + ec.message());
  if (!fs::is_regular_file(status))
    Fail("--out " + ShowPath(out) + " is " + FileKindName(status.type()) +
         "; give a regular file or a new name");
  for (const auto& [source, role] : sources) {
    if (SameFile(out, source))
      Fail("--out " + ShowPath(out) + " is " + role + " " + ShowPath(source) +
           "; give another name");
  }
}

void CopyBytes(InputFile& in, std::uint64_t length, OutputFile& out) {
  std::vector<std::uint8_t> piece(kIoPiece);
  while (length > 0) {
    const std::size_t want =
        length < piece.size() ? static_cast<std::size_t>(length) : piece.size();
    const std::size_t got = in.Read(std::span(piece.data(), want));
    if (got == 0) Fail(ShowPath(in.Path()) + " ended early");
    out.Write(std::span(piece.data(), got));
    length -= got;
  }
}

}  // namespace sfx::pack
