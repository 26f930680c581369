// The working folder and the names formed in it: the folder probe, the choice of the folder
// that receives the archive file and the extraction folder, the executable's base name.
#pragma once

#include "host/host.h"
#include "rtl/random.h"

namespace sfx {

// Whether a new file can be created in folder (a path ending in '\'). The probe removes only
// the file it made itself; a file already bearing the probe's name is left alone.
bool FolderIsWritable(Host& host, Random& random, const Text& folder);

// The executable's folder if FolderIsWritable says so, else the user's temporary folder, else
// the Windows folder. Probes afresh on every call; the result always ends in '\'.
Text GetWorkFolder(Host& host, Random& random);

// The executable's file name without its last extension ("Setup" for D:\Downloads\Setup.exe).
Text ExeBaseName(Host& host);

// The archive file: GetWorkFolder (a probe of its own) followed by ExeBaseName.
Text ArchiveFile(Host& host, Random& random);

}  // namespace sfx
