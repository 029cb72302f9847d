// The opener's link rule: which clicks leave the web view for the system's
// default handler.
#include <gtest/gtest.h>

#include "shell/link_policy.hpp"

namespace valdrin::shell {
namespace {

struct LinkCase {
  const char* name;
  LinkClick click;
  bool external;
};

TEST(OpensExternally, FollowsTheOpenersRule) {
  const LinkCase cases[] = {
      {"blank target https", {"https://example.com", true, 1, true, false, false}, true},
      {"blank target http", {"http://example.com", true, 1, true, false, false}, true},
      {"blank target mailto", {"mailto:a@b.c", true, 1, true, false, false}, true},
      {"blank target tel", {"tel:+15551234", true, 1, true, false, false}, true},
      {"upper-case scheme", {"HTTPS://example.com", true, 1, true, false, false}, true},
      {"control held", {"https://example.com", true, 1, false, true, false}, true},
      {"plain click stays", {"https://example.com", true, 1, false, false, false}, false},
      {"alt held stays", {"https://example.com", true, 1, true, false, true}, false},
      {"middle button", {"https://example.com", true, 2, true, false, false}, false},
      {"not a link", {"https://example.com", false, 1, true, false, false}, false},
      {"file scheme", {"file:///etc/passwd", true, 1, true, false, false}, false},
      {"javascript scheme", {"javascript:alert(1)", true, 1, true, false, false}, false},
      {"own scheme", {"valdrin://localhost/help", true, 1, true, false, false}, false},
      {"scheme prefix only", {"httpx://example.com", true, 1, true, false, false}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(opens_externally(c.click), c.external) << c.name;
}

}  // namespace
}  // namespace valdrin::shell
