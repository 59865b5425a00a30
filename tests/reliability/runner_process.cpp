/*
 * Runs the command runner in a forked child under the peak-memory wrapper and collects what it
 * reports. The arguments JSON is written to a temporary file that becomes the child's standard
 * input. The child's standard output goes to a second file, and the wrapper writes the peak RSS in
 * KiB to a third. All three files are removed before the function returns. memory_is_instrumented
 * reads the compiler's sanitizer macros to tell whether that peak includes sanitizer overhead.
 */
#include "runner_process.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace qv::test {

RunnerResult run_command_runner(const std::string& command, const std::string& arguments_json, RunnerOptions options) {
  RunnerResult result;
  char input_path[] = "/tmp/qv-runner-in-XXXXXX";
  char output_path[] = "/tmp/qv-runner-out-XXXXXX";
  char report_path[] = "/tmp/qv-runner-rss-XXXXXX";
  const int input = mkstemp(input_path);
  const int output = mkstemp(output_path);
  const int report = mkstemp(report_path);
  // If any temporary file cannot be made, the default result is returned: exited false, exit_code
  // -1, no lines and peak 0.
  if (input < 0 || output < 0 || report < 0) return result;
  close(report);
  for (std::size_t done = 0; done < arguments_json.size();) {
    const ssize_t n = write(input, arguments_json.data() + done, arguments_json.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // The child inherits this descriptor and its offset through dup2, so the offset must be back at
  // 0. Otherwise the runner would read an empty standard input.
  lseek(input, 0, SEEK_SET);

  const pid_t child = fork();
  if (child == 0) {
    // Only async-signal-safe calls from here to exec.
    if (options.without_network && unshare(CLONE_NEWNET) != 0) _exit(120);
    dup2(input, STDIN_FILENO);
    dup2(output, STDOUT_FILENO);
    char* const argv[] = {const_cast<char*>(PEAK_RSS_PATH), report_path, const_cast<char*>(COMMAND_RUNNER_PATH),
                          const_cast<char*>(command.c_str()), nullptr};
    execv(PEAK_RSS_PATH, argv);
    _exit(127);
  }
  close(input);
  if (child > 0) {
    int status = 0;
    if (waitpid(child, &status, 0) == child && WIFEXITED(status)) {
      // qv-peak-rss passes the exit code on, and 128 + the signal for a killed runner.
      const int code = WEXITSTATUS(status);
      // A runner killed by signal 9 arrives here as 137, giving exited false and exit_code 137.
      result.exited = code < 128;
      result.exit_code = code;
    }
    // If the wrapper wrote nothing, the extraction fails and peak_rss_kib stays 0.
    std::ifstream rss(report_path);
    rss >> result.peak_rss_kib;
  }
  close(output);
  std::ifstream in(output_path, std::ios::binary);
  for (std::string line; std::getline(in, line);) result.lines.push_back(line);
  if (!result.lines.empty()) result.last_line = result.lines.back();
  std::remove(input_path);
  std::remove(output_path);
  std::remove(report_path);
  return result;
}

bool memory_is_instrumented() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#else
  return false;
#endif
}

}  // namespace qv::test
