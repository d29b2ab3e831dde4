#pragma once
// An immutable URL: an RFC 3986 URI reference, validated by uriparser and kept exactly as given.
// Components are read from the text as written (no normalisation, no percent-decoding) except
// scheme(), which is lower-cased, and fileSystemPath(), which is decoded.

#include <optional>
#include <string>
#include <string_view>

class NSURL {
 public:
  // None for empty text or text that is not a valid URI reference.
  static std::optional<NSURL> URLWithString(std::string_view text);
  // A file URL for a path; characters outside the unreserved set are percent-encoded. A relative
  // path is taken against the current working directory.
  static NSURL fileURLWithPath(std::string_view absolutePath);

  const std::string& absoluteString() const { return text_; }
  // Lower-cased; empty for a relative reference.
  std::string scheme() const { return scheme_; }
  bool hasScheme() const { return !scheme_.empty(); }
  // None when there is no authority or its host is empty ("file:///tmp").
  std::optional<std::string> host() const { return host_; }
  // The path as written; may be empty ("qiro://open").
  std::string path() const { return path_; }
  // Without the "?"; none when there is no "?", empty for a bare "?".
  std::optional<std::string> query() const { return query_; }
  // The value of the first query parameter called name, as written ("" for a bare "name" or
  // "name="); none when the query has no such parameter.
  std::optional<std::string> queryParameter(std::string_view name) const;
  // Without the "#"; none when there is no "#".
  std::optional<std::string> fragment() const { return fragment_; }

  bool isFileURL() const { return scheme_ == "file"; }
  // The percent-decoded absolute path of a file URL on this machine (no host or "localhost");
  // none for other URLs and for paths that decode to something no file system path can hold.
  std::optional<std::string> fileSystemPath() const;

  bool operator==(const NSURL& other) const { return text_ == other.text_; }

  // The URL for the trace: the query's values and the fragment, which may carry codes and tokens,
  // replaced by "…" ("qiro://x/y?state=…&code=…").
  std::string redactedString() const;

 private:
  NSURL() = default;

  std::string text_;
  std::string scheme_;
  std::optional<std::string> host_;
  std::string path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};
