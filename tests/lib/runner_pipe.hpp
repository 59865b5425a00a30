#pragma once
// Runs the build's command-runner as scripts do: the argument object in a file on standard
// input, its standard output read back line by line. COMMAND_RUNNER_PATH names the binary.

#include <sys/wait.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "temp_files.hpp"

namespace qv::test {

struct RunnerOutput {
  int exit_code = -1;
  std::vector<std::string> lines;
};

inline RunnerOutput run_runner(const TempDir& dir, const std::string& name, const std::string& input) {
  const std::string input_file = dir.write("runner-input.json", input);
  const std::string command = std::string(COMMAND_RUNNER_PATH) + " '" + name + "' < '" + input_file + "'";
  RunnerOutput output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  std::string text;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
  const int status = pclose(pipe);
  output.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) output.lines.push_back(line);
  return output;
}

}  // namespace qv::test
