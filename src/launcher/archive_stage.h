// The archive file: SFXZIPDATA inflated into the working folder, and the record's decision
// whether to unpack it or to leave it there and show it in Explorer.
#pragma once

#include <cstdint>

#include "host/host.h"
#include "launcher/TypeDefUnit.h"
#include "launcher/progress.h"
#include "rtl/inflate_stream.h"
#include "rtl/inflated_source.h"
#include "rtl/random.h"
#include "rtl/resource_view.h"
#include "zip/zip_reader.h"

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

// The archive straight from SFXZIPDATA, for a run that writes no archive file. The data is
// inflated first as WriteArchiveFile inflates it (the same count, the same failures, each
// piece counted by progress) with nothing written, its last bytes kept in memory; then the
// reader checks the whole central directory, before the extraction folder is made. Messages
// name the archive by the free archive file name, as the written archive's would; no file
// bears it. Throws Failure as WriteArchiveFile and ZipReader do.
class PayloadArchive {
 public:
  PayloadArchive(Host& host, Random& random, std::int32_t archiveSize, Progress& progress);
  ZipReader& Reader() { return m_reader; }

 private:
  const ResourceView m_view;
  const Text m_name;
  InflateStream m_inflater;  // the first pass
  InflateStream m_raw;       // the reads after it
  InflatedSource m_source;
  ZipReader m_reader;
};

// The record asks for the archive to be unpacked (Unpack first; then a run file name or
// UnpackWithoutRunFile).
bool WantsUnpacking(const TSfxRecord& record);

}  // namespace sfx
