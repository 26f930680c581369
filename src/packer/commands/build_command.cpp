// sfxpack build: checks everything the launcher would refuse before compressing, streams the
// archive through zlib into the packer's scratch folder, and writes the executable next to
// the output under a scratch name that becomes the output only once it is complete.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "format/sfx_record.h"
#include "format/text.h"
#include "format/utf.h"
#include "packer/base/counted.h"
#include "packer/base/error.h"
#include "packer/base/terminal_text.h"
#include "packer/commands/commands.h"
#include "packer/commands/inherited_identity.h"
#include "packer/commands/inspection.h"
#include "packer/pe/pe_compose.h"
#include "packer/pe/pe_image.h"
#include "packer/pe/pe_writer.h"
#include "packer/setup/packed_exe.h"
#include "packer/setup/record_codec.h"
#include "packer/setup/setup_kind.h"
#include "packer/setup/stub_check.h"
#include "packer/zip/archive_check.h"
#include "packer/zip/file_byte_source.h"
#include "packer/zip/folder_scan.h"
#include "packer/zip/run_file.h"
#include "zip/zip_reader.h"

namespace sfx::pack {

namespace {

// The result goes into the stub's file name and into the build-tree folder StubFolders looks in,
// so a new spelling must fit both.
const char* ArchName(StubArch arch) { return arch == StubArch::kX64 ? "x64" : "x86"; }

// What build packs: the entries of a folder, or a .zip carried as it is.
struct Input {
  // Decides where later steps get their bytes: a folder fills entries and each file is read from
  // its own path, while for a .zip entries stays empty and the archive is opened again.
  bool isFolder = false;
  std::vector<SourceEntry> entries;  // folder
  // Filled for both kinds of input; the run file is resolved against it and its size is the entry
  // count in the closing message.
  std::vector<EntryPlace> places;    // where each entry lands
  std::uint64_t bytesToRead = 0;     // for progress
  std::string archiveName;           // the record's ArchiveName
};

std::string ExeBaseName(const fs::path& out) { return ShowPath(out.stem()); }

// What a folder's scan leaves out and refuses. --out is never a file the build reads (under
// another spelling or a hard link neither), except an earlier build's output at that very
// name, which is replaced and not packed; nor are the packer's own scratch names beside it.
ScanOptions FolderScanOptions(const PayloadOptions& o, const fs::path& out,
                              const fs::path& outFolder, bool outInside) {
  ScanOptions options{o.sourceDateEpoch, {}};
  std::error_code ec;
  const bool outExists = fs::exists(fs::symlink_status(out, ec));
  const bool earlierOutput = outExists && outInside && IsPackedExecutable(out);
  // Entries come folder by folder: whether a folder is --out's is asked once for each.
  fs::path lastParent;
  bool lastInOutFolder = false;
  options.leaveOut = [=](const fs::path& path) mutable {
    if (path.parent_path() != lastParent) {
      lastParent = path.parent_path();
      lastInOutFolder = outInside && SameFile(lastParent, outFolder);
    }
    const bool inOutFolder = lastInOutFolder;
    if (outExists && SameFile(path, out)) {
      if (earlierOutput && inOutFolder) return true;
      Fail("--out " + ShowPath(out) + " is the input folder's file " + ShowPath(path) +
           "; give another name");
    }
    const std::string name = ShowPath(path.filename());
    return inOutFolder && name.starts_with(".sfxpack-") && name.ends_with(".tmp");
  };
  return options;
}

Input ReadInput(const PayloadOptions& o, const fs::path& out, const fs::path& outFolder,
                const Console& console) {
  Input input;
  std::error_code ec;
  const fs::file_status status = fs::status(o.input, ec);
  if (status.type() == fs::file_type::not_found)
    Fail("input " + ShowPath(o.input) + " does not exist");
  if (fs::is_directory(status)) {
    input.isFolder = true;
    const bool outInside = LiesInside(outFolder, o.input);
    input.entries = ScanFolder(o.input, FolderScanOptions(o, out, outFolder, outInside));
    if (outInside)
      console.warn("--out " + ShowPath(out) + " lies inside the input folder " + ShowPath(o.input) +
                   ": the output and sfxpack's scratch files there are not packed");
    std::vector<std::string> names;
    for (const SourceEntry& e : input.entries) {
      names.push_back(e.name);
      input.bytesToRead += e.size;
    }
    input.places = PlaceNames(names);
    CheckPlaces(input.places);
    WarnLongPaths(input.places, ExeBaseName(out), console.warn);
    const std::uint64_t storedSize = StoredArchiveSize(input.entries);
    if (o.method == EntryMethod::kStored && storedSize > kMaxArchiveSize)
      Fail("the archive would be " + std::to_string(storedSize) +
           " bytes; the setup record can describe at most " + std::to_string(kMaxArchiveSize) +
           " bytes (2 GiB less one byte)");
    // The setup's own name, not the folder's: a CI packs from folders of passing names, and
    // the same content must give the same bytes.
    input.archiveName = ExeBaseName(out) + ".zip";
    return input;
  }
  if (!fs::is_regular_file(status))
    Fail("input " + ShowPath(o.input) + " is " + FileKindName(status.type()) +
         ", not a folder or a .zip file");
  InputFile zip(o.input);
  FileByteSource source(zip);
  Progress progress("checking", zip.Size());
  CheckOptions options{&progress, console.warn, ExeBaseName(out)};
  const ArchiveListing listing = CheckArchive(source, ShowPath(o.input), options);
  progress.Done();
  input.places = listing.places;
  input.bytesToRead = zip.Size();
  input.archiveName = ShowPath(o.input.filename());
  return input;
}

// Writes SFXZIPDATA into zlibFile; returns the inflated (archive) size.
std::uint64_t Compress(const PayloadOptions& o, const Input& input, const fs::path& zlibFile,
                       const fs::path& scratch) {
  OrderedWork work(o.jobs != 0 ? o.jobs : UsableCores());
  OutputFile file(zlibFile);
  Deflater deflater(work, o.level, DeflateFormat::kZlib,
                    [&file](std::span<const std::uint8_t> bytes) { file.Write(bytes); });
  Progress progress("packing", input.bytesToRead);
  std::uint64_t size = 0;
  if (input.isFolder) {
    ZipWriter writer(deflater, work, {o.method, o.level, scratch, &progress});
    writer.AddAll(input.entries);
    size = writer.Finish();
  } else {
    InputFile zip(o.input);
    std::vector<std::uint8_t> piece(kIoPiece);
    for (std::size_t got; (got = zip.Read(piece)) != 0;) {
      deflater.Write(std::span(piece.data(), got));
      progress.Advance(got);
    }
    size = deflater.BytesIn();
    if (size != zip.Size()) Fail(ShowPath(o.input) + " changed while it was being packed");
  }
  deflater.Finish();
  file.Close();
  progress.Done();
  return size;
}

std::u16string ArchiveNameText(const std::string& name) {
  std::u16string text = Utf8ToUtf16(name);
  // Counted in UTF-16 units. An overlong archive name is cut instead of refused, since nothing
  // looks it up; the run file's name has to match an entry and is not cut.
  if (text.size() > kRecordTextMaxWritten) text.resize(kRecordTextMaxWritten);  // never read
  return text;
}

// Where the run file's bytes can be read: its file in the input folder, or a copy of its entry
// of the input .zip in the scratch folder, which copy holds; nothing when it is not there.
std::optional<fs::path> RunFileOnDisk(const PayloadOptions& o, const Input& input,
                                      const std::string& runFile, const fs::path& scratch,
                                      std::unique_ptr<TempFile>& copy) {
  if (input.isFolder) {
    for (const SourceEntry& e : input.entries)
      if (e.name == runFile) return e.path;
    return std::nullopt;
  }
  InputFile zip(o.input);
  FileByteSource source(zip);
  ZipReader reader(source, Utf8ToUtf16(ShowPath(o.input)));
  const std::optional<std::size_t> i = reader.Find(Utf8ToUtf16(runFile));
  if (!i) return std::nullopt;
  copy = std::make_unique<TempFile>(scratch, "sfxpack-run");
  OutputFile out(copy->Path());
  reader.ReadData(*i, reader.ReadLocalHeader(*i), [&](const std::uint8_t* bytes, std::size_t n) {
    out.Write(std::span(bytes, n));
  });
  out.Close();
  return copy->Path();
}

// The run file's icon and version information, to be carried by the setup: a damaged PE image
// is warned of and gives nothing, for the build does not depend on it.
SetupIdentity RunFileIdentity(const BuildOptions& o, const Input& input, const std::string& runFile,
                              const fs::path& scratch, const Console& console) {
  if (!o.identity.inherit || runFile.empty()) return {};
  const std::string what = "run file " + runFile;
  try {
    std::unique_ptr<TempFile> copy;
    const std::optional<fs::path> path = RunFileOnDisk(o.payload, input, runFile, scratch, copy);
    if (!path) return {};
    return ReadSetupIdentity(*path, what).value_or(SetupIdentity{});
  } catch (const Failure& failure) {
    console.warn(MessageOf(failure) + "; the setup takes no icon or version information from it");
    return {};
  }
}

// The kind --setup-kind names or tells from the run file, applied to launch, and said in one
// line; and whether the run file is a Windows Installer package, which the launcher starts
// through msiexec (its name says so, or its kind).
std::optional<SetupKindRecord> PlanSetupKind(const BuildOptions& o, const Input& input,
                                             const std::string& runFile, const fs::path& scratch,
                                             LaunchOptions& launch, const Console& console) {
  std::optional<SetupKindRecord> record;
  if (launch.setupKind) {
    if (runFile.empty()) Fail("--setup-kind " + *launch.setupKind + " needs a run file (--run)");
    SetupKindRecord& r = record.emplace();
    if (*launch.setupKind == "auto") {
      std::unique_ptr<TempFile> copy;
      const std::optional<fs::path> path = RunFileOnDisk(o.payload, input, runFile, scratch, copy);
      if (!path) Fail("run file " + runFile + " is not a file of the input");
      const SetupKindFinding found = DetectSetupKind(*path, runFile);
      r.kind = found.kind;
      r.found = found.evidence;
      r.detected = true;
    } else {
      r.kind = FindSetupKind(*launch.setupKind)->kind;
      r.found = "--setup-kind " + *launch.setupKind;
    }
    r.kindSwitches = ApplySetupKind(launch, TraitsOf(r.kind));
    std::string switches;
    for (const std::string& token : launch.quietSwitches) switches += " " + token;
    console.out("setup kind " + std::string(TraitsOf(r.kind).name) + " (" + r.found +
                "): quiet switches" + switches + (r.kindSwitches ? "" : " (given)") +
                ", arguments passed on, exit code passed back");
  }
  const bool msiName = NamesWindowsInstallerPackage(runFile);
  if (record && msiName && record->kind != SetupKind::kMsi)
    Fail("--setup-kind " + std::string(TraitsOf(record->kind).name) + ": run file " + runFile +
         " is named as a Windows Installer package, which the launcher starts through msiexec");
  launch.msiPackage = msiName || (record && record->kind == SetupKind::kMsi);
  if (launch.msiPackage)
    console.out("run file " + runFile +
                " is a Windows Installer package: the launcher starts msiexec /i with it");
  return record;
}

// The ProductName the setup's version information gives (an option's, or the run file's it
// inherits).
std::string ProductName(const Identity& identity) {
  // No version means that neither an option nor the run file gave one. The empty result makes
  // LaunchOptionsFrom leave the title unset.
  if (!identity.version) return {};
  for (const auto& [key, value] : identity.version->strings)
    if (key == "ProductName") return value;
  return {};
}

// The identity the options give, before the run file lends anything.
Identity IdentityFrom(const IdentityOptions& o, const fs::path& out) {
  Identity identity;
  identity.icon = o.icon;
  identity.resources = o.resources;
  if (o.version.Given()) identity.version = VersionFrom(o.version, out);
  return identity;
}

// The stub to build from, checked to be a launcher before any other work.
fs::path CheckedStub(const StubOptions& o) {
  const fs::path stub = o.file ? *o.file : DefaultStub(o.arch, o.selfPath);
  InputFile stubFile(stub);
  CheckLauncherStub(stubFile, "stub");
  return stub;
}

// --out is a new name or a regular file that is none of the build's inputs.
void CheckOutput(const BuildOptions& o, const fs::path& stub) {
  std::vector<std::pair<fs::path, std::string>> sources{{stub, "the stub"}};
  std::error_code ec;
  if (fs::is_regular_file(o.payload.input, ec))
    sources.emplace_back(o.payload.input, "the input archive");
  if (o.identity.icon) sources.emplace_back(*o.identity.icon, "the icon");
  if (o.identity.resources) sources.emplace_back(*o.identity.resources, "the resource file");
  CheckOutputTarget(o.out, sources);
}

// The setup's own resources, in the order they are written.
const char16_t* const kSetupResources[] = {kResRecord, kResZipData, kResIdentitySources,
                                           kResOptions, kResSetupKind};

ResourceItem RcData(const char16_t* name) {
  ResourceItem item;
  item.type = ResourceId::Number(kRtRcData);
  item.name = ResourceId::Name(name);
  return item;
}

ResourceItem RcData(const char16_t* name, std::vector<std::uint8_t> bytes) {
  ResourceItem item = RcData(name);
  item.data.size = bytes.size();
  item.data.bytes = std::move(bytes);
  return item;
}

// The icon, version and .res, read and checked against the stub (beside placeholders of the
// setup's own resources) before any compressing.
void CheckIdentityFitsStub(const BuildOptions& o, const fs::path& stub) {
  ResourceChanges trial = IdentityChanges({}, IdentityFrom(o.identity, o.out));
  InputFile stubFile(stub);
  const PeImage image = PeImage::Read(stubFile, "stub");
  const bool options = o.launch.Given() || NamesWindowsInstallerPackage(o.payload.runFile);
  for (const char16_t* name : kSetupResources)
    if ((name != kResOptions || options) && (name != kResSetupKind || o.launch.setupKind))
      trial.added.push_back(RcData(name));
  ComposeResources(ReadResources(image, stub, stubFile, "stub"), std::move(trial));
}

// The run file as the archive spells it, its name checked; empty when none is given.
std::string ResolvedRunFile(const Input& input, const std::string& given, const Console& console) {
  if (given.empty()) return "";
  CheckRunFileName(given, &input.places);
  const std::string runFile = ResolveRunFile(input.places, given);
  if (runFile != given)
    console.warn("run file \"" + given + "\" is spelt \"" + runFile +
                 "\" in the archive; the record names it so");
  return runFile;
}

// The archive as compressed into the scratch folder.
struct Payload {
  fs::path zlibFile;  // SFXZIPDATA
  std::uint64_t archiveSize = 0;
  std::uint64_t compressedSize = 0;
};

// Without an archive file the launcher inflates the stream twice, to check the archive and
// then into the entries. Over stored entries whose bytes the stream compressed, the second
// pass costs as much as the first (a compressible 1 GiB came to 1.5 times the time of
// writing each byte once, measured under Wine); over deflated entries the stream is stored
// blocks that inflate at copying speed and each entry is inflated once (0.9 times). Said
// where it is worth a user's while: a large archive that compressed by a tenth or more.
void NoteTwiceInflated(const PayloadOptions& o, const Input& input, const Payload& payload,
                       const Warn& warn) {
  constexpr std::uint64_t kLargeArchive = std::uint64_t{64} << 20;
  if (!input.isFolder || o.method != EntryMethod::kStored) return;
  if (payload.archiveSize < kLargeArchive || payload.compressedSize * 10 > payload.archiveSize * 9)
    return;
  warn("NoArchiveFile: the launcher inflates this archive (" + BytesText(payload.archiveSize) +
       ") twice, to check it and then into the entries; with --deflate each entry is "
       "inflated once");
}

std::vector<std::uint8_t> SetupRecord(const PayloadOptions& o, const Input& input,
                                      const std::string& runFile, const Payload& payload) {
  RecordFields fields;
  fields.archiveSize = static_cast<std::int32_t>(payload.archiveSize);
  fields.archiveName = ArchiveNameText(o.archiveName.empty() ? input.archiveName : o.archiveName);
  fields.runFile = Utf8ToUtf16(runFile);
  fields.unpack = o.unpack;
  fields.unpackWithoutRunFile = o.unpackWithoutRunFile;
  const auto record = EncodeRecord(fields);
  return {record.begin(), record.end()};
}

// The setup's own resources: the record, the payload, where the identity came from, the
// launch options when any is given, and the setup kind when one was.
std::vector<ResourceItem> SetupResources(std::vector<std::uint8_t> record, const Payload& payload,
                                         const std::vector<IdentitySource>& sources,
                                         std::optional<std::vector<std::uint8_t>> launch,
                                         const std::optional<SetupKindRecord>& kind) {
  std::vector<ResourceItem> resources;
  resources.push_back(RcData(kResRecord, std::move(record)));
  ResourceItem& zipData = resources.emplace_back(RcData(kResZipData));
  zipData.data.where = ResourceData::Where::kFile;
  zipData.data.file = payload.zlibFile;
  zipData.data.size = payload.compressedSize;
  resources.push_back(RcData(kResIdentitySources, EncodeIdentitySources(sources)));
  if (launch) resources.push_back(RcData(kResOptions, std::move(*launch)));
  if (kind) resources.push_back(RcData(kResSetupKind, EncodeSetupKindRecord(*kind)));
  return resources;
}

// The stub with changes, written in outFolder under a scratch name that becomes out once it
// is complete.
void WriteSetup(const fs::path& stub, ResourceChanges changes, const fs::path& out,
                const fs::path& outFolder, const Console& console) {
  TempFile output(outFolder, "sfxpack-out");
  PeWriteOptions peOptions;
  peOptions.warn = console.warn;
  peOptions.largeImageHint = "use the x64 stub (--x64)";
  WritePeWithResources(stub, std::move(changes), output.Path(), peOptions);
  output.CommitAs(out);
}

// Entry times hold 1980 to 2107 (MS-DOS time, in two-second steps); SOURCE_DATE_EPOCH outside
// that range is clamped to its end, which a reproducible build should know it gets.
void WarnClampedEpoch(const std::optional<std::int64_t>& epoch, const Console& console) {
  constexpr std::int64_t kDosFirst = 315532800;  // 1980-01-01 00:00:00 UTC
  // The last even second of the range: 4354819199 would be 23:59:59, which two-second steps cannot
  // hold, so it is warned of too.
  constexpr std::int64_t kDosLast = 4354819198;  // 2107-12-31 23:59:58 UTC
  if (!epoch || (*epoch >= kDosFirst && *epoch <= kDosLast)) return;
  console.warn("SOURCE_DATE_EPOCH " + std::to_string(*epoch) + " lies outside 1980 to 2107, " +
               "the times a ZIP entry holds; every entry gets " +
               (*epoch < kDosFirst ? "1980-01-01 00:00:00" : "2107-12-31 23:59:58"));
}

}  // namespace

std::vector<fs::path> StubFolders(StubArch arch, const fs::path& selfPath) {
  // With no known program path there is nothing to search from; DefaultStub then reports
  // "nowhere".
  if (selfPath.empty()) return {};
  const fs::path self = selfPath.parent_path();
  // The order is the search order: beside the program, then an installed layout (/usr/bin leads to
  // /usr/share/sfxpack), then a build tree, where out/linux/src leads to out/x64/src.
  return {self, (self / ".." / "share" / "sfxpack").lexically_normal(),
          (self / ".." / ".." / ArchName(arch) / "src").lexically_normal()};
}

fs::path DefaultStub(StubArch arch, const fs::path& selfPath) {
  const std::string name = std::string("launcher-") + ArchName(arch) + ".exe";
  std::error_code ec;
  std::string looked;
  for (const fs::path& folder : StubFolders(arch, selfPath)) {
    // The error_code keeps an unreadable folder from throwing, so the search goes on to the next
    // one and the folder is still listed in the message.
    if (fs::is_regular_file(folder / name, ec)) return folder / name;
    looked += (looked.empty() ? "" : ", ") + ShowPath(folder);
  }
  if (looked.empty()) looked = "nowhere (the sfxpack program's own path is unknown)";
  Fail("no " + name + " found; looked in " + looked + "; give the stub with --stub FILE");
}

void RunBuild(const BuildOptions& o, const Console& console) {
  WarnClampedEpoch(o.payload.sourceDateEpoch, console);
  const fs::path stub = CheckedStub(o.stub);
  const fs::path outFolder = OutputFolder(o.out);
  CheckOutput(o, stub);
  CheckIdentityFitsStub(o, stub);
  const Input input = ReadInput(o.payload, o.out, outFolder, console);
  const std::string runFile = ResolvedRunFile(input, o.payload.runFile, console);
  if (o.launch.noArchiveFile && !input.isFolder) {
    InputFile zip(o.payload.input);
    FileByteSource source(zip);
    WarnSlowWithoutArchiveFile(source, console.warn);
  }

  const ScratchFolder scratch;
  const IdentityPlan plan = PlanIdentity(
      o.identity, o.out, RunFileIdentity(o, input, runFile, scratch.Path(), console), runFile);
  ResourceChanges changes = IdentityChanges({}, plan.identity);
  for (const std::string& w : changes.warnings) console.warn(w);
  LaunchOptions launchOptions = o.launch;
  const std::optional<SetupKindRecord> kind =
      PlanSetupKind(o, input, runFile, scratch.Path(), launchOptions, console);
  std::optional<std::vector<std::uint8_t>> launch;
  if (launchOptions.Given())
    launch = EncodeLaunchOptions(launchOptions, plan.ownVersion ? "" : ProductName(plan.identity));

  const TempFile zlibData(scratch.Path(), "sfxpack-data");
  Payload payload{zlibData.Path()};
  payload.archiveSize = Compress(o.payload, input, zlibData.Path(), scratch.Path());
  payload.compressedSize = fs::file_size(zlibData.Path());
  if (launchOptions.noArchiveFile) NoteTwiceInflated(o.payload, input, payload, console.warn);

  std::vector<std::uint8_t> record = SetupRecord(o.payload, input, runFile, payload);
  for (ResourceItem& r :
       SetupResources(std::move(record), payload, plan.sources, std::move(launch), kind))
    changes.added.push_back(std::move(r));
  WriteSetup(stub, std::move(changes), o.out, outFolder, console);
  console.out("wrote " + ShowPath(o.out) + ": " + EntriesText(input.places.size()) + ", archive " +
              BytesText(payload.archiveSize) + ", compressed " + BytesText(payload.compressedSize) +
              ", stub " + ShowPath(stub));
}

std::optional<std::int64_t> SourceDateEpochFrom(const char* value) {
  // Unset and empty are treated alike, as no epoch; the files' own times are used then.
  if (!value || !*value) return std::nullopt;
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it, so an old value would make a good number
  // look bad.
  errno = 0;
  const long long seconds = std::strtoll(value, &end, 10);
  // A character left over refuses "12x" and "0x10" (parsing stops at the x), errno refuses a
  // number too large, and negative times are refused as well.
  if (*end != 0 || errno != 0 || seconds < 0)
    Fail(std::string("SOURCE_DATE_EPOCH is not a number of seconds: ") + value);
  return seconds;
}

}  // namespace sfx::pack
