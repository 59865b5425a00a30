// Start-up failures: each ends the process with exit code 101 and its report on the error
// stream, before any window exists.

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/startup.hpp"

namespace qv {
namespace {

// The threadsafe style re-executes the test binary for each death test instead of only forking, so
// a child never inherits the parent's running threads.
class StartupDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Each fault is injected into start-up through run_with_fault_for_testing. The child must exit
// with code 101, and its whole error stream must match the report, which is anchored at both ends.
// A build failure on the context thread adds a second line that names that thread's failure.
TEST_F(StartupDeathTest, EachFailureEndsWith101AndItsReport) {
  struct Case {
    const char* name;
    StartupFaultForTesting fault;
    const char* report;  // a POSIX extended regular expression over the error stream
  };
  const Case cases[] = {
      {"context thread refused", StartupFaultForTesting::context_thread_refused,
       "^thread 'main' failed fatally: unable to create thread with 8MiB stack: Resource temporarily "
       "unavailable \\(os error 11\\)\n$"},
      {"context build fails", StartupFaultForTesting::context_build_fails,
       "^thread 'gen-app-context' failed fatally: invalid version \"0\\.1\"\n"
       "the generated application context failed fatally while it was being created\n$"},
      {"application build fails", StartupFaultForTesting::app_build_fails,
       "^thread 'main' failed fatally: error while running the application: plugin `dialog` is registered "
       "more than once\n$"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(run_with_fault_for_testing(c.fault), ::testing::ExitedWithCode(101), c.report) << c.name;
  }
}

// Both display variables are cleared inside the death-test child, so the parent keeps its
// environment. run() then finds no display to open and fails while setting up the app, with the
// same 101 exit as the other start-up faults.
TEST_F(StartupDeathTest, NoDisplayIsAShellFailure) {
  EXPECT_EXIT(
      {
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        run();
      },
      ::testing::ExitedWithCode(101),
      "thread 'main' failed fatally: Failed to setup app: cannot open the display: set DISPLAY \\(X11\\) or "
      "WAYLAND_DISPLAY \\(Wayland\\)\n$");
}

}  // namespace
}  // namespace qv
