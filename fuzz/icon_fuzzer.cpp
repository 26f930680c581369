// Fuzz target: the .ico reader. Any bytes either give images that lie inside the file, no
// more of them and no more bytes than an icon may hold, which make one RT_ICON each and a
// group naming them all; or a refusal of one line. Memory stays bounded by the limits
// (fuzz/run.sh sets -rss_limit_mb and -malloc_limit_mb).
#include <cstdio>
#include <cstdlib>

#include "format/utf.h"
#include "packer/base/error.h"
#include "packer/pe/pe_icon.h"
#include "packer_input.h"

namespace {

[[noreturn]] void Broken(const char* rule) {
  std::fprintf(stderr, "broken: %s\n", rule);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto file = sfx::fuzz::InputFile(data, size, "in.ico");
  std::vector<sfx::pack::IconImage> images;
  try {
    images = sfx::pack::ReadIconFile(file);
  } catch (const sfx::Failure& failure) {
    sfx::fuzz::CheckOneLine(sfx::pack::MessageOf(failure), "the refusal");
    return 0;
  }
  if (images.empty() || images.size() > sfx::pack::kMaxIconImages) Broken("image count");
  std::uint64_t total = 0;
  for (const sfx::pack::IconImage& image : images) {
    if (image.Size() == 0 || image.offset + image.Size() > size)
      Broken("an image outside the file");
    total += image.Size();
  }
  if (total > sfx::pack::kMaxIconImageBytes) Broken("more image bytes than an icon may hold");
  const auto items = sfx::pack::IconResources(images, 1, sfx::pack::ResourceId::Number(1), 0x0409);
  if (items.size() != images.size() + 1) Broken("one RT_ICON an image and one group");
  const auto group = sfx::pack::DecodeGroupIcon(items.back().data.bytes);
  if (group.size() != images.size()) Broken("the group names every image");
  return 0;
}
