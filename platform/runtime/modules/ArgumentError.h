#pragma once
// A script argument a module method cannot take; what() names the module, the method and the
// parameter. The runtime raises it in the calling script as a TypeError.

#include <stdexcept>

class ArgumentError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};
