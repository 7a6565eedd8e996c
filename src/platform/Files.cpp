#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace rizozu::platform {

bool WriteFileAtomically(const std::string& path, std::string_view content) {
  std::string temp = path + ".tmp-XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  const char* p = content.data();
  size_t left = content.size();
  bool ok = true;
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // mkstemp makes the file private; a saved file gets the usual permissions.
  if (ok) ok = fchmod(fd, 0644) == 0;
  if (ok) ok = fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (ok) ok = std::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(temp.c_str());
  return ok;
}

bool ReadWholeFile(const std::string& path, std::string& content) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  if (size < 0) return false;
  content.resize(static_cast<size_t>(size));
  in.seekg(0);
  in.read(content.data(), size);
  return static_cast<bool>(in) || in.eof();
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
