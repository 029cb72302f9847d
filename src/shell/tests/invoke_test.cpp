// The invoke request's contract on the headless back end: one answer per
// channel, answers from another thread, the bridge's unknown-command answer,
// managed state by type, and JSON string writing.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "shell/headless/app.hpp"
#include "shell/headless/invoke.hpp"
#include "shell/json_string.hpp"

namespace valdrin::shell {
namespace {

using headless::HeadlessApp;
using headless::make_request;
using headless::RecordedAnswer;

TEST(InvokeAnswer, AnswersOnceAndIsConsumed) {
  HeadlessApp app;
  auto [request, recorder] = make_request(app.handle(), "x", JsonPayload{"{}"});
  EXPECT_TRUE(request.answer().pending());
  std::move(request.answer()).succeed("null");
  EXPECT_FALSE(request.answer().pending());
  EXPECT_EQ(recorder->answer(), (RecordedAnswer{true, "null"}));
  EXPECT_EQ(recorder->answer_count(), 1);
  EXPECT_FALSE(recorder->dropped());
}

TEST(InvokeAnswer, SecondAnswerIsAFault) {
  HeadlessApp app;
  auto [request, recorder] = make_request(app.handle(), "x", JsonPayload{"{}"});
  std::move(request.answer()).succeed("1");
  EXPECT_DEATH(std::move(request.answer()).fail("2"), "answered twice");
}

TEST(InvokeAnswer, FailTextIsOneJsonString) {
  HeadlessApp app;
  auto [request, recorder] = make_request(app.handle(), "x", RawPayload{"\x01"});
  std::move(request.answer()).fail_text("bad \"quote\"\n");
  EXPECT_EQ(recorder->answer(), (RecordedAnswer{false, R"("bad \"quote\"\n")"}));
}

TEST(InvokeAnswer, DroppedChannelIsSeen) {
  HeadlessApp app;
  std::shared_ptr<headless::AnswerRecorder> recorder;
  {
    auto made = make_request(app.handle(), "x", JsonPayload{"{}"});
    recorder = made.second;
  }
  EXPECT_TRUE(recorder->dropped());
  EXPECT_EQ(recorder->answer_count(), 0);
}

TEST(InvokeAnswer, TaskAnswersFromAnotherThread) {
  HeadlessApp app;
  auto [request, recorder] = make_request(app.handle(), "later", JsonPayload{"{}"});
  const auto caller = std::this_thread::get_id();
  std::thread::id worker;
  app.handle().spawn([answer = std::move(request.answer()), &worker]() mutable {
    worker = std::this_thread::get_id();
    std::move(answer).succeed("true");
  });
  EXPECT_EQ(recorder->wait(std::chrono::seconds(10)), (RecordedAnswer{true, "true"}));
  app.join_tasks();
  EXPECT_NE(worker, caller);
}

bool refuse_everything(InvokeRequest&) {
  return false;
}

TEST(Dispatch, UnknownCommandIsAnsweredByTheBridge) {
  HeadlessApp app;
  auto [request, recorder] = make_request(app.handle(), "nope", JsonPayload{"{}"});
  headless::dispatch(&refuse_everything, std::move(request));
  EXPECT_EQ(recorder->answer(), (RecordedAnswer{false, R"("command nope not found")"}));
}

struct Counter {
  explicit Counter(int v) : value(v) {}
  int value;
};

TEST(ManagedState, OneValuePerTypeLookedUpByType) {
  HeadlessApp app;
  EXPECT_EQ(app.handle().state<Counter>(), nullptr);
  EXPECT_TRUE(app.managed_state().manage<Counter>(7));
  EXPECT_FALSE(app.managed_state().manage<Counter>(8));
  ASSERT_NE(app.handle().state<Counter>(), nullptr);
  EXPECT_EQ(app.handle().state<Counter>()->value, 7);
  EXPECT_EQ(app.handle().state<int>(), nullptr);
}

TEST(JsonString, StandardEscapesAndUtf8Unchanged) {
  struct Case {
    std::string text, json;
  } cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"a\"b\\c/d", R"("a\"b\\c/d")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f\x7f", 4), R"("\u0000\u0001\u001f)"
                                           "\x7f\""},
      {"h\xc3\xa9llo \xe2\x9c\x93 \xf0\x9f\x98\x80",
       "\"h\xc3\xa9llo \xe2\x9c\x93 \xf0\x9f\x98\x80\""},
      {"\xe2\x80\xa8", "\"\xe2\x80\xa8\""},
  };
  for (const auto& c : cases) EXPECT_EQ(json_string(c.text), c.json) << c.json;
}

}  // namespace
}  // namespace valdrin::shell
