// info's and verify's JSON form: every part of the inspection under a fixed key, null where
// it could not be read.
#include "packer/commands/inspect_json.h"

#include "format/utf.h"
#include "packer/commands/cli.h"

namespace sfx::pack {

namespace {

Json RowsJson(const std::vector<OptionRow>& rows) {
  Json j = Json::object();
  for (const OptionRow& row : rows) {
    switch (row.kind) {
      case OptionRow::Kind::kNone: j[row.name] = nullptr; break;
      case OptionRow::Kind::kFlag: j[row.name] = row.flag; break;
      case OptionRow::Kind::kNumber: j[row.name] = row.number; break;
      case OptionRow::Kind::kText: j[row.name] = row.text; break;
      case OptionRow::Kind::kList: j[row.name] = row.list; break;
      case OptionRow::Kind::kGroup: j[row.name] = RowsJson(row.group); break;
    }
  }
  return j;
}

Json ProblemsJson(const std::vector<Problem>& problems) {
  Json j = Json::array();
  for (const Problem& p : problems) j.push_back({{"code", p.code}, {"text", p.text}});
  return j;
}

}  // namespace

Json InspectionJson(const Inspection& in) {
  Json j = Json::object();
  j["sfxpack"] = Version();  // the reader, so that a script can tell what it talks to
  j["stubFormat"] = nullptr;
  if (in.stubFormat) j["stubFormat"] = *in.stubFormat;
  j["record"] = nullptr;
  if (in.record) {
    const DecodedRecord& r = *in.record;
    j["record"] = {{"size", in.packed.record->data.size},
                   {"version", r.version},
                   {"archiveSize", r.archiveSize},
                   {"archiveName", Utf16ToUtf8(r.archiveName)},
                   {"unpack", int(r.unpack)},
                   {"unpackWithoutRunFile", int(r.unpackWithoutRunFile)},
                   {"runFile", Utf16ToUtf8(r.runFile)}};
  }
  j["options"] = nullptr;
  if (in.options) {
    j["options"] = {{"size", in.packed.options->data.size}, {"version", kOptionsVersion}};
    j["options"].update(RowsJson(DescribeLaunchOptions(*in.options)));
  } else if (in.packed.options) {
    j["options"] = "damaged";
  }
  j["setupKind"] = nullptr;
  if (const std::optional<SetupKindRecord>& kind = in.packed.setupKind) {
    j["setupKind"] = {{"kind", std::string(TraitsOf(kind->kind).name)},
                      {kind->detected ? "found" : "given", kind->found},
                      {"quietSwitches", kind->kindSwitches ? "kind" : "given"}};
  } else if (in.packed.setupKindMalformed) {
    j["setupKind"] = "malformed";
  }
  j["zipData"] = nullptr;
  if (in.packed.zipData) {
    j["zipData"] = {{"offset", in.packed.zipData->data.offset},
                    {"size", in.packed.zipData->data.size},
                    {"inflatedSize", nullptr}};
    if (in.inflated) j["zipData"]["inflatedSize"] = in.inflated->inflated;
  }
  j["fileAlignment"] = in.packed.fileAlignment;
  j["sectionAlignment"] = in.packed.sectionAlignment;
  j["sections"] = Json::array();
  for (std::size_t i = 0; i < in.packed.sections.size(); ++i) {
    const PeSection& s = in.packed.sections[i];
    j["sections"].push_back({{"name", s.name},
                             {"virtualAddress", s.virtualAddress},
                             {"virtualSize", s.virtualSize},
                             {"rawOffset", s.rawOffset},
                             {"rawSize", s.rawSize},
                             {"payload", in.packed.payloadSection == i},
                             {"pageCongruent", IsPageCongruent(s)}});
  }
  const IdentityReport& id = in.packed.identity;
  j["icon"] = nullptr;
  if (id.icon) {
    j["icon"] = {{"group", id.icon->group},
                 {"problem", id.icon->problem.empty() ? Json() : Json(id.icon->problem)},
                 {"images", Json::array()},
                 {"groupsNotShown", id.icon->unshown}};
    for (const IconReport::Image& i : id.icon->images)
      j["icon"]["images"].push_back({{"width", i.entry.width},
                                     {"height", i.entry.height},
                                     {"bitCount", i.entry.bitCount},
                                     {"size", i.entry.size},
                                     {"png", i.png},
                                     {"problem", i.problem.empty() ? Json() : Json(i.problem)}});
  }
  j["version"] = nullptr;
  if (id.version) {
    Json strings = Json::object();
    for (const auto& [key, value] : id.version->strings) strings[key] = value;
    j["version"] = {{"fileVersion", VersionText(id.version->fileVersion)},
                    {"productVersion", VersionText(id.version->productVersion)},
                    {"language", id.version->language ? Json(*id.version->language) : Json()},
                    {"codePage", id.version->codePage ? Json(*id.version->codePage) : Json()},
                    {"strings", strings}};
    j["version"]["resource"] = id.versionResource;
  } else if (id.versionMalformed) {
    j["version"] = "malformed";
  }
  j["versionMalformed"] =
      id.versionMalformed ? Json(id.versionResource + ": " + id.versionProblem) : Json();
  j["versionsNotRead"] = id.unreadVersions;
  j["identitySources"] = nullptr;
  if (in.packed.identitySources) {
    j["identitySources"] = Json::object();
    for (const IdentitySource& s : *in.packed.identitySources)
      j["identitySources"][s.field] = s.source;
  } else if (in.packed.identitySourcesMalformed) {
    j["identitySources"] = "malformed";
  }
  const SignatureReport& sig = id.signature;
  j["signature"] = {{"certificateTable", sig.certificateTable},
                    {"offset", sig.offset},
                    {"size", sig.size},
                    {"problems", sig.problems},
                    {"checksum",
                     {{"header", sig.headerChecksum},
                      {"computed", sig.computedChecksum},
                      {"right", sig.headerChecksum == sig.computedChecksum}}}};
  // Each resource as a script asks Windows for it: a number, or the name as stored.
  const auto idJson = [](const ResourceId& r) {
    return r.isName ? Json(Utf16ToUtf8(r.name)) : Json(r.number);
  };
  j["resources"] = Json::array();
  for (const ResourceItem& r : in.packed.resources)
    j["resources"].push_back({{"type", idJson(r.type)},
                              {"name", idJson(r.name)},
                              {"language", r.language},
                              {"size", r.data.size}});
  j["unreachable"] = in.packed.unreachable;
  j["entries"] = nullptr;
  if (in.listing) {
    j["entries"] = Json::array();
    for (const ListedEntry& e : in.listing->entries)
      j["entries"].push_back({{"path", e.path},
                              {"name", e.name},
                              {"folder", e.isFolder},
                              {"size", e.size},
                              {"compressedSize", e.compressedSize},
                              {"method", e.method},
                              {"crc32", e.crc},
                              {"time", TimeText(e.time)},
                              {"host", int(e.hostSystem)},
                              {"attributes", int(e.dosAttributes)}});
  }
  return j;
}

void PrintJson(const Json& j, const Console& console) {
  console.out(j.dump(2, ' ', false, Json::error_handler_t::replace));
}

Json VerifyJson(const Inspection& in, const fs::path& exePath) {
  Json j = Json::object();
  j["file"] = ShowPath(exePath);
  j["ok"] = in.problems.empty();
  j["problems"] = ProblemsJson(in.problems);
  j["warnings"] = in.warnings;
  j.update(InspectionJson(in));
  return j;
}

Json UnreadableJson(const fs::path& exePath, const Problem& problem) {
  Json j = Json::object();
  j["file"] = ShowPath(exePath);
  j["ok"] = false;
  j["problems"] = ProblemsJson({problem});
  j["warnings"] = Json::array();
  return j;
}

}  // namespace sfx::pack
