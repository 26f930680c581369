// The folder probe and the working folder.
#include "launcher/work_folder.h"

#include "rtl/files.h"
#include "rtl/paths.h"
#include "rtl/system_paths.h"

namespace sfx {

namespace {
constexpr char16_t kProbePrefix[] = u"$";
// The probe numbers 0 to 254; 0 lets the host pick a free name and create the file itself.
constexpr std::uint32_t kProbeNumbers = 255;
constexpr std::uint32_t kHostChosenNumber = 0;
constexpr std::uint32_t kProbeAccess = win::kGenericRead | win::kGenericWrite;
constexpr std::uint32_t kProbeFlags = win::kFileFlagDeleteOnClose | win::kFileAttributeTemporary;

// CREATE_NEW with delete-on-close: a handle means the file is new and goes when it closes,
// so nothing but the probe's own file is ever removed.
bool CanCreateNew(Host& host, const Text& name) {
  const Handle file = host.CreateFile(name, kProbeAccess, 0, win::kCreateNew, kProbeFlags);
  if (file == kInvalidHandle) return false;
  host.CloseHandle(file);
  return true;
}

bool ProbeWithHostChosenName(Host& host, const Text& folder) {
  Text name;
  // With number 0 a success means the host has just created this empty file for us.
  if (host.GetTempFileName(folder, kProbePrefix, kHostChosenNumber, name) == 0 || name.empty()) {
    return false;
  }
  host.DeleteFile(name);
  return CanCreateNew(host, name);
}
}  // namespace

bool FolderIsWritable(Host& host, Random& random, const Text& folder) {
  const std::uint32_t number = random.Next(kProbeNumbers);
  if (number == kHostChosenNumber) return ProbeWithHostChosenName(host, folder);
  Text name;
  if (host.GetTempFileName(folder, kProbePrefix, number, name) == 0 || name.empty()) {
    return false;
  }
  // Something already bears this name: it is not ours to delete. Ask the host for a free
  // name instead.
  if (host.GetFileAttributes(name) != win::kInvalidFileAttributes) {
    return ProbeWithHostChosenName(host, folder);
  }
  return CanCreateNew(host, name);
}

Text GetWorkFolder(Host& host, Random& random) {
  // The whole path or a failure: a cut one names another folder, perhaps someone else's.
  const Text exeFolder = FolderPart(ModuleFileName(host));
  // An empty folder part would make "\", the root of the current drive: it is not probed.
  if (!exeFolder.empty() && FolderIsWritable(host, random, exeFolder)) {
    return IncludeTrailingDelimiter(exeFolder);
  }
  Text folder = TempPath(host);
  if (folder.empty()) folder = WindowsDirectory(host);
  // Without either folder the executable's own is still a folder; an empty text would
  // become the root of the current drive.
  if (folder.empty()) folder = exeFolder;
  return IncludeTrailingDelimiter(folder);
}

Text ExeBaseName(Host& host) { return RemoveLastExtension(FileNamePart(ModuleFileName(host))); }

Text ArchiveFile(Host& host, Random& random) {
  const Text workFolder = GetWorkFolder(host, random);  // the probe comes first
  return workFolder + ExeBaseName(host);
}

}  // namespace sfx
