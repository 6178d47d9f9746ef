// A small file system of its own for a test that needs one to fill up: a
// tmpfs of a given size mounted on a fresh folder under the temporary
// folder, unmounted and removed when the object goes. Mounting needs root
// (CAP_SYS_ADMIN); where it is refused, ok() is false and error() says why,
// so the test fails saying so rather than skipping. A file-size limit is no
// substitute: the program under test would die of SIGXFSZ.
//
//   testsupport::SmallFs fs(1 << 20);
//   ASSERT_TRUE(fs.ok()) << fs.error();
//   ... put files in fs.path() ...
//   ASSERT_TRUE(fs.fill()) << fs.error();  // no byte left
#pragma once

#include <cstddef>
#include <string>

namespace testsupport {

class SmallFs {
 public:
  // `bytes` is rounded up to whole pages by the kernel. The folder is owned
  // by root with mode 0755 unless `mode` says otherwise.
  explicit SmallFs(std::size_t bytes, unsigned mode = 0755);
  ~SmallFs();
  SmallFs(const SmallFs&) = delete;
  SmallFs& operator=(const SmallFs&) = delete;

  bool ok() const { return mounted_; }
  const std::string& error() const { return error_; }
  // The mounted folder, empty when the mount failed.
  const std::string& path() const { return path_; }

  // Writes a file `name` in the folder until the file system has no room
  // left for a single byte; false with error() when it could not.
  bool fill(const std::string& name = ".filler");
  // Removes that file again: the room comes back.
  bool unfill(const std::string& name = ".filler");
  // Bytes a new file could still take.
  long long freeBytes() const;
  // Mounted again read-only: no user, root included, creates or changes a
  // file in it (EROFS).
  bool makeReadOnly();

 private:
  std::string path_;
  std::string error_;
  bool mounted_ = false;
};

}  // namespace testsupport
