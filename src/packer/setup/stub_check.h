// What makes a file a launcher stub: a Windows GUI program (not a DLL, not a console
// program) that carries the launcher's mark, an SFXSTUB resource holding the format version
// it reads. build checks a stub before anything else; verify and info check a packed
// executable the same way, since the mark travels into every Setup.exe.
#pragma once

#include <cstdint>
#include <string>

#include "packer/base/file_io.h"

namespace sfx::pack {

// The stub's format version, when file is a launcher stub of the format this packer writes;
// otherwise fails with one line naming the file (what says its role: "stub", or "executable"
// for a file said to be a packed setup) and the reason.
std::uint32_t CheckLauncherStub(InputFile& file, const std::string& what);

}  // namespace sfx::pack
