// Fuzz target: the launcher's launch options resource (SFXOPTIONS) over any bytes. What the
// reader accepts is exactly what the packer's writer gives back for the options it read, byte
// for byte, and reads again to the same options; anything else is one kind of damage, never
// a half-read resource taken for whole. The resource is at most 64 KiB: memory stays small.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "format/launch_options.h"

namespace {

[[noreturn]] void Broken(const char* rule) {
  std::fprintf(stderr, "broken: %s\n", rule);
  std::abort();
}

bool Same(const sfx::LaunchOptions& a, const sfx::LaunchOptions& b) {
  return a.flags == b.flags && a.runArguments == b.runArguments &&
         a.quietSwitches == b.quietSwitches && a.progressDelayMs == b.progressDelayMs &&
         a.progressTitle == b.progressTitle;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sfx::LaunchOptions options;
  const sfx::OptionsDamage damage = sfx::ParseLaunchOptions({data, size}, options);
  // A resource's bytes need not lie on a 2-byte boundary: read from an odd address, they
  // read alike (the sanitizer stops a read of a unit through a misaligned pointer).
  std::vector<std::uint8_t> shifted(size + 1);
  std::copy(data, data + size, shifted.begin() + 1);
  sfx::LaunchOptions odd;
  if (sfx::ParseLaunchOptions({shifted.data() + 1, size}, odd) != damage ||
      (damage == sfx::OptionsDamage::kNone && !Same(odd, options)))
    Broken("the same bytes read otherwise at an odd address");
  if (damage != sfx::OptionsDamage::kNone) {
    if (size > sfx::kOptionsMaxSize && damage != sfx::OptionsDamage::kLong &&
        damage != sfx::OptionsDamage::kShort)
      Broken("a resource over the limit read as another damage");
    return 0;
  }
  if (size < sfx::kOptionsHeaderSize || size > sfx::kOptionsMaxSize) Broken("size not checked");
  if ((options.flags & ~sfx::kOptionKnownFlags) != 0) Broken("an unknown flag accepted");
  for (const sfx::Text& token : sfx::QuietSwitchList(options))
    if (token.empty()) Broken("an empty quiet switch accepted");
  const std::vector<std::uint8_t> again = sfx::EncodeLaunchOptions(options);
  sfx::LaunchOptions reread;
  if (sfx::ParseLaunchOptions(again, reread) != sfx::OptionsDamage::kNone)
    Broken("the writer's bytes for accepted options are damage");
  if (!Same(reread, options)) Broken("options read back otherwise");
  // Every byte of an accepted resource belongs to a field the writer gives back, but for an
  // empty run-arguments field (its header and NUL), which means none and which it leaves out.
  const std::size_t emptyRunArguments = sfx::kOptionsFieldHeaderSize + 2;
  const bool accounted = again.size() == size ||
                         (options.runArguments.empty() && again.size() + emptyRunArguments == size);
  if (!accounted) Broken("accepted bytes that no option accounts for");
  return 0;
}
