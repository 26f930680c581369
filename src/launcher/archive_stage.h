// The archive file: SFXZIPDATA inflated into the working folder, and the record's decision
// whether to unpack it or to leave it there and show it in Explorer.
#pragma once

#include <cstdint>

#include "host/host.h"
#include "launcher/TypeDefUnit.h"
#include "launcher/progress.h"
#include "rtl/random.h"

namespace sfx {

// archiveFile where nothing bears that name, else the first of archiveFile + ".archive." + n
// (n from 1) that nothing bears: a user's file or folder of the archive's name (Setup beside
// Setup.exe) is never replaced, nor is the executable itself when its name has no extension.
Text FreeArchiveName(Host& host, const Text& archiveFile);

// Inflates SFXZIPDATA into a new archive file at the free name and returns the file's path.
// archiveSize is the record's: that many bytes, or the whole inflated stream when it is 0 or
// less. Throws Failure (file creation, stream read and write, zlib) after releasing
// inflater, file and view in that order. Each piece is counted by progress, which is told
// of the file once it is created.
Text WriteArchiveFile(Host& host, Random& random, std::int32_t archiveSize, Progress& progress);

// The record asks for the archive to be unpacked (Unpack first; then a run file name or
// UnpackWithoutRunFile).
bool WantsUnpacking(const TSfxRecord& record);

}  // namespace sfx
