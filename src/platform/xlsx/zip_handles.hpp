#pragma once
// Owners of the libzip handles: the reader's archive and part files, and the sources a
// writer hands to an archive. No other code frees, discards or closes one of these.

#include <zip.h>

#include <memory>
#include <string>

namespace qv::xlsx::detail {

struct ZipArchiveDeleter {
  // Discarded, never closed: closing would write back whatever changed.
  void operator()(zip_t* archive) const noexcept { zip_discard(archive); }
};
struct ZipFileDeleter {
  void operator()(zip_file_t* file) const noexcept { zip_fclose(file); }
};
struct ZipSourceDeleter {
  void operator()(zip_source_t* source) const noexcept { zip_source_free(source); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipArchiveDeleter>;
using ZipFile = std::unique_ptr<zip_file_t, ZipFileDeleter>;
// Owned until an archive takes it (zip_file_add succeeds): then release() it.
using ZipSource = std::unique_ptr<zip_source_t, ZipSourceDeleter>;

// Writes out an archive opened for writing and frees it. False when writing fails; the
// archive then stays with its owner, which discards it.
[[nodiscard]] inline bool close_archive(ZipArchive& archive) {
  if (zip_close(archive.get()) != 0) return false;
  (void)archive.release();
  return true;
}

// libzip's text for an error code, as zip_open reports one.
[[nodiscard]] inline std::string zip_error_text(int code) {
  struct Owned {
    zip_error_t error;
    ~Owned() { zip_error_fini(&error); }
  } owned;
  zip_error_init_with_code(&owned.error, code);
  return zip_error_strerror(&owned.error);
}

}  // namespace qv::xlsx::detail
