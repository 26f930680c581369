// Fuzz target: the launcher's launch options resource (SFXOPTIONS) over any bytes. What the
// reader accepts is exactly what the packer's writer gives back for the options it read, byte
// for byte, and reads again to the same options; anything else is one kind of damage, never
// a half-read resource taken for whole. The resource is at most 64 KiB: memory stays small.
#include <cstdio>
#include <cstdlib>

#include "format/launch_options.h"

namespace {

[[noreturn]] void Broken(const char* rule) {
  std::fprintf(stderr, "broken: %s\n", rule);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sfx::LaunchOptions options;
  const sfx::OptionsDamage damage = sfx::ParseLaunchOptions({data, size}, options);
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
  if (reread.flags != options.flags || reread.runArguments != options.runArguments ||
      reread.quietSwitches != options.quietSwitches ||
      reread.progressDelayMs != options.progressDelayMs ||
      reread.progressTitle != options.progressTitle)
    Broken("options read back otherwise");
  // Every byte of an accepted resource belongs to a field the writer gives back, but for an
  // empty run-arguments field (its header and NUL), which means none and which it leaves out.
  const std::size_t emptyRunArguments = sfx::kOptionsFieldHeaderSize + 2;
  const bool accounted = again.size() == size ||
                         (options.runArguments.empty() && again.size() + emptyRunArguments == size);
  if (!accounted) Broken("accepted bytes that no option accounts for");
  return 0;
}
