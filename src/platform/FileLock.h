#pragma once
// A lock shared between processes (flock on a file), so two commands on one dongle cannot
// interleave. The lock goes with the process: a crashed command frees it.
#include <memory>
#include <string>

namespace rizozu::platform {

class FileLock {
 public:
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Takes the lock named `name` (a file in LockFolder()), waiting up to LockWaitMs() for
  // another holder; nullptr when it stays taken. Throws std::runtime_error when the lock file
  // cannot be made.
  static std::unique_ptr<FileLock> Acquire(const std::string& name);

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_;
};

// $XDG_RUNTIME_DIR, else /tmp; ends with a separator.
std::string LockFolder();
// The lock file for `name`: anything but letters, digits, '-' and '.' becomes '_'.
std::string LockFileOf(const std::string& name);
// How long Acquire waits: RIZOZU_DONGLE_WAIT seconds, 10 by default.
int LockWaitMs();

}  // namespace rizozu::platform
