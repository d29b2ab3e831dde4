#pragma once
// Lines of a run's output or trace, with the questions the tests ask of them.

#include <string>
#include <vector>

class Lines : public std::vector<std::string> {
 public:
  using std::vector<std::string>::vector;

  // The lines of text; a last line without a newline counts too.
  static Lines split(const std::string& text);

  // How many lines contain text.
  long countOf(const std::string& text) const;
  // The index of the first line at or after from that contains text; -1 when none does.
  long indexOf(const std::string& text, long from = 0) const;
  // The lines that begin with prefix, without it.
  Lines startingWith(const std::string& prefix) const;
};
