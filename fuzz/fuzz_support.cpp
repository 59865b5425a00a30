/*
 * Hands fuzz input to readers that take a path: the bytes go into an anonymous memfd, reachable
 * while it is open as /proc/self/fd/N.
 */
#include "fuzz_support.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

namespace qv::fuzz {

MemoryFile::MemoryFile(const std::uint8_t* data, std::size_t size) {
  fd_ = memfd_create("fuzz-input", 0);
  if (fd_ < 0) std::abort();
  // Loops because write may store fewer bytes than asked.
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = write(fd_, data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  path_ = "/proc/self/fd/" + std::to_string(fd_);
}

MemoryFile::~MemoryFile() { close(fd_); }

}  // namespace qv::fuzz
