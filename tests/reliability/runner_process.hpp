#pragma once
// Runs the build's command-runner as a child process, as scripts drive it, and measures the
// child's peak resident memory, so that hostile inputs can be held to a memory bound.

#include <cstdint>
#include <string>
#include <vector>

namespace qv::test {

struct RunnerResult {
  bool exited = false;  // exited normally (no signal)
  int exit_code = -1;
  std::vector<std::string> lines;  // its standard output
  std::string last_line;           // the answer line: "resolve ..." or "reject \"...\""
  std::uint64_t peak_rss_kib = 0;  // the child's high-water mark
};

struct RunnerOptions {
  // A network namespace of its own, with no interface up: no packet can leave the machine,
  // so a name that does not resolve fails at once and no resolver is ever asked.
  bool without_network = false;
};

[[nodiscard]] RunnerResult run_command_runner(const std::string& command, const std::string& arguments_json,
                                              RunnerOptions options = {});

// The same, for a sanitizer build: its shadow memory and quarantine add to every
// allocation, so the bound below holds for the plain build only.
[[nodiscard]] bool memory_is_instrumented();

// The bound every hostile input must stay under.
inline constexpr std::uint64_t kPeakRssLimitKib = 512 * 1024;

}  // namespace qv::test
