#include "app/startup.hpp"

#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "config/app_config.hpp"
#include "config/page_assets.hpp"
#include "lib/dispatcher.hpp"
#include "platform/shell/gtk_backend.hpp"
#include "platform/shell/shell.hpp"

namespace qv {
namespace {

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;
constexpr char kContextThreadName[] = "gen-app-context";  // at most 15 characters on Linux

// A fatal error's report: which thread, and why. The process has no console, so this is seen
// only when whoever started it redirected the error stream.
void report(std::string_view thread, std::string_view message) {
  std::string line = "thread '";
  line.append(thread).append("' failed fatally: ").append(message).append("\n");
  std::fputs(line.c_str(), stderr);
}

[[noreturn]] void exit_fatally() {
  std::fflush(nullptr);
  std::_Exit(101);
}

[[noreturn]] void die(std::string_view message) {
  report("main", message);
  exit_fatally();
}

// What the context thread gets (the page's files) and gives back (the context, or nothing
// when it failed).
struct ContextJob {
  shell::PageAssets assets;
  config::ParsedSettings settings;
  std::optional<shell::Context> context;
};

void* build_context(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  pthread_setname_np(pthread_self(), kContextThreadName);
  try {
    auto context = config::generate_context(std::move(job->assets), job->settings);
    if (context) {
      job->context = std::move(*context);
    } else {
      report(kContextThreadName, context.error().message);
    }
  } catch (const std::exception& e) {
    report(kContextThreadName, e.what());
  } catch (...) {
    report(kContextThreadName, "unknown exception");
  }
  return nullptr;
}

// Assembles the context on a thread with an 8 MiB stack and waits for it; the main thread
// keeps its own, smaller stack.
shell::Context context_from_own_thread(shell::PageAssets assets, std::optional<StartupFaultForTesting> fault) {
  ContextJob job{std::move(assets), {}, std::nullopt};
  if (fault == StartupFaultForTesting::context_build_fails) job.settings.version = "0.1";

  pthread_attr_t attributes;
  int error = pthread_attr_init(&attributes);
  if (error == 0) error = pthread_attr_setstacksize(&attributes, kContextStackBytes);
  pthread_t thread{};
  if (error == 0) {
    error = fault == StartupFaultForTesting::context_thread_refused
                ? EAGAIN
                : pthread_create(&thread, &attributes, &build_context, &job);
  }
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    die("unable to create thread with 8MiB stack: " + std::string(std::strerror(error)) + " (os error " +
        std::to_string(error) + ")");
  }
  pthread_join(thread, nullptr);

  if (!job.context) {
    std::fputs("the generated application context failed fatally while it was being created\n", stderr);
    exit_fatally();
  }
  return std::move(*job.context);
}

[[noreturn]] void start(std::optional<StartupFaultForTesting> fault) {
  shell::Builder builder;
  builder.plugin(shell::make_shell_open_plugin());
  builder.plugin(shell::make_dialog_plugin());
  builder.plugin(shell::make_fs_plugin());
  if (fault == StartupFaultForTesting::app_build_fails) builder.plugin(shell::make_dialog_plugin());
  builder.invoke_handler(&dispatch_command);

  shell::Context context = context_from_own_thread(config::embedded_page_assets(), fault);

  auto app = builder.build(std::move(context), shell::make_platform_backend());
  if (!app) die("error while running the application: " + app.error().message);
  if (auto ran = app->run(); !ran) die(ran.error().message);

  // The window is closed. Command tasks still running end with the process, unfinished and
  // unreported, so nothing may wait for them or tear down what they use.
  std::fflush(nullptr);
  std::_Exit(EXIT_SUCCESS);
}

}  // namespace

void run() { start(std::nullopt); }

void run_with_fault_for_testing(StartupFaultForTesting fault) { start(fault); }

}  // namespace qv
