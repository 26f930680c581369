// The reading of a packed executable behind info and verify: every check the launcher's run
// depends on, each failure a problem.
#include "packer/commands/inspection.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "format/le_view.h"
#include "format/sfx_record.h"
#include "format/utf.h"
#include "format/zip_format.h"
#include "packer/base/counted.h"
#include "packer/base/error.h"
#include "packer/commands/help_text.h"
#include "packer/setup/stub_check.h"
#include "packer/sign/authenticode.h"
#include "packer/zip/run_file.h"
#include "packer/zip/zip_writer.h"
#include "zip/zip_reader.h"

namespace sfx::pack {

namespace {

std::string DamageText(OptionsDamage damage) {
  switch (damage) {
    case OptionsDamage::kNone: return "";
    case OptionsDamage::kShort: return "is shorter than it says";
    case OptionsDamage::kLong: return "is longer than it says";
    case OptionsDamage::kVersion: return "has an unknown version";
    case OptionsDamage::kUnknownFlags: return "has option bits this launcher does not know";
    case OptionsDamage::kField: return "has a field of an unknown kind, given twice or cut short";
    case OptionsDamage::kText: return "has a text without its terminator, or an empty switch";
  }
  return "";
}

// How a reading meets a problem: info fails on the first, verify collects each.
enum class Purpose { kInfo, kVerify };

class Reading {
 public:
  Reading(Purpose purpose, Inspection& in) : m_purpose(purpose), m_in(in) {}
  bool Verifying() const { return m_purpose == Purpose::kVerify; }
  void Problem(const char* code, const std::string& text) {
    if (!Verifying()) throw InspectionStopped{{code, text}};
    m_in.problems.push_back({code, text});
  }

 private:
  Purpose m_purpose;
  Inspection& m_in;
};

// The launch options as the launcher reads them; damage is a problem, as the launcher ends
// the run on it.
void InspectOptions(Inspection& in, Reading& reading) {
  if (!in.packed.options) return;
  if (in.packed.optionsBytes.size() == in.packed.options->data.size) {
    ReadOptions read = ReadLaunchOptions(in.packed.optionsBytes);
    in.optionsDamage = read.damage;
    in.options = std::move(read.options);
  } else {
    in.optionsDamage = OptionsDamage::kLong;
  }
  if (in.optionsDamage == OptionsDamage::kNone) return;
  reading.Problem("options-damaged", "SFXOPTIONS (" + BytesText(in.packed.options->data.size) +
                                         ") " + DamageText(in.optionsDamage) +
                                         " (the launcher ends the run on it)");
}

// Whether the record ends every run by writing the archive file and showing its folder.
bool KeepsArchive(const DecodedRecord& record) {
  return record.unpack == 0 || (record.runFile.empty() && record.unpackWithoutRunFile == 0);
}

// Where the archive's central directory begins, from its end record (the last one whose
// comment reaches the archive's end, as the reader finds it); none without one.
std::optional<std::uint64_t> CentralOffset(ByteSource& source) {
  const std::uint64_t size = source.Size();
  const std::size_t n = static_cast<std::size_t>(
      std::min<std::uint64_t>(size, zip::end::kSize + zip::kMaxCommentLength));
  std::vector<std::uint8_t> last(n);
  if (n < zip::end::kSize || !source.ReadAt(size - n, last.data(), n)) return std::nullopt;
  const LeView view(last);
  for (std::size_t at = n - zip::end::kSize + 1; at-- > 0;)
    if (view.U32(at + zip::end::kSignature) == zip::kEndRecordSignature &&
        at + zip::end::kSize + view.U16(at + zip::end::kCommentLength) == n)
      return view.U32(at + zip::end::kCentralOffset);
  return std::nullopt;
}

}  // namespace

// The launcher reads the payload going forward, its last kNoArchiveFileTailBytes held in
// memory, and inflates it again from its start for a directory that begins before them and
// for each entry (the first of its name, as the launcher looks entries up) that lies behind
// where the stream stands.
void WarnSlowWithoutArchiveFile(ByteSource& source, const Warn& warn) {
  const std::uint64_t size = source.Size();
  const std::uint64_t tailStart = size - std::min<std::uint64_t>(size, kNoArchiveFileTailBytes);
  const std::string prefix = "NoArchiveFile: ";
  if (const std::optional<std::uint64_t> central = CentralOffset(source);
      central && *central < tailStart)
    warn(prefix + "the central directory and end record (" + BytesText(size - *central) +
         ") are more than the " + Decimal(kNoArchiveFileTailBytes >> 20) +
         " MiB the launcher keeps in memory: it inflates the payload once more to read them");
  // Where the stream stands: reads from the kept end leave it where it is.
  ZipReader reader(source, u"");
  std::size_t behind = 0;
  std::uint64_t position = 0;
  for (std::size_t i = 0; i < reader.Count(); ++i) {
    const ZipEntryFields fields = reader.Fields(reader.Find(reader.Name(i)).value_or(i));
    if (fields.localHeaderOffset >= tailStart) continue;
    if (fields.localHeaderOffset < position) ++behind;
    position = fields.localHeaderOffset + zip::local::kSize + std::uint64_t{fields.compressedSize};
  }
  if (behind != 0)
    warn(prefix + std::to_string(behind) + " of the directory's entries " +
         (behind == 1 ? "lies" : "lie") +
         " before an entry listed before it: the launcher inflates the payload again from its "
         "start for each (an archive built from a folder lists its entries in order)");
}

namespace {

// The archive as the launcher would write it: the first ArchiveSize bytes of the stream, or
// all of it when ArchiveSize is 0 or less.
Inspection Inspect(InputFile& exe, Purpose purpose, const Warn& warn) {
  Inspection in;
  Reading reading(purpose, in);
  try {
    in.stubFormat = CheckLauncherStub(exe, "executable");
  } catch (const Failure& failure) {
    reading.Problem("not-a-launcher", MessageOf(failure));
  }
  in.packed = ReadPackedExe(exe);
  // info shows these beside the resources; only verify fails on them.
  if (reading.Verifying()) {
    for (const std::string& p : in.packed.sectionProblems) reading.Problem("section", p);
    for (const std::string& p : in.packed.unreachable) reading.Problem("resource-unreachable", p);
  }
  if (!in.packed.zipData)
    reading.Problem("zipdata-missing",
                    "SFXZIPDATA is missing (the launcher says \"No ZIP data found.\")");
  if (!in.packed.record)
    reading.Problem("record-missing",
                    "SFXRECORD is missing (the launcher says \"No SFX record found.\")");
  if (in.packed.record && in.packed.recordBytes.empty())
    reading.Problem("record-size", "SFXRECORD has " + BytesText(in.packed.record->data.size) +
                                       ", not " + std::to_string(kRecordSize));
  if (!in.packed.recordBytes.empty()) {
    in.record = DecodeRecord(in.packed.recordBytes);
    if (in.record->version != kRecordVersion)
      reading.Problem("record-version", "SFXRECORD has version " +
                                            std::to_string(in.record->version) + ", not " +
                                            std::to_string(kRecordVersion));
  }
  InspectOptions(in, reading);
  if (!in.packed.zipData) return in;
  const std::uint64_t keep = in.record && in.record->archiveSize > 0
                                 ? static_cast<std::uint64_t>(in.record->archiveSize)
                                 : kMaxArchiveSize + 1;
  try {
    PayloadScan scan = ScanPayload(exe, in.packed.zipData->data, keep);
    in.inflated = scan.result;
    if (in.record && in.record->archiveSize > 0 &&
        in.inflated->inflated != static_cast<std::uint64_t>(in.record->archiveSize))
      reading.Problem("archive-size", "SFXZIPDATA inflates to " + BytesText(in.inflated->inflated) +
                                          ", but ArchiveSize is " +
                                          std::to_string(in.record->archiveSize));
    if (in.inflated->trailingBytes != 0)
      reading.Problem("zipdata-trailing", "SFXZIPDATA holds " +
                                              BytesText(in.inflated->trailingBytes) +
                                              " after the end of its zlib stream");
    PayloadSource source(exe, in.packed.zipData->data, std::move(scan));
    const CheckOptions options{nullptr, warn, ShowPath(exe.Path().stem())};
    in.listing = CheckArchive(source, "in SFXZIPDATA", options);
    if (warn && in.options && in.options->noArchiveFile && in.record && !KeepsArchive(*in.record))
      WarnSlowWithoutArchiveFile(source, warn);
  } catch (const Failure& failure) {
    reading.Problem("archive", MessageOf(failure));
  }
  return in;
}

// What Windows would not show of the identity fails; what it ignores is named.
void IdentityProblems(Inspection& in) {
  const IdentityReport& id = in.packed.identity;
  if (id.versionMalformed)
    in.problems.push_back({"version-malformed", "the version resource " + id.versionResource +
                                                    " is malformed: " + id.versionProblem +
                                                    "; Windows shows no version"});
  if (id.icon && !id.icon->problem.empty())
    in.problems.push_back({"icon-group", "the icon group " + id.icon->group + " " +
                                             id.icon->problem + "; Windows shows no icon"});
  if (id.icon)
    for (const IconReport::Image& i : id.icon->images)
      if (!i.problem.empty())
        in.problems.push_back({"icon-image", "the icon group " + id.icon->group + "'s image " +
                                                 i.problem + "; Windows shows no icon at " +
                                                 std::to_string(i.entry.width) + "x" +
                                                 std::to_string(i.entry.height)});
  const std::string shown =
      id.versionResource.empty() ? "none: it reads RT_VERSION #1 only" : id.versionResource;
  for (const std::string& unread : id.unreadVersions)
    in.warnings.push_back("the version resource " + unread +
                          " is not the one Windows shows (it shows " + shown + ")");
}

// What a setup without a run file does instead of a setup's work: build makes one only when
// told so, but a CI that ships one by mistake ships a setup that installs nothing.
std::string NothingStarted(const DecodedRecord& record) {
  const std::string what = record.unpack != 0 && record.unpackWithoutRunFile != 0
                               ? "unpacks the archive into a folder and opens it"
                               : "writes the archive file and opens its folder";
  return "no run file: the launcher " + what + " in Explorer; it starts no setup program";
}

}  // namespace

Inspection InspectForInfo(InputFile& exe, const Warn& warn) {
  return Inspect(exe, Purpose::kInfo, warn);
}

namespace {

std::string HexWord32(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

// What the loader and Windows' signature check see: a checksum the header claims that is not
// the file's (a file changed after it was written), and for a signed file whether the image
// is still the one whose digest the signature carries.
void SignatureFindings(InputFile& exe, Inspection& in) {
  const SignatureReport& sig = in.packed.identity.signature;
  if (sig.headerChecksum != 0 && sig.headerChecksum != sig.computedChecksum)
    in.warnings.push_back("the PE checksum the header gives, " + HexWord32(sig.headerChecksum) +
                          ", is not the file's, " + HexWord32(sig.computedChecksum) +
                          ": the file was changed after it was written");
  // A certificate table that is malformed is a problem of its own already.
  if (!sig.certificateTable || !sig.problems.empty()) return;
  const PeImage image = PeImage::Read(exe, "executable");
  const SignatureCheck check = CheckSignature(exe, image);
  const std::string name = DigestName(check.signedDigest);
  switch (check.state) {
    case SignatureState::kUnsigned:
    case SignatureState::kIntact: return;
    case SignatureState::kChangedAfterSigning:
      in.problems.push_back(
          {"changed-after-signing", "changed after signing: the image's " + name + " digest is " +
                                        HexDigits(check.imageDigest) + ", the signature's is " +
                                        HexDigits(check.signedDigest.digest) +
                                        " (Windows finds the signature invalid)"});
      return;
    case SignatureState::kUnreadable:
      in.warnings.push_back("the signature's digest cannot be read (" + check.problem +
                            "): whether the image changed after signing is not checked");
      return;
    case SignatureState::kUnknownAlgorithm:
      in.warnings.push_back("the signature's digest algorithm " + name +
                            " is not one sfxpack computes: whether the image changed after "
                            "signing is not checked");
      return;
  }
}

}  // namespace

Inspection InspectForVerify(InputFile& exe) {
  std::vector<std::string> warnings;
  Inspection in =
      Inspect(exe, Purpose::kVerify, [&](const std::string& text) { warnings.push_back(text); });
  in.warnings = std::move(warnings);
  if (in.record && in.listing && in.record->unpack != 0 && !in.record->runFile.empty()) {
    try {
      ResolveRunFile(in.listing->places, Utf16ToUtf8(in.record->runFile));
    } catch (const Failure& failure) {
      in.problems.push_back({"run-file", MessageOf(failure)});
    }
  }
  if (in.record && in.record->runFile.empty()) in.warnings.push_back(NothingStarted(*in.record));
  // build refuses this; a record changed afterwards makes it.
  if (in.record && in.options && in.options->noArchiveFile && KeepsArchive(*in.record))
    in.warnings.push_back(
        "NoArchiveFile is set, but the record unpacks nothing: the launcher writes the archive "
        "file all the same");
  for (const std::string& p : in.packed.identity.signature.problems)
    in.problems.push_back({"signature", p});
  SignatureFindings(exe, in);
  IdentityProblems(in);
  return in;
}

std::string TimeText(DosTime time) {
  const CivilTime c = CivilFromDos(time);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day,
                c.hour, c.minute, c.second);
  return buffer;
}

}  // namespace sfx::pack
