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
  // The port as written; none when the authority has none ("h/" and "h:/" alike).
  std::optional<std::string> port() const { return port_; }
  // The user-info as written, without the "@"; none when the authority has none.
  std::optional<std::string> userInfo() const { return userInfo_; }
  // The path as written; may be empty ("qiro://open").
  std::string path() const { return path_; }
  // Without the "?"; none when there is no "?", empty for a bare "?".
  std::optional<std::string> query() const { return query_; }
  // The value of the first query parameter called name, as written ("" for a bare "name" or
  // "name="); none when the query has no such parameter.
  std::optional<std::string> queryParameter(std::string_view name) const;
  // The same when the query has the parameter exactly once; none when it has it never or more
  // than once.
  std::optional<std::string> onlyQueryParameter(std::string_view name) const;
  // Without the "#"; none when there is no "#".
  std::optional<std::string> fragment() const { return fragment_; }

  bool isFileURL() const { return scheme_ == "file"; }
  // The percent-decoded absolute path of a file URL on this machine (no host or "localhost");
  // none for other URLs and for paths that decode to something no file system path can hold.
  std::optional<std::string> fileSystemPath() const;

  bool operator==(const NSURL& other) const { return text_ == other.text_; }

  // The URL as the host prints it: what may carry a password, a code or a token replaced by "…":
  // the user-info, each query value and each query item without a name ("?…"), and the fragment
  // ("qiro://…@x/y?state=…&code=…#…"). The names of query items and the rest are kept.
  std::string redactedString() const;
  // The same for any text given as a URL, valid or not; quote the result, as invalid text may hold
  // anything.
  static std::string redactedText(std::string_view text);

 private:
  NSURL() = default;

  std::string text_;
  std::string scheme_;
  std::optional<std::string> host_;
  std::optional<std::string> port_;
  std::optional<std::string> userInfo_;
  std::string path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};
