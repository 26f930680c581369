// Unpacking: a fresh numbered extraction folder beside the archive file, every entry
// extracted into it, the archive file deleted; and the ending of a test run.
#pragma once

#include <cstdint>

#include "host/host.h"
#include "launcher/ending.h"
#include "launcher/progress.h"
#include "rtl/lower_case.h"
#include "rtl/random.h"
#include "zip/zip_reader.h"

namespace sfx {

// WorkFolder + baseName + "." + n for the first n with no folder there, created with its
// parents (the result is not examined). Chooses the working folder afresh. Returned without
// a trailing '\'. made, where given, is set when no folder was there before.
Text MakeExtractFolder(Host& host, Random& random, const Text& baseName, bool* made = nullptr);

// Makes sure the extraction folder exists and returns it with a trailing '\'. Throws Failure
// "Cant' create <folder> <host's text>" when it can be neither found nor created.
Text CheckExtractFolder(Host& host, const Text& extractFolder);

// Extracts every entry of reader's archive into extractFolder (ending in '\') and says
// whether an entry's name equals runFileName, letter case ignored. progress counts each
// piece and meets a Cancel there and between entries.
bool ExtractArchive(Host& host, const LowerCase& lowerCase, ZipReader& reader,
                    const Text& extractFolder, const Text& runFileName, Progress& progress);

// What unpacking leaves for the rest of the run.
struct UnpackedArchive {
  Text ExtractFolder;         // ends in '\'
  bool RunFileFound = false;  // an entry's name equals the run file name, case ignored
};

// The third stage: the extraction folder made, every entry extracted into it, the archive
// file deleted. progress is told of the extraction folder. Where reader is given, the entries
// come from it instead, and no archive file is opened or deleted.
UnpackedArchive UnpackArchive(Host& host, Random& random, const LowerCase& lowerCase,
                              const Text& archiveFile, const Text& runFileName, Progress& progress,
                              ZipReader* reader = nullptr);
// The same straight from SFXZIPDATA, for a run that writes no archive file (PayloadArchive in
// archive_stage.h): the whole central directory is checked before the folder is made, so a
// damaged archive leaves nothing behind.
UnpackedArchive UnpackPayload(Host& host, Random& random, const LowerCase& lowerCase,
                              std::int32_t archiveSize, const Text& runFileName,
                              Progress& progress);

// The ending of a test run: with a run file (named and found among the entries) it must be
// there as a file, else the outcome's "Test ERROR" message says so; a run file named but not
// among the entries fails without a message. The ending removes the extraction folder once
// its message has been read.
Outcome TestRunOutcome(Host& host, const Text& extractFolder, const Text& runFileName,
                       bool haveRunFile);

}  // namespace sfx
