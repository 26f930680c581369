// The resource view: bytes in place, released when the view goes, a failure naming the
// resource when it cannot be had.
#include "rtl/resource_view.h"

#include <gtest/gtest.h>

#include <string>

#include "host/memory/memory_host.h"
#include "support/failure_text.h"

namespace sfx {
namespace {

using test::FailureText;

TEST(ResourceViewTest, ShowsTheBytesAndReleasesThem) {
  MemoryHost host;
  // The length is given because the bytes hold a zero: without it the string would end after
  // "abc", and a view that stops at a zero would pass unnoticed.
  host.SetResource(u"SFXRECORD", std::string("abc\0def", 7));
  {
    // The inner block ends the view's life before the last check, so the one handle counted inside
    // must be gone after it.
    const ResourceView view(host, u"SFXRECORD");
    ASSERT_EQ(view.Size(), 7u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(view.Data()), 7),
              std::string("abc\0def", 7));
    EXPECT_EQ(host.OpenHandles().size(), 1u) << host.Dump();
  }
  EXPECT_TRUE(host.OpenHandles().empty()) << host.Dump();
}

TEST(ResourceViewTest, PresenceIsByName) {
  MemoryHost host;
  host.SetResource(u"SFXZIPDATA", std::string("x"));
  EXPECT_TRUE(ResourceExists(host, u"SFXZIPDATA"));
  EXPECT_FALSE(ResourceExists(host, u"SFXRECORD"));
}

struct Missing {
  const char* title;
  // True when the resource is there but cannot be loaded, false when it was never set. Both must
  // give the same message.
  bool unloadable;
};

class ResourceViewFailureTest : public testing::TestWithParam<Missing> {};

TEST_P(ResourceViewFailureTest, NamesTheResource) {
  MemoryHost host;
  if (GetParam().unloadable) {
    host.SetResource(u"SFXZIPDATA", std::string("x"));
    host.SetResourceUnloadable(u"SFXZIPDATA");
  }
  EXPECT_EQ(FailureText([&] { const ResourceView view(host, u"SFXZIPDATA"); }),
            "Resource SFXZIPDATA not found");
  // No destructor runs for an object whose constructor throws, so the constructor itself has to
  // release what it opened before it fails.
  EXPECT_TRUE(host.OpenHandles().empty()) << host.Dump();
}

INSTANTIATE_TEST_SUITE_P(Cases, ResourceViewFailureTest,
                         testing::Values(Missing{"absent", false}, Missing{"unloadable", true}),
                         [](const auto& info) { return std::string(info.param.title); });

}  // namespace
}  // namespace sfx
