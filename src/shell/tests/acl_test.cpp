// The access authority's mechanics on a small capability: glob patterns, the
// denied map winning, window and origin matching, and scopes where a denied
// entry beats an allowed one. The real capability is judged in
// config/tests/context_test.cpp.
#include <gtest/gtest.h>

#include "shell/acl.hpp"

namespace valdrin::shell {
namespace {

struct GlobCase {
  const char* pattern;
  const char* text;
  bool matches;
};

TEST(GlobPattern, MatchesAsGlobsDo) {
  const GlobCase cases[] = {
      {"main", "main", true},
      {"main", "main2", false},
      {"main", "Main", false},
      {"main*", "main-2", true},
      {"https://*", "https://a/b?c", true},
      {"https://*", "http://a", false},
      {"**", "/home/u/x.pdf", true},
      {"**", "", true},
      {"m?in", "main", true},
      {"m?in", "min", false},
      {"[mn]ain", "nain", true},
      {"[!m]ain", "main", false},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},
  };
  for (const auto& c : cases) {
    auto glob = GlobPattern::compile(c.pattern);
    ASSERT_TRUE(glob) << c.pattern;
    EXPECT_EQ(glob->matches(c.text), c.matches) << c.pattern << " ~ " << c.text;
  }
  EXPECT_FALSE(GlobPattern::compile("[abc"));
}

AllowedCommand for_window(std::string_view pattern, std::optional<std::uint64_t> scope = {}) {
  return AllowedCommand{ExecutionContext::local, {}, {*GlobPattern::compile(pattern)}, {}, scope};
}

AccessAuthority small_authority() {
  ResolvedCapability capability;
  capability.allowed["plugin:opener|open_url"] = {for_window("main")};
  capability.allowed["plugin:opener|open_path"] = {for_window("main", 7)};
  capability.allowed["plugin:window|close"] = {for_window("main")};
  capability.denied["plugin:window|close"] = {for_window("main")};
  capability.global_scopes["opener"] =
      Scopes{{{"url", "https://*"}}, {{"url", "https://blocked.example/*"}}};
  capability.command_scopes[7] = Scopes{{{"path", "/home/**"}}, {{"path", "**/.ssh/**"}}};
  return AccessAuthority({}, std::move(capability));
}

TEST(AccessAuthority, JudgesKeyWindowAndOrigin) {
  const AccessAuthority authority = small_authority();
  const RequestOrigin local{true, ""};
  EXPECT_TRUE(authority.resolve_access({"plugin:opener|open_url", "main", "main", local}));
  EXPECT_FALSE(authority.resolve_access({"plugin:opener|open_url", "other", "main", local}));
  EXPECT_FALSE(authority.resolve_access(
      {"plugin:opener|open_url", "main", "main", {false, "https://remote.example/"}}));
  EXPECT_FALSE(authority.resolve_access({"plugin:opener|reveal", "main", "main", local}));
  auto denied = authority.resolve_access({"plugin:window|close", "main", "main", local});
  ASSERT_FALSE(denied);
  EXPECT_NE(denied.error().message.find("plugin:window|close"), std::string::npos);
}

TEST(AccessAuthority, ScopesDenyBeforeTheyAllow) {
  const AccessAuthority authority = small_authority();
  const RequestOrigin local{true, ""};
  auto url = authority.resolve_access({"plugin:opener|open_url", "main", "main", local});
  auto path = authority.resolve_access({"plugin:opener|open_path", "main", "main", local});
  ASSERT_TRUE(url && path);
  EXPECT_TRUE(authority.in_scope("opener", *url, "url", "https://ok.example/x"));
  EXPECT_FALSE(authority.in_scope("opener", *url, "url", "https://blocked.example/x"));
  EXPECT_FALSE(authority.in_scope("opener", *url, "url", "file:///etc/passwd"));
  EXPECT_FALSE(authority.in_scope("opener", *url, "path", "/home/u/a.pdf"));  // no path grant
  EXPECT_TRUE(authority.in_scope("opener", *path, "path", "/home/u/a.pdf"));
  EXPECT_FALSE(authority.in_scope("opener", *path, "path", "/home/u/.ssh/id"));
  EXPECT_FALSE(authority.in_scope("opener", *path, "path", "/etc/passwd"));
}

TEST(SplitCommandKey, NeedsPrefixModuleAndCommand) {
  auto key = split_command_key("plugin:dialog|open");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->module, "dialog");
  EXPECT_EQ(key->command, "open");
  for (const char* bad : {"dialog|open", "plugin:|open", "plugin:dialog|", "plugin:dialog"}) {
    EXPECT_FALSE(split_command_key(bad)) << bad;
  }
}

}  // namespace
}  // namespace valdrin::shell
