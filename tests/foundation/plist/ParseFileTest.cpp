// Reading from files: what a file holds, and the messages for files that cannot be read.

#include <gtest/gtest.h>

#include <string>

#include "tests/foundation/plist/TestSupport.h"

namespace plist::test {
namespace {

bool contains(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

TEST(ParseFile, ReadsWhatParseReads) {
  for (const char* name : {"nested.xml", "nested.bplist"}) {
    const ReadResult fromFile = parseFile(fixturePath(name));
    ASSERT_TRUE(fromFile.value) << fromFile.error;
    EXPECT_EQ(*fromFile.value, *parse(readFixture(name)).value);
  }
}

TEST(ParseFile, UnreadableFilesGiveTheReason) {
  const std::string missing = fixturePath("no-such-file.plist");
  const ReadResult r = parseFile(missing);
  EXPECT_FALSE(r.value);
  EXPECT_EQ(r.error, "cannot open: No such file or directory");

  const std::string directory = fixturePath("");
  const ReadResult dir = parseFile(directory);
  EXPECT_FALSE(dir.value);
  EXPECT_EQ(dir.error, "cannot read: Is a directory");
}

TEST(ParseFile, SizeLimitIsExact) {
  const std::string path = fixturePath("scalars.bplist");
  const std::size_t size = readFixture("scalars.bplist").size();
  EXPECT_TRUE(parseFile(path, {.maxBytes = size}).value);
  const ReadResult over = parseFile(path, {.maxBytes = size - 1});
  EXPECT_FALSE(over.value);
  EXPECT_EQ(over.error, "over the limit of " + std::to_string(size - 1) + " bytes");
}

// The caller names the path, once.
TEST(ParseFile, ContentErrorsLeaveThePathToTheCaller) {
  const std::string path = fixturePath("big_unsigned.xml");
  const ReadResult r = parseFile(path);
  EXPECT_FALSE(r.value);
  EXPECT_TRUE(r.error.starts_with("XML property list, line 6")) << r.error;
  EXPECT_FALSE(contains(r.error, "big_unsigned")) << r.error;
}

}  // namespace
}  // namespace plist::test
