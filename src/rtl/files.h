// File and folder helpers over the host: existence tests (links followed), folder creation
// with parents and file deletion.
#pragma once

#include <cstdint>

#include "host/host.h"

namespace sfx {

// Whether a folder is at path. A link (reparse point) counts when its target can be opened
// and the link carries the directory bit: Windows sets that bit on junctions and folder
// symlinks, never on file symlinks, so the bit tells the target's kind and the open tells
// that the target is still there. A dangling link counts as absent.
bool DirectoryExists(Host& host, const Text& path);

// Whether a file, not a folder, is at path; links are followed as DirectoryExists does.
bool FileExists(Host& host, const Text& path);

// Creates the folder at path with all missing parents; true when it exists afterwards.
// On false the host's last error is that of the creation that failed. A trailing '\' is
// allowed.
bool ForceDirectories(Host& host, const Text& path);

// DeleteFileW; the result is there for callers that want it.
bool DeleteFile(Host& host, const Text& path);

}  // namespace sfx
