#pragma once
// Shared by the fuzz targets: the readers under test open files by path, so the input is
// handed to them as an anonymous in-memory file.

#include <cstddef>
#include <cstdint>
#include <string>

namespace qv::fuzz {

// An in-memory file holding the bytes, closed when the object goes; path() names it.
class MemoryFile {
 public:
  MemoryFile(const std::uint8_t* data, std::size_t size);
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace qv::fuzz
