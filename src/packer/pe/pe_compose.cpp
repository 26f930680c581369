// Composition of the resource tree, checked before anything is written.
#include "packer/pe/pe_compose.h"

#include <algorithm>

#include "packer/base/error.h"
#include "packer/pe/packed_identity.h"
#include "packer/pe/pe_icon.h"
#include "packer/pe/res_file.h"

namespace sfx::pack {

namespace {

// Decides which resources the packed image holds. IdentityChanges gathers the launcher's own
// resources, a .res file's, the icon and the version into one ResourceChanges; ComposeResources
// then brings their names to lookup form, refuses collisions, removes from the stub what is
// replaced and appends the rest. The helpers compare by type and name, and CheckResVersions
// settles a .res's version before the lists meet.
inline constexpr std::uint16_t kRtManifest = 24;
// Where the packer's icon group and version resource go; the group sorts first.
inline constexpr std::uint16_t kIconGroupId = 1;
inline constexpr std::uint32_t kIconLanguage = kDefaultVersionLanguage;

// Language is left out on purpose: an added resource in language 0x0407 also pushes out the stub's
// of the same type and name in 0x0409.
bool Same(const ResourceItem& a, const ResourceItem& b) {
  return SameResourceId(a.type, b.type) && SameResourceId(a.name, b.name);
}
// The number counts only when the type is not a name, so a named type never matches.
bool OfType(const ResourceItem& item, std::uint16_t type) {
  return !item.type.isName && item.type.number == type;
}

// A .res's version resources as Windows reads them: RT_VERSION #1 alone. One stored under
// another name (windres names `VS_VERSION_INFO VERSIONINFO` so when windows.h is not
// included) moves to #1 with a warning; two names are refused; each language must decode.
void CheckResVersions(ResourceChanges& changes) {
  const std::string from = "the resource file " + ShowPath(changes.mergedFrom);
  // Names are collected once each, so #1 in two languages passes as one name, while #1 beside #2
  // is refused.
  std::vector<ResourceId> names;
  for (const ResourceItem& m : changes.merged)
    if (OfType(m, kRtVersion) && std::find(names.begin(), names.end(), m.name) == names.end())
      names.push_back(m.name);
  if (names.size() > 1)
    Fail(from + " holds version resources " +
         ShowResource(ResourceId::Number(kRtVersion), names[0]) + " and " +
         ShowResource(ResourceId::Number(kRtVersion), names[1]) +
         ": Windows reads RT_VERSION #1 only; keep one");
  for (ResourceItem& m : changes.merged) {
    if (!OfType(m, kRtVersion)) continue;
    // Tested before the buffer is allocated, so the declared size cannot ask for more than 64 KiB.
    if (m.data.size > 0xFFFF)
      Fail(from + " holds a version resource (" + ShowResourceLanguage(m) +
           ") over 64 KiB, which Windows cannot read");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(m.data.size));
    InputFile(m.data.file).ReadAt(m.data.offset, bytes);
    std::string why;
    if (!DecodeVersionResource(bytes, &why))
      Fail(from + " holds a version resource (" + ShowResourceLanguage(m) +
           ") that Windows cannot read: " + why);
    if (m.name == ResourceId::Number(kVersionId)) continue;
    // Built before the rename, so that the warning shows the name the .res file uses.
    changes.warnings.push_back(from + " holds its version as " + ShowResourceLanguage(m) +
                               "; Windows reads only RT_VERSION #1, so it is stored as #1");
    // Only one name got this far, so the move to #1 cannot land on a version resource of another
    // name.
    m.name = ResourceId::Number(kVersionId);
  }
}

}  // namespace

// Type 24 shows as RT_MANIFEST; a named type, or a number outside the table, keeps its own form.
std::string ShowResource(const ResourceId& type, const ResourceId& name) {
  static const std::pair<std::uint16_t, const char*> kNames[] = {
      {1, "RT_CURSOR"},        {2, "RT_BITMAP"},        {3, "RT_ICON"},        {4, "RT_MENU"},
      {5, "RT_DIALOG"},        {6, "RT_STRING"},        {9, "RT_ACCELERATOR"}, {10, "RT_RCDATA"},
      {11, "RT_MESSAGETABLE"}, {12, "RT_GROUP_CURSOR"}, {14, "RT_GROUP_ICON"}, {16, "RT_VERSION"},
      {24, "RT_MANIFEST"}};
  std::string text = type.Show();
  if (!type.isName)
    for (const auto& [number, label] : kNames)
      if (number == type.number) text = label;
  return text + " " + name.Show();
}

// Takes both arguments by value, as it renames, erases and moves items out of them. The .res is
// held against the added resources first, and against the stub only once the replaced items are
// gone.
std::vector<ResourceItem> ComposeResources(std::vector<ResourceItem> stub,
                                           ResourceChanges changes) {
  const std::string from = "the resource file " + ShowPath(changes.mergedFrom);
  // What the packer adds is named as Windows looks it up, so that it is found and so that it
  // replaces the stub's resource Windows would find by that name.
  for (auto* list : {&changes.added, &changes.merged, &changes.dropped})
    for (ResourceItem& item : *list) {
      item.type = LookupForm(item.type);
      item.name = LookupForm(item.name);
    }
  const auto has = [](const std::vector<ResourceItem>& items, std::uint16_t type) {
    return std::any_of(items.begin(), items.end(),
                       [&](const ResourceItem& i) { return OfType(i, type); });
  };
  for (const ResourceItem& m : changes.merged) {
    const std::string shown = ShowResource(m.type, m.name);
    if (OfType(m, kRtManifest))
      Fail(from + " holds a manifest (" + shown + "): it would replace the stub's manifest");
    for (const ResourceItem& a : changes.added) {
      if (OfType(m, kRtVersion) && OfType(a, kRtVersion))
        Fail(from + " holds a version resource (" + shown +
             ") and version options are given: use one or the other");
      // The .res's group must sort strictly after the added one: with --icon's group at #1, a
      // group #2 passes and another #1 is refused.
      if (OfType(m, kRtGroupIcon) && OfType(a, kRtGroupIcon) && !ResourceIdLess(a.name, m.name))
        Fail(from + " holds a group icon (" + shown +
             ") that would come before --icon's, and Explorer shows the first");
      // Comes after the narrower tests, so that a version given twice as #1 gets the message about
      // version options rather than this general one.
      if (Same(m, a))
        Fail(from + " holds " + shown + ": it would replace the launcher's own resource " +
             ShowResource(a.type, a.name));
    }
  }
  // A version or an icon of the user's replaces the stub's; nothing else of the stub goes.
  std::vector<std::uint16_t> replaced = changes.replacedTypes;
  if (has(changes.merged, kRtVersion)) replaced.push_back(kRtVersion);
  // Images and groups leave together because a group names its images by id: a stub group kept
  // beside the .res's images could pick up theirs. When an icon is added, IdentityChanges has
  // already listed both types.
  if (!has(changes.added, kRtGroupIcon) &&
      (has(changes.merged, kRtGroupIcon) || has(changes.merged, kRtIcon))) {
    replaced.push_back(kRtIcon);
    replaced.push_back(kRtGroupIcon);
  }
  std::erase_if(stub, [&](const ResourceItem& s) {
    return std::any_of(replaced.begin(), replaced.end(),
                       [&](std::uint16_t t) { return OfType(s, t); }) ||
           std::any_of(changes.added.begin(), changes.added.end(),
                       [&](const ResourceItem& a) { return Same(a, s); }) ||
           std::any_of(changes.dropped.begin(), changes.dropped.end(),
                       [&](const ResourceItem& d) { return Same(d, s); });
  });
  // Runs on what is left of the stub, so a .res's version does not collide with the stub's
  // version, which has just been erased.
  for (const ResourceItem& m : changes.merged)
    for (const ResourceItem& s : stub)
      if (Same(m, s))
        Fail(from + " holds " + ShowResource(m.type, m.name) +
             ": it would replace the launcher's own resource " + ShowResource(s.type, s.name));
  for (ResourceItem& a : changes.added) stub.push_back(std::move(a));
  for (ResourceItem& m : changes.merged) stub.push_back(std::move(m));
  return stub;
}

// The .res is read before the icon is built, because the icon's image numbers start after those in
// it.
ResourceChanges IdentityChanges(std::vector<ResourceItem> ours, const Identity& identity) {
  ResourceChanges changes;
  changes.added = std::move(ours);
  if (identity.resources) {
    changes.merged = ReadResFile(*identity.resources);
    changes.mergedFrom = *identity.resources;
    CheckResVersions(changes);
  }
  if (identity.icon || !identity.iconImages.empty()) {
    // The images are numbered after any of the .res, so that both sets keep their own.
    std::uint16_t first = 1;
    for (const ResourceItem& m : changes.merged)
      if (OfType(m, kRtIcon) && !m.name.isName && m.name.number >= first) {
        // One more than 0xFFFF would wrap to 0 in 16 bits.
        if (m.name.number == 0xFFFF) Fail("the resource file leaves no number for the icon");
        // Ends one past the highest numbered image: a .res with icons 1, 2 and 7 gives 8. Gaps are
        // not filled.
        first = static_cast<std::uint16_t>(m.name.number + 1);
      }
    // An .ico takes precedence over images taken from elsewhere.
    const std::vector<IconImage> images =
        identity.icon ? ReadIconFile(*identity.icon) : identity.iconImages;
    // Keeps the numbering within 16 bits: with first at 8, at most 65,527 images fit, numbered 8
    // to 65,534.
    if (images.size() > 0xFFFFu - first)
      Fail((identity.icon ? ShowPath(*identity.icon) : std::string("the run file's icon")) +
           " holds " + std::to_string(images.size()) +
           " images; numbered after the resource file's icons, at most " +
           std::to_string(0xFFFFu - first) + " fit");
    for (ResourceItem& item :
         IconResources(images, first, ResourceId::Number(kIconGroupId), kIconLanguage))
      changes.added.push_back(std::move(item));
    // Matching by type and name alone would leave stub icons and groups under other numbers in
    // place, and a leftover group could be the one shown.
    changes.replacedTypes.push_back(kRtIcon);
    changes.replacedTypes.push_back(kRtGroupIcon);
  }
  if (identity.version) {
    ResourceItem item;
    item.type = ResourceId::Number(kRtVersion);
    item.name = ResourceId::Number(kVersionId);
    item.language = identity.version->language;
    item.data.bytes = EncodeVersionResource(*identity.version);
    // The encoded version lives in memory rather than in a file, so its size is taken from the
    // bytes just stored.
    item.data.size = item.data.bytes.size();
    changes.added.push_back(std::move(item));
    // By type, so that a stub version under another name or language goes too.
    changes.replacedTypes.push_back(kRtVersion);
  }
  return changes;
}

}  // namespace sfx::pack
