#include "platform/Files.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>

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

// Files mapped for reading, for the SIGBUS handler: a file cut short under its mapping makes
// the pages past its new end fault. The handler puts zero pages there and marks the read as
// spoilt, so the reader runs to its end and the change is reported instead of the process ending.
struct Mapping {
  volatile sig_atomic_t used = 0;
  volatile sig_atomic_t cut = 0;
  uintptr_t start = 0;
  size_t length = 0;
};

Mapping mappings[kSlots];
int mapped = 0;
uintptr_t page_mask = 0;
struct sigaction earlier_bus_error;

extern "C" void OnBusError(int signal, siginfo_t* info, void* /*context*/) {
  const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
  for (Mapping& mapping : mappings) {
    if (mapping.used == 0 || at < mapping.start || at - mapping.start >= mapping.length) continue;
    const uintptr_t page = at & ~page_mask;
    const size_t rest = mapping.start + mapping.length - page;
    if (::mmap(reinterpret_cast<void*>(page), rest, PROT_READ,
               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
      mapping.cut = 1;
      return;
    }
    break;
  }
  // Not ours: the fault happens again, handled as it would have been without us.
  ::sigaction(signal, &earlier_bus_error, nullptr);
}

// A file mapped for reading, guarded against being cut short while it is read.
class MappedFile {
 public:
  MappedFile(void* start, size_t length) : start_(start), length_(length) {
    for (int i = 0; i < kSlots; ++i) {
      if (mappings[i].used != 0) continue;
      slot_ = i;
      break;
    }
    if (slot_ < 0) return;
    Mapping& mapping = mappings[slot_];
    mapping.start = reinterpret_cast<uintptr_t>(start);
    mapping.length = length;
    mapping.cut = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (mapped++ == 0) {
      page_mask = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE)) - 1;
      struct sigaction action {};
      action.sa_sigaction = OnBusError;
      action.sa_flags = SA_SIGINFO;
      sigemptyset(&action.sa_mask);
      ::sigaction(SIGBUS, &action, &earlier_bus_error);
    }
    mapping.used = 1;
  }
  ~MappedFile() {
    if (slot_ >= 0) {
      mappings[slot_].used = 0;
      std::atomic_signal_fence(std::memory_order_seq_cst);
      if (--mapped == 0) ::sigaction(SIGBUS, &earlier_bus_error, nullptr);
    }
    ::munmap(start_, length_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // False when no slot was free: then the file must be read instead.
  bool Guarded() const { return slot_ >= 0; }
  bool Cut() const { return mappings[slot_].cut != 0; }
  std::string_view Text() const { return {static_cast<const char*>(start_), length_}; }

 private:
  void* start_;
  size_t length_;
  int slot_ = -1;
};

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

void ReadRegularFile(const std::string& path,
                     const std::function<void(std::string_view content)>& use) {
  // Opened without waiting, so a FIFO with no writer cannot hold us, then checked before a
  // byte is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) Fail("open", path, Why(errno, false));
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    Fail("open", path, "not a regular file");
  }
  // Mapped where the system allows, so a whole-unit file is read with no copy; guarded, so a
  // file cut short by someone else while it is read is reported, not a crash.
  if (info.st_size > 0) {
    const auto length = static_cast<size_t>(info.st_size);
    void* start = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (start != MAP_FAILED) {
      const MappedFile file(start, length);
      if (file.Guarded()) {
        ::close(fd);
        use(file.Text());
        if (file.Cut()) Fail("read", path, "the file was cut short while it was read");
        return;
      }
    }
  }
  // Otherwise read: the size is only a first guess (some files report none), the end of the
  // file is where reading stops. The buffer is not cleared first, reading is a copy.
  size_t capacity = static_cast<size_t>(std::max<off_t>(info.st_size, 0)) + 1;
  std::unique_ptr<char[]> buffer(new char[capacity]);
  size_t done = 0;
  for (;;) {
    if (done == capacity) {
      const size_t grown = std::max<size_t>(capacity * 2, 65536);
      std::unique_ptr<char[]> bigger(new char[grown]);
      std::memcpy(bigger.get(), buffer.get(), done);
      buffer = std::move(bigger);
      capacity = grown;
    }
    const ssize_t n = ::read(fd, buffer.get() + done, capacity - done);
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
  use(std::string_view(buffer.get(), done));
}

std::string ReadRegularFile(const std::string& path) {
  std::string content;
  ReadRegularFile(path, [&content](std::string_view text) { content = text; });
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
