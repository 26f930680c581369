// Unpacking: a fresh numbered extraction folder beside the archive file, every entry
// extracted into it, the archive file deleted, then test mode's check, Explorer, or the
// elevated run.
#pragma once

#include "host/host.h"
#include "rtl/lower_case.h"
#include "rtl/random.h"

namespace sfx {

// WorkFolder + baseName + "." + n for the first n with no folder there, created with its
// parents (the result is not examined). Chooses the working folder afresh. Returned without
// a trailing '\'.
Text MakeExtractFolder(Host& host, Random& random, const Text& baseName);

// Makes sure the extraction folder exists and returns it with a trailing '\'. Throws Failure
// "Cant' create <folder> <host's text>" when it can be neither found nor created.
Text CheckExtractFolder(Host& host, const Text& extractFolder);

// Extracts every entry of the archive file into extractFolder (ending in '\') and says
// whether an entry's name equals runFileName, letter case ignored. The archive is closed on
// every path out.
bool ExtractArchive(Host& host, const LowerCase& lowerCase, const Text& archiveFile,
                    const Text& extractFolder, const Text& runFileName);

// The third stage, from the extraction folder to the ending.
void UnpackArchive(Host& host, Random& random, const LowerCase& lowerCase, const Text& archiveFile,
                   const Text& runFileName, bool testMode);

}  // namespace sfx
