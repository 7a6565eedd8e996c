#pragma once
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace rizozu::platform {

// A file that cannot be read or written. The message names the file and says why, e.g.
// "Cannot write the file out.hex: disk full".
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The whole content of a regular file. Anything else (a folder, a FIFO, a device) is refused
// without waiting on it. Reading never crashes: a file that someone cuts short while it is read
// raises "Cannot read the file ...: the file was cut short while it was read". Raises FileError
// ("Cannot open the file ...: not a regular file", "...: no such file or folder", "...: no
// permission").
std::string ReadRegularFile(const std::string& path);
// As above, handing the content to `use` in place instead of copying it into a string.
void ReadRegularFile(const std::string& path,
                     const std::function<void(std::string_view content)>& use);

// Replaces the file at `path` with `content` all at once: written to a temporary file beside it,
// synced, renamed into place, and the folder synced. A symbolic link is written through to its
// target; a path holding anything but a regular file is refused. An existing file keeps its
// permissions, a new one gets rw-r--r--. Raises FileError saying why ("no permission", "disk
// full", "no such folder", "not a regular file"); the earlier file is then untouched and no
// temporary file is left.
void ReplaceFile(const std::string& path, std::string_view content);

// As ReplaceFile, false instead of raising.
bool WriteFileAtomically(const std::string& path, std::string_view content);

// As ReadRegularFile, false instead of raising.
bool ReadWholeFile(const std::string& path, std::string& content);

// A temporary file written beside its final place. Until it is renamed into place or destroyed
// (which removes it), an interrupting signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT) removes it
// before the process ends as that signal would have ended it.
class TemporaryFile {
 public:
  // Creates "<beside>.tmp-XXXXXX" with no access for others yet. Raises FileError naming
  // `beside`.
  explicit TemporaryFile(const std::string& beside);
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const std::string& Path() const { return path_; }
  // Writes, gives the file `mode` and syncs it. Raises FileError naming `beside`.
  void Write(std::string_view content, unsigned mode);
  // Closes the file and renames it to `target`. Raises FileError naming `beside`.
  void RenameTo(const std::string& target);

 private:
  std::string beside_;
  std::string path_;
  int fd_ = -1;
  int slot_ = -1;
};

// Joins a folder (ending with a separator, or empty) and a relative path that may use '\'.
std::string JoinPath(const std::string& folder, std::string_view relative);

// The path of `name` inside `folder`, matched without regard to case when no exact match exists.
std::string FindFileNoCase(const std::string& folder, const std::string& name);

// The file-name part of a path with either separator.
std::string FileNamePart(std::string_view path);

}  // namespace rizozu::platform
