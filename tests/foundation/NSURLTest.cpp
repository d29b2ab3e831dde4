#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/foundation/NSURL.h"

namespace {

struct Components {
  std::string text;
  std::string scheme;
  std::optional<std::string> host;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

TEST(NSURL, ValidReferencesKeepTheirTextAndSplitIntoComponents) {
  const Components cases[] = {
      {"qiro://open/item?id=3&x=y#top", "qiro", "open", "/item", "id=3&x=y", "top"},
      {"HTTPS://Example.COM:8443/a%20b", "https", "Example.COM", "/a%20b", {}, {}},
      {"http://user:pw@h.example/p", "http", "h.example", "/p", {}, {}},
      {"http://[::1]:80/v6", "http", "::1", "/v6", {}, {}},
      {"qiro://open", "qiro", "open", "", {}, {}},
      {"http://h/?", "http", "h", "/", "", {}},
      {"http://h/#", "http", "h", "/", {}, ""},
      {"mailto:someone@example.com", "mailto", {}, "someone@example.com", {}, {}},
      {"urn:isbn:0451450523", "urn", {}, "isbn:0451450523", {}, {}},
      {"file:///tmp/x", "file", {}, "/tmp/x", {}, {}},
      {"qiro:", "qiro", {}, "", {}, {}},
      {"//cdn.example.com/lib.js", "", "cdn.example.com", "/lib.js", {}, {}},
      {"relative/path?x=/y", "", {}, "relative/path", "x=/y", {}},
      {"/absolute//double", "", {}, "/absolute//double", {}, {}},
      {"?only", "", {}, "", "only", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto url = NSURL::URLWithString(c.text);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->absoluteString(), c.text);
    EXPECT_EQ(url->scheme(), c.scheme);
    EXPECT_EQ(url->hasScheme(), !c.scheme.empty());
    EXPECT_EQ(url->host(), c.host);
    EXPECT_EQ(url->path(), c.path);
    EXPECT_EQ(url->query(), c.query);
    EXPECT_EQ(url->fragment(), c.fragment);
  }
}

TEST(NSURL, RejectsTextThatIsNotAUriReference) {
  const std::string cases[] = {
      "",
      "a b",
      "http://exa mple.com/",
      "http://h/%zz",
      "http://h/%4",
      "http://h/\xc3\xa9",  // raw non-ASCII must be percent-encoded
      ":",
      "1a:b",  // a colon in the first segment of a relative path
      "http://[::1/",
      "http://h/p#a#b",
      "http://h/\n",
      "\t",
      std::string("qiro://x\0y", 10),
      "qiro://x<y>",
  };
  for (const auto& text : cases) {
    EXPECT_FALSE(NSURL::URLWithString(text).has_value()) << "accepted: " << text;
  }
}

TEST(NSURL, SchemeIsLowerCasedButTheTextIsNot) {
  auto url = NSURL::URLWithString("FiLe:///Tmp/X");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), "file");
  EXPECT_TRUE(url->isFileURL());
  EXPECT_EQ(url->absoluteString(), "FiLe:///Tmp/X");
  EXPECT_EQ(url->fileSystemPath(), "/Tmp/X");
}

TEST(NSURL, EqualityIsOnTheTextAsGiven) {
  EXPECT_EQ(NSURL::URLWithString("qiro://a/b"), NSURL::URLWithString("qiro://a/b"));
  EXPECT_NE(NSURL::URLWithString("qiro://a/b"), NSURL::URLWithString("QIRO://a/b"));
  EXPECT_NE(NSURL::URLWithString("qiro://a/%62"), NSURL::URLWithString("qiro://a/b"));
}

TEST(NSURL, FileURLsRoundTripPathsThatNeedEncoding) {
  const std::string paths[] = {
      "/",
      "/tmp/a b/c.txt",
      "/tmp/\xc3\xbcn\xc3\xaf/\xe6\x97\xa5\xe6\x9c\xac.txt",
      "/tmp/100%/a?b#c;d=e&f+g",
      "/tmp/dir/",
      "/tmp//double",
  };
  for (const auto& path : paths) {
    SCOPED_TRACE(path);
    const NSURL url = NSURL::fileURLWithPath(path);
    EXPECT_TRUE(url.isFileURL());
    EXPECT_FALSE(url.host());
    EXPECT_EQ(url.absoluteString().rfind("file:///", 0), 0u) << url.absoluteString();
    for (unsigned char c : url.absoluteString()) {
      EXPECT_TRUE(c > 0x20 && c < 0x7f && c != '?' && c != '#') << url.absoluteString();
    }
    EXPECT_EQ(url.fileSystemPath(), path);
    auto reparsed = NSURL::URLWithString(url.absoluteString());
    ASSERT_TRUE(reparsed);
    EXPECT_EQ(*reparsed, url);
    EXPECT_EQ(reparsed->fileSystemPath(), path);
  }
  EXPECT_EQ(NSURL::fileURLWithPath("/tmp/a b").absoluteString(), "file:///tmp/a%20b");
}

TEST(NSURL, RelativeFilePathsAreTakenAgainstTheWorkingDirectory) {
  const std::string cwd = std::filesystem::current_path().string();
  EXPECT_EQ(NSURL::fileURLWithPath("some file").fileSystemPath(),
            (cwd.ends_with('/') ? cwd : cwd + "/") + "some file");
}

TEST(NSURL, FileSystemPathOnlyForLocalAbsoluteFileURLs) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"file://localhost/tmp/x%20y", "/tmp/x y"},
      {"file:/tmp/x", "/tmp/x"},
      {"file:///tmp/x?q", "/tmp/x"},
      {"file://otherhost/tmp/x", std::nullopt},
      {"file:relative/x", std::nullopt},
      {"file:", std::nullopt},
      {"file:///tmp/a%00b", std::nullopt},  // no path holds a NUL
      {"http://h/tmp/x", std::nullopt},
      {"/tmp/x", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    auto url = NSURL::URLWithString(text);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->fileSystemPath(), expected);
  }
}

}  // namespace

TEST(NSURL, AuthorityHasItsPortAndUserInfoAsWritten) {
  struct Case {
    const char* text;
    std::optional<std::string> port, userInfo;
  } cases[] = {
      {"http://127.0.0.1:8080/cb", "8080", {}},
      {"http://127.0.0.1/cb", {}, {}},
      {"http://127.0.0.1:/cb", {}, {}},
      {"http://evil@127.0.0.1:8080/cb", "8080", "evil"},
      {"https://u:pw@h/", {}, "u:pw"},
      {"http://@h/", {}, ""},
      {"qiro:/path", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto url = NSURL::URLWithString(c.text);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->port(), c.port);
    EXPECT_EQ(url->userInfo(), c.userInfo);
  }
}

TEST(NSURLRedacted, HidesUserInfoQueryValuesBareItemsAndTheFragment) {
  struct Case {
    const char* text;
    const char* redacted;
  } cases[] = {
      {"qiro://open/item/7", "qiro://open/item/7"},
      {"com.example.apps.1:/oauth2redirect?state=s1&code=secret",
       "com.example.apps.1:/oauth2redirect?state=\u2026&code=\u2026"},
      {"https://example.com/a?flag&x=1#token", "https://example.com/a?\u2026&x=\u2026#\u2026"},
      {"qiro://cb?BARETOKEN", "qiro://cb?\u2026"},
      {"qiro://x?", "qiro://x?"},
      {"qiro://x?a=1&&=2", "qiro://x?a=\u2026&&=\u2026"},
      {"qiro://user:PASSWORD@host/p", "qiro://\u2026@host/p"},
      {"https://u:pw@example.com:8443/a?b=c", "https://\u2026@example.com:8443/a?b=\u2026"},
      {"//u:pw@cdn.example.com/x", "//\u2026@cdn.example.com/x"},
      // An "@" outside the authority is no user-info.
      {"mailto:someone@example.com", "mailto:someone@example.com"},
      {"https://example.com/p@q", "https://example.com/p@q"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(NSURL::URLWithString(c.text)) << c.text;
    EXPECT_EQ(NSURL::URLWithString(c.text)->redactedString(), c.redacted) << c.text;
    EXPECT_EQ(NSURL::redactedText(c.text), c.redacted) << c.text;
  }
}

TEST(NSURLRedacted, TextThatIsNotAURLIsRedactedTheSameWay) {
  struct Case {
    const char* text;
    const char* redacted;
  } cases[] = {
      {"qiro://h/%zz?code=AUTHCODE", "qiro://h/%zz?code=\u2026"},
      {"http://u:pw@exa mple.com/#frag", "http://\u2026@exa mple.com/#\u2026"},
      {"qiro://h/%zz?BARE#x#y", "qiro://h/%zz?\u2026#\u2026"},
      {"https://a@b@example.com/", "https://\u2026@example.com/"},
      {"no url at all", "no url at all"},
      {"", ""},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(NSURL::URLWithString(c.text)) << c.text;
    EXPECT_EQ(NSURL::redactedText(c.text), c.redacted) << c.text;
  }
}

TEST(NSURL, QueryParameterIsTheFirstOfThatNameAsWritten) {
  struct Case {
    const char* text;
    std::optional<std::string> state;
  } cases[] = {
      {"qiro://x?state=s1&code=c", "s1"},
      {"qiro://x?code=c&state=s%201&state=second", "s%201"},
      {"qiro://x?state=", ""},
      {"qiro://x?state&code=c", ""},
      {"qiro://x?states=s1&xstate=s2&code=state", std::nullopt},
      {"qiro://x?", std::nullopt},
      {"qiro://x", std::nullopt},
      {"qiro://x#state=s1", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NSURL::URLWithString(c.text)->queryParameter("state"), c.state) << c.text;

  // Once only: a second one, even equal, leaves it unknown which counts.
  const std::pair<const char*, std::optional<std::string>> once[] = {
      {"qiro://x?code=c&state=s1", "s1"},
      {"qiro://x?state=s1&state=evil", std::nullopt},
      {"qiro://x?state=evil&state=s1", std::nullopt},
      {"qiro://x?state=s1&state=s1", std::nullopt},
      {"qiro://x?state&state=s1", std::nullopt},
      {"qiro://x?states=a&state=s1", "s1"},
      {"qiro://x", std::nullopt},
  };
  for (const auto& [text, state] : once)
    EXPECT_EQ(NSURL::URLWithString(text)->onlyQueryParameter("state"), state) << text;
}
