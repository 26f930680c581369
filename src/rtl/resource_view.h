// A read-only view of a named RCDATA resource of the running executable, read in place and
// released when the view goes.
#pragma once

#include <cstdint>

#include "host/host.h"

namespace sfx {

// Whether the executable holds an RCDATA resource of that name.
bool ResourceExists(Host& host, const char16_t* name);

class ResourceView {
 public:
  // Throws Failure naming the resource when it is absent or its bytes cannot be loaded.
  ResourceView(Host& host, const char16_t* name);
  ResourceView(const ResourceView&) = delete;
  ResourceView& operator=(const ResourceView&) = delete;
  ~ResourceView();

  const std::uint8_t* Data() const { return m_bytes.data; }
  std::uint64_t Size() const { return m_bytes.size; }

 private:
  Host& m_host;
  Handle m_resource;
  ResourceBytes m_bytes;
};

}  // namespace sfx
