// Which source gives each field of a setup's identity: an option first, then a .res, then
// the run file's own, then the stub's or a default.
#include "packer/commands/inherited_identity.h"

#include <algorithm>
#include <cstdio>

#include "format/text.h"
#include "format/utf.h"
#include "packer/base/terminal_text.h"
#include "packer/commands/version_options.h"
#include "packer/pe/res_file.h"

namespace sfx::pack {

namespace {

using Strings = std::vector<std::pair<std::string, std::string>>;

bool SameKey(const std::string& a, const std::string& b) {
  return EqualAsciiNoCase(Utf8ToUtf16(a), Utf8ToUtf16(b));
}

bool HasKey(const Strings& strings, const std::string& key) {
  return std::any_of(strings.begin(), strings.end(),
                     [&](const auto& s) { return SameKey(s.first, key); });
}

bool HasType(const std::vector<ResourceItem>& items, std::uint16_t type) {
  return std::any_of(items.begin(), items.end(), [&](const ResourceItem& i) {
    return !i.type.isName && i.type.number == type;
  });
}

// The option a version string comes from when the command line gives it.
std::string OptionOf(const std::string& key) {
  for (const VersionStringKey& k : kVersionStringKeys)
    if (key == k.key && k.option) return k.option;
  return "--version-string";
}

std::string FileName(const fs::path& path) { return ShowPath(path.filename()); }

// What a string is where neither an option nor the run file gives it.
std::string DefaultSource(const std::string& key) {
  if (key == "FileDescription") return "the default (ProductName and \" Setup\")";
  if (key == "OriginalFilename") return "the default (the name of --out)";
  return "the default";
}

// The sources of a version resource made from options over what the run file gave.
void AddVersionSources(IdentityPlan& plan, const VersionOptions& given,
                       const DecodedVersion* inherited, const std::string& fromRun) {
  const auto number = [&](const std::string& own, const char* option, const std::string& other,
                          const char* otherOption) {
    if (!own.empty()) return std::string(option);
    if (inherited) return fromRun;
    if (other.empty()) return std::string("the default");
    return std::string(otherOption) + " (each version stands for the other)";
  };
  const std::string file =
      number(given.fileVersion, "--file-version", given.productVersion, "--product-version");
  const std::string product =
      number(given.productVersion, "--product-version", given.fileVersion, "--file-version");
  plan.sources.push_back({"FileVersion (fixed)", file});
  plan.sources.push_back({"ProductVersion (fixed)", product});
  const auto table = [&](const char* field, const std::string& own, const char* option,
                         bool inheritedHas) {
    plan.sources.push_back({field, !own.empty()   ? option
                                   : inheritedHas ? fromRun
                                                  : std::string("the default")});
  };
  table("Language", given.language, "--version-language", inherited && inherited->language);
  table("Code page", given.codePage, "--version-codepage", inherited && inherited->codePage);
  const Strings kept = inherited ? InheritedVersionOptions(*inherited, given).strings : Strings{};
  for (const auto& string : plan.identity.version->strings) {
    const std::string& key = string.first;
    const auto givenHere = [&](const auto& s) { return s.first == key; };
    std::string source = DefaultSource(key);
    if (std::any_of(given.strings.begin(), given.strings.end(), givenHere))
      source = OptionOf(key);
    else if (std::any_of(kept.begin(), kept.end(), givenHere))
      source = fromRun;
    else if (key == "FileVersion")
      source = file;
    else if (key == "ProductVersion")
      source = product;
    plan.sources.push_back({key, source});
  }
}

// The version information of a setup that nothing else gives one: ProductName the name of
// --out without its extension, FileDescription that and " Setup" (once), OriginalFilename the
// name of --out; no version numbers.
void AddOwnVersion(IdentityPlan& plan, const fs::path& out) {
  const std::string name = ShowPath(out.stem());
  VersionOptions own;
  if (!name.empty() && !UnshowableText(name)) {
    own.strings.emplace_back("ProductName", name);
    const std::u16string folded = FoldAsciiCase(Utf8ToUtf16(name));
    if (folded.size() >= 5 && folded.ends_with(u"setup"))
      own.strings.emplace_back("FileDescription", name);
  }
  plan.identity.version = VersionFrom(own, out);
  plan.ownVersion = true;
  plan.sources.push_back({"FileVersion (fixed)", "the default"});
  plan.sources.push_back({"ProductVersion (fixed)", "the default"});
  for (const auto& string : plan.identity.version->strings) {
    const bool named = std::any_of(own.strings.begin(), own.strings.end(),
                                   [&](const auto& s) { return s.first == string.first; });
    plan.sources.push_back(
        {string.first, named ? "the default (the name of --out)" : DefaultSource(string.first)});
  }
}

}  // namespace

VersionOptions InheritedVersionOptions(const DecodedVersion& inherited,
                                       const VersionOptions& given) {
  VersionOptions merged = given;
  if (merged.fileVersion.empty()) merged.fileVersion = VersionText(inherited.fileVersion);
  if (merged.productVersion.empty()) merged.productVersion = VersionText(inherited.productVersion);
  char text[16];
  if (merged.language.empty() && inherited.language) {
    std::snprintf(text, sizeof text, "0x%04x", *inherited.language);
    merged.language = text;
  }
  if (merged.codePage.empty() && inherited.codePage)
    merged.codePage = std::to_string(*inherited.codePage);
  Strings strings;
  for (const auto& [key, value] : inherited.strings) {
    // The setup's own: its description and its file name are not the program's.
    if (key.empty() || SameKey(key, "FileDescription") || SameKey(key, "OriginalFilename"))
      continue;
    // A number an option gives brings its own string.
    if ((SameKey(key, "FileVersion") && !given.fileVersion.empty()) ||
        (SameKey(key, "ProductVersion") && !given.productVersion.empty()))
      continue;
    if (HasKey(given.strings, key) || HasKey(strings, key)) continue;
    strings.emplace_back(key, value);
  }
  strings.insert(strings.end(), given.strings.begin(), given.strings.end());
  merged.strings = std::move(strings);
  return merged;
}

IdentityPlan PlanIdentity(const IdentityOptions& o, const fs::path& out,
                          const SetupIdentity& inherited, const std::string& runFile) {
  IdentityPlan plan;
  plan.identity.icon = o.icon;
  plan.identity.resources = o.resources;
  const std::vector<ResourceItem> res =
      o.resources ? ReadResFile(*o.resources) : std::vector<ResourceItem>{};
  const std::string fromRes = o.resources ? "--resources " + FileName(*o.resources) : "";
  const std::string fromRun = "the run file " + runFile;
  std::string iconSource = "the stub";
  if (o.icon)
    iconSource = "--icon " + FileName(*o.icon);
  else if (HasType(res, kRtGroupIcon) || HasType(res, kRtIcon))
    iconSource = fromRes;
  else if (!inherited.icon.empty()) {
    plan.identity.iconImages = inherited.icon;
    iconSource = fromRun;
  }
  plan.sources.push_back({"Icon", iconSource});
  const bool resVersion = HasType(res, kRtVersion);
  const DecodedVersion* base = !resVersion && inherited.version ? &*inherited.version : nullptr;
  if (o.version.Given() || base) {
    // A .res's version beside version options is refused when the resources are composed.
    plan.identity.version =
        VersionFrom(base ? InheritedVersionOptions(*base, o.version) : o.version, out);
    if (!resVersion) AddVersionSources(plan, o.version, base, fromRun);
  }
  if (resVersion) plan.sources.push_back({"Version", fromRes});
  if (!plan.identity.version && !resVersion) AddOwnVersion(plan, out);
  return plan;
}

}  // namespace sfx::pack
