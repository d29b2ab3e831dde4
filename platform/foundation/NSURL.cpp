/*
 * Parses text with uriparser into components copied from the written text, and builds file URLs by
 * percent-encoding each path segment and parsing the result. fileSystemPath undoes that encoding
 * for local file URLs. The query helpers split the raw query on "&" and "=" without decoding it.
 * redactedText works on the text alone, without the parser, to mask user-info, query values and
 * fragments.
 */
#include "platform/foundation/NSURL.h"

#include <uriparser/Uri.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <vector>

namespace {

// A null end marks an absent component, which callers keep as none; a present but empty range
// gives "", as for the query of "x:a?".
std::optional<std::string> rangeText(const UriTextRangeA& range) {
  if (range.first == nullptr || range.afterLast == nullptr) return std::nullopt;
  return std::string(range.first, range.afterLast);
}

std::string lowercased(std::string s) {
  // The cast to unsigned char keeps tolower defined for bytes above 0x7F.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Percent-encodes one path segment: everything but the unreserved characters.
std::string escapeSegment(std::string_view segment) {
  if (segment.empty()) return {};
  // Each byte becomes at most three ("%XX"), plus one for the terminator that uriEscapeExA writes
  // and whose position it returns; with both flags false, "a b" gives "a%20b" and line breaks are
  // encoded as is.
  std::vector<char> out(segment.size() * 3 + 1);
  const char* end = uriEscapeExA(segment.data(), segment.data() + segment.size(), out.data(),
                                 URI_FALSE, URI_FALSE);
  return std::string(static_cast<const char*>(out.data()), end);
}

}  // namespace

std::optional<NSURL> NSURL::URLWithString(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const char* first = text.data();
  const char* afterLast = first + text.size();
  UriUriA uri;
  const char* errorPos = nullptr;
  if (uriParseSingleUriExA(&uri, first, afterLast, &errorPos) != URI_SUCCESS) return std::nullopt;

  NSURL url;
  url.text_ = std::string(text);
  url.scheme_ = lowercased(rangeText(uri.scheme).value_or(""));
  if (auto host = rangeText(uri.hostText); host && !host->empty()) url.host_ = std::move(host);
  if (auto port = rangeText(uri.portText); port && !port->empty()) url.port_ = std::move(port);
  url.userInfo_ = rangeText(uri.userInfo);
  url.query_ = rangeText(uri.query);
  url.fragment_ = rangeText(uri.fragment);

  // The text is a valid reference, so its path runs from the end of the scheme and authority to
  // the first "?" or "#" (RFC 3986, appendix B); uriparser keeps no range for the whole path.
  std::string_view rest = text;
  if (uri.scheme.first != nullptr) rest.remove_prefix(uri.scheme.afterLast - first + 1);
  if (rest.starts_with("//"))
    rest.remove_prefix(std::min(rest.find_first_of("/?#", 2), rest.size()));
  url.path_ = std::string(rest.substr(0, rest.find_first_of("?#")));

  // Every component was copied into strings first, because uriparser's ranges point into text and
  // its own allocations are released here.
  uriFreeUriMembersA(&uri);
  return url;
}

NSURL NSURL::fileURLWithPath(std::string_view absolutePath) {
  std::string path;
  // A relative path is put after the working directory and a slash; if current_path fails it is
  // put after "/" alone.
  if (!absolutePath.starts_with('/')) {
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (!ec) path = cwd.string();
    if (!path.ends_with('/')) path.push_back('/');
  }
  path.append(absolutePath);
  std::string text = "file://";
  std::string_view rest(path);
  while (!rest.empty()) {
    rest.remove_prefix(1);  // the '/'
    const std::size_t end = std::min(rest.find('/'), rest.size());
    text += '/';
    text += escapeSegment(rest.substr(0, end));
    rest.remove_prefix(end);
  }
  // Only unreserved characters, escapes and slashes after "file://": always a valid URL.
  return *URLWithString(text);
}

std::optional<std::string> NSURL::fileSystemPath() const {
  if (!isFileURL() || !path_.starts_with('/')) return std::nullopt;
  if (host_ && lowercased(*host_) != "localhost") return std::nullopt;
  std::vector<char> buffer(path_.begin(), path_.end());
  buffer.push_back('\0');
  // Plus signs stay as they are and decoded line breaks are not touched; the returned end marks
  // the decoded length.
  const char* end = uriUnescapeInPlaceExA(buffer.data(), URI_FALSE, URI_BR_DONT_TOUCH);
  std::string decoded(static_cast<const char*>(buffer.data()), end);
  // "%00" decodes to a NUL byte, which no file system path can hold, so such a URL gives none.
  if (decoded.find('\0') != std::string::npos) return std::nullopt;
  return decoded;
}

std::optional<std::string> NSURL::queryParameter(std::string_view name) const {
  if (!query_) return std::nullopt;
  std::string_view rest = *query_;
  while (true) {
    // Names are compared as written, without decoding. For "a=1&b&c=", "b" and "c" both give ""
    // and "a" gives "1".
    std::string_view pair = rest.substr(0, rest.find('&'));
    auto eq = pair.find('=');
    if (pair.substr(0, eq) == name)
      return std::string(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
    // The pair filled all of rest, so no "&" remained and the last item has been checked.
    if (pair.size() == rest.size()) return std::nullopt;
    rest.remove_prefix(pair.size() + 1);
  }
}

std::optional<std::string> NSURL::onlyQueryParameter(std::string_view name) const {
  auto first = queryParameter(name);
  if (!first) return std::nullopt;
  std::size_t count = 0;
  std::string_view rest = *query_;
  while (true) {
    std::string_view pair = rest.substr(0, rest.find('&'));
    // Counts each item with the name and stops at the second, so "a=1&a=2" gives none even though
    // queryParameter gives "1".
    if (pair.substr(0, pair.find('=')) == name && ++count > 1) return std::nullopt;
    if (pair.size() == rest.size()) return first;
    rest.remove_prefix(pair.size() + 1);
  }
}

std::string NSURL::redactedString() const {
  return redactedText(text_);
}

// Read from the text alone, by RFC 3986's split (appendix B), so that it holds for text that is
// not a valid URL too.
std::string NSURL::redactedText(std::string_view text) {
  static constexpr std::string_view kHidden = "\u2026";
  // The fragment is split off first and then the query, as in RFC 3986's split, so a "?" after "#"
  // belongs to the fragment.
  const std::size_t hash = text.find('#');
  const std::string_view fragment =
      hash == text.npos ? text.substr(text.size()) : text.substr(hash);
  text = text.substr(0, hash);
  const std::size_t question = text.find('?');
  const std::string_view query =
      question == text.npos ? text.substr(text.size()) : text.substr(question);
  text = text.substr(0, question);

  std::string out;
  // The authority follows "//" at the start or after the scheme; its user-info ends at its last
  // "@".
  std::size_t authority = std::string_view::npos;
  const std::size_t colon = text.find(':');
  const std::size_t slash = text.find('/');
  if (text.starts_with("//"))
    authority = 2;
  else if (colon != text.npos && colon < slash && text.substr(colon + 1).starts_with("//"))
    authority = colon + 3;
  if (authority != text.npos) {
    const std::size_t end = std::min(text.find('/', authority), text.size());
    const std::size_t at = text.substr(0, end).rfind('@');
    // An "@" found before the authority, as in a scheme, does not count.
    if (at != text.npos && at >= authority) {
      out.append(text.substr(0, authority));
      out.append(kHidden);
      text.remove_prefix(at);
    }
  }
  out.append(text);

  if (!query.empty()) {
    out += '?';
    std::string_view items = query.substr(1);
    // Each value becomes "…" and each item without "=" becomes "…" unless empty;
    // "?state=x&code=1&flag&" gives "?state=…&code=…&…&", and a bare "?" stays "?".
    while (true) {
      const std::size_t amp = items.find('&');
      const std::string_view item = items.substr(0, amp);
      const std::size_t eq = item.find('=');
      if (eq != item.npos) {
        out.append(item.substr(0, eq + 1));
        out.append(kHidden);
      } else if (!item.empty()) {
        out.append(kHidden);
      }
      if (amp == items.npos) break;
      out += '&';
      items.remove_prefix(amp + 1);
    }
  }
  // The fragment keeps its "#", so it is non-empty whenever one was present; a lone "#" still
  // becomes "#…".
  if (!fragment.empty()) {
    out += '#';
    out.append(kHidden);
  }
  return out;
}
