#pragma once
// The least a fresh query of a property list needs: one open, fstat, read and close of the file,
// then finding one top-level key of a binary list in its bytes, every offset it uses checked.

#include <optional>
#include <string>
#include <string_view>

namespace bare {

// The whole file; none when it cannot be opened or read.
std::optional<std::string> readFile(const char* path);

// The ASCII string stored under key in the top-level dictionary of a binary list; none when the
// bytes are no binary list or hold no such entry.
std::optional<std::string_view> findAsciiString(std::string_view list, std::string_view key);

}  // namespace bare
