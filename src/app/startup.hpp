#pragma once
// Start-up: turns the process into the one-window shell application and hands the main
// thread to the window's event loop for the rest of the process's life.

namespace qv {

// Registers the shell-opening, dialog and file-system plugins (in that order), installs the
// command dispatcher, builds the application context on a thread of its own and runs the
// window. Never returns: closing the window ends the process; a failed start-up ends it with
// exit code 101 after a report on the error stream, before any window is shown.
[[noreturn]] void run();

// TEST SEAM, never used by the program: start-up with one of its failures put in on purpose,
// so that tests can show each one ends the process with code 101 and its report.
enum class StartupFaultForTesting {
  context_thread_refused,  // the system refuses the context thread (as when its stack cannot be had)
  context_build_fails,     // assembling the context fails on its thread (an unparsable version)
  app_build_fails,         // building the application fails (a plugin registered twice)
};
[[noreturn]] void run_with_fault_for_testing(StartupFaultForTesting fault);

}  // namespace qv
