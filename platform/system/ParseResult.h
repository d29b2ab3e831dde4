#pragma once
// The outcome of reading untrusted input: a value, or a one-line message saying what was wrong.

#include <string>
#include <utility>
#include <variant>

template <class T>
class ParseResult {
 public:
  // Constructs the value in place from args.
  template <class... Args>
  static ParseResult success(Args&&... args) {
    return ParseResult(std::in_place_index<0>, std::forward<Args>(args)...);
  }
  static ParseResult failure(std::string message) {
    return ParseResult(std::in_place_index<1>, Failure{std::move(message)});
  }

  bool ok() const { return storage_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Only on success.
  const T& value() const& { return std::get<0>(storage_); }
  T& value() & { return std::get<0>(storage_); }
  T&& value() && { return std::get<0>(std::move(storage_)); }

  // Empty on success.
  const std::string& error() const {
    static const std::string none;
    return ok() ? none : std::get<1>(storage_).message;
  }

 private:
  struct Failure {
    std::string message;
  };
  template <std::size_t I, class... Args>
  explicit ParseResult(std::in_place_index_t<I> index, Args&&... args)
      : storage_(index, std::forward<Args>(args)...) {}

  std::variant<T, Failure> storage_;
};
