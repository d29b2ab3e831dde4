/*
 * Answers the questions tests ask of captured output: split breaks text at newlines, and the other
 * methods scan those lines for substrings or prefixes.
 */
#include "tests/support/Lines.h"

#include <algorithm>
#include <sstream>

Lines Lines::split(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

long Lines::countOf(const std::string& text) const {
  return std::count_if(begin(), end(), [&](const std::string& line) {
    return line.find(text) != std::string::npos;
  });
}

// A negative from starts the scan at 0, and a from at or past size() finds nothing and gives -1.
long Lines::indexOf(const std::string& text, long from) const {
  for (long i = std::max(from, 0L); i < static_cast<long>(size()); ++i)
    if ((*this)[i].find(text) != std::string::npos) return i;
  return -1;
}

Lines Lines::startingWith(const std::string& prefix) const {
  Lines found;
  for (const auto& line : *this)
    if (line.rfind(prefix, 0) == 0) found.push_back(line.substr(prefix.size()));
  return found;
}
