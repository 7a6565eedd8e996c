#include "platform/Files.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iterator>

namespace rizozu::platform {

namespace {

// Why a call failed, in the words a user needs.
std::string Why(int error, bool writing) {
  switch (error) {
    case EACCES:
    case EPERM:
      return "no permission";
    case EROFS:
      return "read-only file system";
    case ENOSPC:
    case EDQUOT:
      return "disk full";
    case ENOENT:
      return writing ? "no such folder" : "no such file or folder";
    case ENOTDIR:
      return "no such folder";
    case EISDIR:
      return "not a regular file";
    case ELOOP:
      return "too many symbolic links";
    default:
      return std::strerror(error);
  }
}

[[noreturn]] void Fail(std::string_view action, const std::string& path, std::string_view why) {
  throw FileError("Cannot " + std::string(action) + " the file " + path + ": " + std::string(why));
}

[[noreturn]] void FailWriting(const std::string& path, int error) {
  Fail("write", path, Why(error, true));
}

// The temporary files in flight, for the signal handler: fixed storage it can read without
// allocating, a slot published only once its path is complete.
constexpr int kSlots = 16;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

struct Slot {
  volatile sig_atomic_t used = 0;
  char path[PATH_MAX] = {};
};

Slot slots[kSlots];
int in_flight = 0;
struct sigaction earlier[std::size(kSignals)];
bool handled[std::size(kSignals)] = {};

extern "C" void RemoveTemporaryFiles(int signal) {
  for (Slot& slot : slots) {
    if (slot.used != 0) ::unlink(slot.path);
  }
  // End as the signal would have ended the process without us.
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    if (kSignals[i] == signal) ::sigaction(signal, &earlier[i], nullptr);
  }
  ::raise(signal);
}

void HandleSignals() {
  struct sigaction action {};
  action.sa_handler = RemoveTemporaryFiles;
  sigemptyset(&action.sa_mask);
  for (int signal : kSignals) sigaddset(&action.sa_mask, signal);
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    // A signal the process ignores (started under nohup, say) stays ignored.
    handled[i] = ::sigaction(kSignals[i], nullptr, &earlier[i]) == 0 &&
                 earlier[i].sa_handler != SIG_IGN &&
                 ::sigaction(kSignals[i], &action, nullptr) == 0;
  }
}

void RestoreSignals() {
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    if (handled[i]) ::sigaction(kSignals[i], &earlier[i], nullptr);
    handled[i] = false;
  }
}

// A slot for the path, or -1 when none is free or the path does not fit one (the file is then
// still written, only not removed on a signal).
int Register(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    Slot& slot = slots[i];
    if (slot.used != 0) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (in_flight++ == 0) HandleSignals();
    slot.used = 1;
    return i;
  }
  return -1;
}

void Unregister(int index) {
  if (index < 0) return;
  slots[index].used = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (--in_flight == 0) RestoreSignals();
}

// The file a path names once symbolic links are followed; the path itself when nothing is
// there yet. A dangling link names the file it would create.
std::string FollowLinks(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
    if (n < 0) FailWriting(path, errno);
    target.resize(static_cast<size_t>(n));
    if (target.front() != '/') {
      const size_t cut = current.find_last_of('/');
      if (cut != std::string::npos) target = current.substr(0, cut + 1) + target;
    }
    current = target;
  }
  FailWriting(path, ELOOP);
}

// A rename is durable only once the folder that holds the name is synced too. Best effort:
// the file itself is already in place.
void SyncFolder(const std::string& file) {
  const size_t cut = file.find_last_of('/');
  const std::string folder = cut == std::string::npos ? "." : file.substr(0, cut + 1);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

TemporaryFile::TemporaryFile(const std::string& beside) : beside_(beside) {
  path_ = beside + ".tmp-XXXXXX";
  fd_ = ::mkostemp(path_.data(), O_CLOEXEC);
  if (fd_ < 0) FailWriting(beside_, errno);
  slot_ = Register(path_);
}

TemporaryFile::~TemporaryFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!path_.empty()) ::unlink(path_.c_str());
  Unregister(slot_);
}

void TemporaryFile::Write(std::string_view content, unsigned mode) {
  const char* p = content.data();
  size_t left = content.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FailWriting(beside_, errno);
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::fchmod(fd_, static_cast<mode_t>(mode)) != 0) FailWriting(beside_, errno);
  // A full disk may only show when the data reach it.
  if (::fsync(fd_) != 0) FailWriting(beside_, errno);
}

void TemporaryFile::RenameTo(const std::string& target) {
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) FailWriting(beside_, errno);
  if (::rename(path_.c_str(), target.c_str()) != 0) FailWriting(beside_, errno);
  path_.clear();
}

void ReplaceFile(const std::string& path, std::string_view content) {
  const std::string target = FollowLinks(path);
  unsigned mode = 0644;
  struct stat info {};
  if (::stat(target.c_str(), &info) == 0) {
    // Renaming over a device or a FIFO would replace it, and opening one could block.
    if (!S_ISREG(info.st_mode)) Fail("write", path, "not a regular file");
    mode = info.st_mode & 07777;
  } else if (errno != ENOENT) {
    FailWriting(path, errno);
  }
  TemporaryFile temp(target);
  temp.Write(content, mode);
  temp.RenameTo(target);
  SyncFolder(target);
}

bool WriteFileAtomically(const std::string& path, std::string_view content) {
  try {
    ReplaceFile(path, content);
    return true;
  } catch (const FileError&) {
    return false;
  }
}

std::string ReadRegularFile(const std::string& path) {
  // Opened without waiting, so a FIFO with no writer cannot hold us, then checked before a
  // byte is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) Fail("open", path, Why(errno, false));
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    Fail("open", path, "not a regular file");
  }
  // Read rather than mapped: a mapped file cut short by someone else ends the process. The
  // size is only a first guess, the end of the file is where reading stops.
  std::string content;
  content.resize(static_cast<size_t>(std::max<off_t>(info.st_size, 0)) + 1);
  size_t done = 0;
  for (;;) {
    if (done == content.size()) content.resize(std::max<size_t>(content.size() * 2, 65536));
    const ssize_t n = ::read(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      Fail("read", path, Why(error, false));
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  content.resize(done);
  return content;
}

bool ReadWholeFile(const std::string& path, std::string& content) {
  try {
    content = ReadRegularFile(path);
    return true;
  } catch (const FileError&) {
    return false;
  }
}

std::string JoinPath(const std::string& folder, std::string_view relative) {
  std::string rel(relative);
  std::replace(rel.begin(), rel.end(), '\\', '/');
  if (!rel.empty() && rel.front() == '/') return rel;
  if (folder.empty() || folder.back() == '/') return folder + rel;
  return folder + "/" + rel;
}

std::string FindFileNoCase(const std::string& folder, const std::string& name) {
  std::string exact = JoinPath(folder, name);
  std::error_code ec;
  if (std::filesystem::exists(exact, ec)) return exact;
  auto lower = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
  };
  const std::string wanted = lower(FileNamePart(exact));
  const std::filesystem::path dir = std::filesystem::path(exact).parent_path();
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (lower(entry.path().filename().string()) == wanted) return entry.path().string();
  }
  return exact;
}

std::string FileNamePart(std::string_view path) {
  size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

}  // namespace rizozu::platform
