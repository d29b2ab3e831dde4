// Reading from files: what a file holds, and the messages for files that cannot be read.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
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

TEST(ParseFile, UnreadableFilesNameThePathAndTheReason) {
  const std::string missing = fixturePath("no-such-file.plist");
  const ReadResult r = parseFile(missing);
  EXPECT_FALSE(r.value);
  EXPECT_EQ(r.error, "cannot open " + missing + ": No such file or directory");

  const std::string directory = fixturePath("");
  const ReadResult dir = parseFile(directory);
  EXPECT_FALSE(dir.value);
  EXPECT_EQ(dir.error, "cannot read " + directory + ": Is a directory");
}

TEST(ParseFile, SizeLimitIsExact) {
  const std::string path = fixturePath("scalars.bplist");
  const std::size_t size = readFixture("scalars.bplist").size();
  EXPECT_TRUE(parseFile(path, {.maxBytes = size}).value);
  const ReadResult over = parseFile(path, {.maxBytes = size - 1});
  EXPECT_FALSE(over.value);
  EXPECT_EQ(over.error, path + ": over the limit of " + std::to_string(size - 1) + " bytes");
}

TEST(ParseFile, ContentErrorsBeginWithThePath) {
  const std::string path = testing::TempDir() + "/parse-file-content-error.plist";
  std::ofstream(path) << "<plist>\n<dict>\n<key>n</key>\n</dict>\n</plist>\n";
  const ReadResult r = parseFile(path);
  std::remove(path.c_str());
  EXPECT_FALSE(r.value);
  EXPECT_TRUE(contains(r.error, path + ": XML property list, line 4")) << r.error;
}

}  // namespace
}  // namespace plist::test
