#pragma once
#include <string>
#include <string_view>

namespace rizozu::platform {

// Writes the whole content to a temporary file beside `path` and renames it into place, so a
// failure never leaves a new or half-written file. Returns false (target untouched) on failure.
bool WriteFileAtomically(const std::string& path, std::string_view content);

// Reads a whole file; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& content);

// Joins a folder (ending with a separator, or empty) and a relative path that may use '\'.
std::string JoinPath(const std::string& folder, std::string_view relative);

// The path of `name` inside `folder`, matched without regard to case when no exact match exists.
std::string FindFileNoCase(const std::string& folder, const std::string& name);

// The file-name part of a path with either separator.
std::string FileNamePart(std::string_view path);

}  // namespace rizozu::platform
