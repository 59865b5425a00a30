// qv-peak-rss REPORT PROGRAM [ARGS...]: runs PROGRAM with the same standard streams, waits for
// it, writes its peak resident set size in KiB to the file REPORT and exits with its exit
// code (128 + the signal when it was killed). The program is started from this small
// process rather than from the test itself, because a forked child's peak counts every page
// of the process it was forked from.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: qv-peak-rss REPORT PROGRAM [ARGS...]\n");
    return 2;
  }
  const pid_t child = fork();
  if (child < 0) return 3;
  if (child == 0) {
    execv(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return 3;
  if (FILE* report = std::fopen(argv[1], "w")) {
    std::fprintf(report, "%ld\n", usage.ru_maxrss);
    std::fclose(report);
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}
