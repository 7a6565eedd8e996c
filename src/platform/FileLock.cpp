#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace rizozu::platform {

FileLock::~FileLock() {
  close(fd_);  // frees the lock
}

std::string LockFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string folder = runtime && *runtime ? runtime : "/tmp";
  if (folder.back() != '/') folder += '/';
  return folder;
}

std::string LockFileOf(const std::string& name) {
  std::string safe = name;
  for (char& c : safe) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.';
    if (!kept) c = '_';
  }
  // A file name has at most 255 bytes: a long name (a deep state folder) keeps its end and a
  // hash of the whole.
  constexpr size_t kLongest = 200;
  if (safe.size() > kLongest) {
    char hash[20];
    std::snprintf(hash, sizeof hash, "%016zx", std::hash<std::string>{}(name));
    safe = std::string(hash) + "-" + safe.substr(safe.size() - kLongest + 20);
  }
  return LockFolder() + "rizozu-dongle-" + safe + ".lock";
}

int LockWaitMs() {
  const char* text = std::getenv("RIZOZU_DONGLE_WAIT");
  if (!text || !*text) return 10000;
  char* end = nullptr;
  const long seconds = std::strtol(text, &end, 10);
  if (*end != '\0' || seconds < 0 || seconds > 3600) return 10000;
  return static_cast<int>(seconds * 1000);
}

std::unique_ptr<FileLock> FileLock::Acquire(const std::string& name) {
  const std::string file = LockFileOf(name);
  // Read-only is enough for flock, so a lock file another user made serves too; a shared /tmp
  // may refuse to create over it, so it is then opened as it is.
  int fd = open(file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0 && errno == EACCES) fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    throw std::runtime_error("cannot make the lock file " + file + ": " + std::strerror(errno));
  }
  // Polled, not blocking: the wait stays bounded, whatever the clock in use.
  const int wait_ms = LockWaitMs();
  for (int waited = 0;; waited += 50) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return std::unique_ptr<FileLock>(new FileLock(fd));
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    if (waited >= wait_ms) break;
    usleep(50 * 1000);
  }
  close(fd);
  return nullptr;
}

}  // namespace rizozu::platform
