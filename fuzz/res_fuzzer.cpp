// Fuzz target: the .res reader. Any bytes either give resources whose data lies inside the
// file, or a refusal of one line.
#include <cstdio>
#include <cstdlib>

#include "packer/base/error.h"
#include "packer/pe/res_file.h"
#include "packer_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto file = sfx::fuzz::InputFile(data, size, "in.res");
  try {
    for (const sfx::pack::ResourceItem& item : sfx::pack::ReadResFile(file)) {
      const sfx::pack::ResourceData& d = item.data;
      const bool inside = d.where == sfx::pack::ResourceData::Where::kFile
                              ? d.offset <= size && d.size <= size - d.offset
                              : d.bytes.size() == d.size;
      if (!inside) {
        std::fprintf(stderr, "broken: a resource's data outside the file\n");
        std::abort();
      }
    }
  } catch (const sfx::Failure& failure) {
    sfx::fuzz::CheckOneLine(sfx::pack::MessageOf(failure), "the refusal");
  }
  return 0;
}
