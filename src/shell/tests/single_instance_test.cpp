// Single-instance hand-over over a real abstract socket (a name unique to the
// test process): the first acquire listens, a second one hands over its
// arguments and working directory, and the name is free again once the
// listener is gone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>

#include "shell/single_instance.hpp"

namespace valdrin::shell {
namespace {

std::string test_name() {
  return "valdrin-test-" + std::to_string(::getpid()) + "-sim";
}

TEST(SingleInstance, SecondLaunchHandsOver) {
  auto first = acquire_single_instance(test_name(), {});
  ASSERT_TRUE(first) << first.error().message;
  auto* listener = std::get_if<InstanceListener>(&*first);
  ASSERT_NE(listener, nullptr);

  const Handover sent{{"valdrin", "--open", "caf\xC3\xA9", ""}, "/tmp/work dir"};
  auto second =
      std::async(std::launch::async, [&] { return acquire_single_instance(test_name(), sent); });
  auto received = listener->accept_one();
  auto outcome = second.get();
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_TRUE(std::holds_alternative<HandedOver>(*outcome));
  EXPECT_EQ(received, sent);
}

TEST(SingleInstance, NameIsFreeAfterTheListenerEnds) {
  {
    auto first = acquire_single_instance(test_name(), {});
    ASSERT_TRUE(first && std::holds_alternative<InstanceListener>(*first));
  }
  auto again = acquire_single_instance(test_name(), {});
  ASSERT_TRUE(again);
  EXPECT_TRUE(std::holds_alternative<InstanceListener>(*again));
}

TEST(SingleInstance, HandoverCodec) {
  EXPECT_EQ(single_instance_name("com.valdrin.desktop"),
            "com.valdrin.desktop-sim-" + std::to_string(::getuid()));
  const Handover h{{"a", "b\nc"}, "/"};
  EXPECT_EQ(encode_handover(h).find('\n'), std::string::npos);  // one line on the wire
  EXPECT_EQ(decode_handover(encode_handover(h)), h);
  EXPECT_EQ(decode_handover(encode_handover({{"\xFF"}, "/"}))->args[0], "\xEF\xBF\xBD");
  for (const char* bad : {"", "{", "[]", R"({"args":"x","cwd":"/"})", R"({"args":[1],"cwd":"/"})",
                          R"({"args":[]})"}) {
    EXPECT_FALSE(decode_handover(bad)) << bad;
  }
}

}  // namespace
}  // namespace valdrin::shell
