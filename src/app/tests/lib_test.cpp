// Start-up: the builder's plugins, state and hooks, the context thread (its
// stack, its name, its failures) and the exit codes of run. The shell's run
// is replaced by a double defined here (the back end is chosen at link time).
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>

#include "app/invoke_handler.hpp"
#include "app/lib.hpp"
#include "app/state.hpp"
#include "config/icon.hpp"
#include "shell/headless/shell.hpp"

namespace valdrin::shell {

// The double: exits with VALDRIN_TEST_SHELL_CODE, or fails when it is "error".
ShellResult<int> run_app(Builder builder, config::AppContext context, RunOptions) {
  if (builder.plugins().size() != 6 || !context.access_authority) return shell_error("bad start");
  const char* code = std::getenv("VALDRIN_TEST_SHELL_CODE");
  if (code && std::string(code) == "error") return shell_error("no display");
  return code ? std::atoi(code) : 0;
}

}  // namespace valdrin::shell

namespace valdrin::app {
namespace {

TEST(MakeBuilder, RegistersTheSixPluginsInOrderAndTheHooks) {
  shell::Builder builder = make_builder();
  std::vector<std::string_view> names;
  for (const auto& plugin : builder.plugins()) names.push_back(shell::plugin_name(plugin));
  EXPECT_EQ(names, (std::vector<std::string_view>{"single-instance", "opener", "clipboard-manager",
                                                  "dialog", "notification", "global-shortcut"}));
  EXPECT_EQ(builder.invoke_handler(), &invoke_handler);
  EXPECT_NE(builder.setup_hook(), nullptr);
  EXPECT_EQ(builder.window_listeners().size(), 1u);
  const auto& keys = std::get<shell::GlobalShortcutPlugin>(builder.plugins()[5]);
  EXPECT_TRUE(keys.shortcuts.empty());
  EXPECT_NE(keys.handler, nullptr);
  EXPECT_TRUE(std::get<shell::OpenerPlugin>(builder.plugins()[1]).open_links);
}

TEST(MakeBuilder, RunsOnTheHeadlessShell) {
  shell::headless::HeadlessShell shell(make_builder(),
                                       {{"main"}, config::default_window_icon(), false});
  ASSERT_EQ(shell.start(), shell::headless::HeadlessShell::Outcome::running)
      << (shell.setup_error() ? shell.setup_error()->message : "");
  EXPECT_TRUE(shell.tray().icon);  // the setup hook ran
  EXPECT_EQ(shell.shortcuts().registered.size(), 1u);
  auto* settings = shell.app().handle().state<LastSettings>();
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->copy(), (LastSettings::Values{50, core::RedactionMode::mask}));

  shell.post(shell::headless::CloseRequest{"main"});
  shell.run_pending();
  auto* main = shell.window("main");
  EXPECT_FALSE(main->visible);  // hidden, not destroyed: the process keeps running
  EXPECT_EQ(main->hide_calls, 1);
  shell.post(shell::headless::SecondLaunch{{"valdrin", "file.pdf"}, "/"});
  shell.run_pending();
  EXPECT_TRUE(main->visible);
  EXPECT_TRUE(main->focused);

  auto answer = shell.invoke("remember_settings",
                             shell::JsonPayload{R"({"sensitivity":80,"mode":"tokenize"})"});
  EXPECT_EQ(answer->answer(), (shell::headless::RecordedAnswer{true, "null"}));
  EXPECT_EQ(settings->copy(), (LastSettings::Values{80, core::RedactionMode::tokenize}));
}

std::atomic<std::size_t> seen_stack{0};
std::atomic<bool> seen_name{false};

std::expected<config::AppContext, config::ContextFault> observing_body(
    config::EmbeddedAssetTable table) {
  pthread_attr_t attr;
  std::size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
  }
  seen_stack = size;
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  seen_name = std::string(name) == "shell-context";
  return config::context_thread_main(table);
}

std::expected<config::AppContext, config::ContextFault> faulting_body(config::EmbeddedAssetTable) {
  return std::unexpected(config::ContextFault{"bad pattern"});
}

TEST(CreateContext, RunsOnAnEightMebibyteThread) {
  auto context = create_context(config::embedded_asset_table(), observing_body);
  ASSERT_TRUE(context) << context.error().message;
  EXPECT_GE(seen_stack.load(), 8u * 1024 * 1024);
  EXPECT_TRUE(seen_name.load());
  EXPECT_EQ(context->access_authority->capability().allowed.size(), 114u);
}

TEST(CreateContext, AFailedBuildIsReported) {
  auto context = create_context(config::embedded_asset_table(), faulting_body);
  ASSERT_FALSE(context);
  EXPECT_EQ(context.error().kind, ContextStartError::Kind::build_failed);
  EXPECT_EQ(context.error().message,
            "the generated application context failed during its creation: bad pattern");
}

TEST(Run, ExitsWithTheShellsCode) {
  EXPECT_EXIT(
      {
        setenv("VALDRIN_TEST_SHELL_CODE", "0", 1);
        run();
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        setenv("VALDRIN_TEST_SHELL_CODE", "error", 1);
        run();
      },
      testing::ExitedWithCode(101), "error while running the application: no display");
}

}  // namespace
}  // namespace valdrin::app
