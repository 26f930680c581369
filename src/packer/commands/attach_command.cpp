// sfxpack attach: puts two given files into a copy of the stub as SFXRECORD and SFXZIPDATA,
// exactly as they are, wrong sizes and lying records included. It is the tool the
// end-to-end tests use to make executables the build command would refuse to make.
#include "format/sfx_record.h"
#include "packer/base/error.h"
#include "packer/commands/commands.h"
#include "packer/pe/pe_writer.h"

namespace sfx::pack {

namespace {

// The launcher's resource of that name, without data.
ResourceItem LauncherResource(const char16_t* name) {
  ResourceItem item;
  item.type = ResourceId::Number(kRtRcData);
  item.name = ResourceId::Name(name);
  return item;
}

ResourceItem RawResource(const char16_t* name, const fs::path& file) {
  ResourceItem item = LauncherResource(name);
  InputFile in(file);  // exists and is readable
  item.data.where = ResourceData::Where::kFile;
  item.data.file = file;
  item.data.size = in.Size();
  return item;
}

}  // namespace

void RunAttach(const AttachOptions& o, const Console& console) {
  ResourceChanges changes;
  // A stub that is itself a packed executable keeps no record or payload left out here.
  if (o.record)
    changes.added.push_back(RawResource(kResRecord, *o.record));
  else
    changes.dropped.push_back(LauncherResource(kResRecord));
  if (o.zipData)
    changes.added.push_back(RawResource(kResZipData, *o.zipData));
  else
    changes.dropped.push_back(LauncherResource(kResZipData));
  const fs::path outFolder = OutputFolder(o.out);
  std::vector<std::pair<fs::path, std::string>> sources{{o.stub, "the stub"}};
  if (o.record) sources.emplace_back(*o.record, "the record file");
  if (o.zipData) sources.emplace_back(*o.zipData, "the payload file");
  CheckOutputTarget(o.out, sources);
  TempFile output(outFolder, "sfxpack-out");
  PeWriteOptions peOptions;
  peOptions.warn = console.warn;
  WritePeWithResources(o.stub, std::move(changes), output.Path(), peOptions);
  output.CommitAs(o.out);
  console.out("wrote " + ShowPath(o.out));
}

}  // namespace sfx::pack
