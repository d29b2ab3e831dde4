#pragma once
// UTF-16 big-endian to UTF-8, as stored in binary property lists.

#include <cstddef>
#include <cstdint>
#include <string>

namespace plist {

// Appends the UTF-8 form of `units` big-endian code units at `bytes` to out. On an unpaired
// surrogate answers false and sets badUnit to its index; out then holds a partial conversion.
bool appendUtf8FromUtf16BE(const std::uint8_t* bytes, std::size_t units, std::string& out,
                           std::size_t& badUnit);

}  // namespace plist
