// The resource view over FindResource/LoadResource/FreeResource.
#include "rtl/resource_view.h"

#include "format/failure.h"

namespace sfx {

namespace {
[[noreturn]] void ThrowNotFound(const char16_t* name) {
  throw Failure(u"Resource " + Text(name) + u" not found");
}
}  // namespace

bool ResourceExists(Host& host, const char16_t* name) {
  return host.FindResource(name) != kNullHandle;
}

ResourceView::ResourceView(Host& host, const char16_t* name)
    : m_host(host), m_resource(host.FindResource(name)) {
  if (m_resource == kNullHandle) ThrowNotFound(name);
  m_bytes = host.LoadResource(m_resource);
  if (m_bytes.data == nullptr) {
    host.FreeResource(m_resource);  // harmless after a failed load, and no load is left over
    ThrowNotFound(name);
  }
}

ResourceView::~ResourceView() { m_host.FreeResource(m_resource); }

}  // namespace sfx
