// Extraction of ZIP entries onto the host: the entry's safe relative path beneath a folder,
// its folders, the file written exclusively and checked, its time and MS-DOS attributes.
// ZipArchive is the launcher's view: open an archive file, count, names, extract by name.
#pragma once

#include <cstddef>
#include <vector>

#include "host/host.h"
#include "rtl/file_stream.h"
#include "rtl/piece_observer.h"
#include "zip/byte_source.h"
#include "zip/zip_reader.h"

namespace sfx {

class ZipExtractor {
 public:
  // observer, where given, hears of every piece written and may stop the work by throwing.
  ZipExtractor(ZipReader& reader, Host& host, PieceObserver* observer = nullptr)
      : m_reader(reader), m_host(host), m_observer(observer) {}

  // Extracts the first entry whose name equals name (A-Z folded) into folder (a trailing
  // '\' is added when it lacks one). Throws Failure naming the entry when it is damaged,
  // unsupported or unsafe, or when its folder or file cannot be created or written; nothing is
  // written for an unsafe path.
  void ExtractEntry(const Text& name, const Text& folder);
  void ExtractIndex(std::size_t i, const Text& folder);

 private:
  void EnsureFolder(const Text& root, const Text& relativeFolder, const Text& entryName);
  void CreateOneFolder(const Text& path, const Text& entryName);
  void WriteFile(std::size_t i, const ZipLocalHeader& local, const Text& target);
  void SetTimes(Handle file, const ZipLocalHeader& local);
  void SetAttributes(std::size_t i, const Text& target);
  bool KnownFolder(const Text& key) const;
  void AddFolder(Text key);

  ZipReader& m_reader;
  Host& m_host;
  PieceObserver* m_observer;
  // Folders made (or found) so far, by ASCII-folded path, sorted: each costs one host call
  // once. A sorted vector rather than a hash set: an archive has few folders, and the stub
  // carries no hash-table code for it.
  std::vector<Text> m_folders;
};

// The archive file of a run: opened for reading, its directory validated, its entries
// extracted on request; the file is closed when the object goes, on every path.
class ZipArchive {
 public:
  // Throws Failure when the file cannot be opened, is empty or is damaged. observer hears
  // of every piece of entry data written.
  ZipArchive(Host& host, const Text& path, PieceObserver* observer = nullptr);

  std::size_t Count() const { return m_reader.Count(); }
  Text Name(std::size_t i) const { return m_reader.Name(i); }
  void ExtractEntry(const Text& name, const Text& folder) {
    m_extractor.ExtractEntry(name, folder);
  }
  ZipReader& Reader() { return m_reader; }

 private:
  FileStream m_file;
  BufferedByteSource m_buffered;
  ZipReader m_reader;
  ZipExtractor m_extractor;
};

}  // namespace sfx
