// Start-up in ten steps: builder, plugins (single instance, opener,
// clipboard, dialog, notification, global shortcut), LastSettings, invoke
// handler, setup hook, window listener, asset table, context thread (8 MiB
// stack, joined), then the shell's run. Every callable handed over is a
// plain function: none captures state.
// Tested by src/app/tests/lib_test.cpp and tests/gui/smoke_test.sh.
#include "app/lib.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "app/invoke_handler.hpp"
#include "app/state.hpp"
#include "app/tray.hpp"

namespace valdrin::app {
namespace {

constexpr std::size_t context_stack_size = 8 * 1024 * 1024;
constexpr const char* context_thread_name = "shell-context";

struct ContextThread {
  config::EmbeddedAssetTable table;
  ContextBody body;
  std::optional<std::expected<config::AppContext, config::ContextFault>> result;
};

void* context_thread(void* data) {
  auto* job = static_cast<ContextThread*>(data);
  pthread_setname_np(pthread_self(), context_thread_name);
  job->result.emplace(job->body(job->table));
  return nullptr;
}

}  // namespace

shell::Builder make_builder() {
  shell::Builder builder;
  builder.plugin(shell::SingleInstancePlugin{on_second_instance})
      .plugin(shell::OpenerPlugin{})
      .plugin(shell::ClipboardPlugin{})
      .plugin(shell::DialogPlugin{})
      .plugin(shell::NotificationPlugin{})
      .plugin(shell::GlobalShortcutPlugin{{}, on_global_shortcut})
      .manage<LastSettings>()
      .manage<CleanGate>()
      .invoke_handler(invoke_handler)
      .setup(setup_app)
      .on_window_event(hide_on_close);
  return builder;
}

std::expected<config::AppContext, ContextStartError> create_context(
    config::EmbeddedAssetTable table, ContextBody body) {
  ContextThread job{table, body, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int error = pthread_attr_setstacksize(&attr, context_stack_size);
  pthread_t thread{};
  if (error == 0) error = pthread_create(&thread, &attr, context_thread, &job);
  pthread_attr_destroy(&attr);
  if (error != 0) {
    return std::unexpected(ContextStartError{
        ContextStartError::Kind::thread_not_created,
        std::string("unable to create thread with 8MiB stack: ") + std::strerror(error)});
  }
  pthread_join(thread, nullptr);
  if (!job.result || !*job.result) {
    const std::string why = job.result ? job.result->error().what : "no result";
    return std::unexpected(
        ContextStartError{ContextStartError::Kind::build_failed,
                          "the generated application context failed during its creation: " + why});
  }
  return std::move(**job.result);
}

#ifdef VALDRIN_TEST_BUILD
namespace {
std::expected<config::AppContext, config::ContextFault> failing_context(
    config::EmbeddedAssetTable) {
  return std::unexpected(config::ContextFault{"forced by the test build"});
}
}  // namespace
#endif

void run() {
  shell::Builder builder = make_builder();                                  // steps 1-6
  const config::EmbeddedAssetTable table = config::embedded_asset_table();  // step 7
  ContextBody body = config::context_thread_main;
  shell::RunOptions options;
#ifdef VALDRIN_TEST_BUILD
  // Test switches; only this build reads them.
  if (std::getenv("VALDRIN_TEST_FAIL_CONTEXT")) body = failing_context;
  if (const char* name = std::getenv("VALDRIN_TEST_INSTANCE")) options.instance_name = name;
  if (const char* script = std::getenv("VALDRIN_TEST_PAGE_SCRIPT")) options.page_script = script;
  if (const char* limit = std::getenv("VALDRIN_TEST_CLIPBOARD_LIMIT")) {
    options.clipboard_limit = std::strtoull(limit, nullptr, 10);
  }
  options.announce = true;
#endif
  auto context = create_context(table, body);  // steps 8-9
  if (!context) {
    std::fprintf(stderr, "valdrin: %s\n", context.error().message.c_str());
    std::exit(fatal_exit_code);
  }
  auto code = shell::run_app(std::move(builder), std::move(*context), std::move(options));  // 10
  if (!code) {
    std::fprintf(stderr, "valdrin: error while running the application: %s\n",
                 code.error().message.c_str());
    std::exit(fatal_exit_code);
  }
  std::fflush(nullptr);
  std::exit(*code);
}

}  // namespace valdrin::app
