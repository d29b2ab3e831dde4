// Reading from files: what a file holds, and the messages for files that cannot be read.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/foundation/Quote.h"
#include "tests/foundation/plist/TestSupport.h"
#include "tests/support/FifoAtPath.h"

namespace plist::test {
namespace {

// True when part occurs anywhere in s, so only the opening of the content-error message is
// checked, not the whole text.
bool contains(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

// Each fixture is read once through parseFile and once as bytes through parse, and the two values
// must be equal, for both the XML and the binary form.
TEST(ParseFile, ReadsWhatParseReads) {
  for (const char* name : {"nested.xml", "nested.bplist"}) {
    const ReadResult fromFile = parseFile(fixturePath(name));
    // ASSERT ends this test before the dereference below when the read fails, and shows the
    // reader's message.
    ASSERT_TRUE(fromFile.value) << fromFile.error;
    EXPECT_EQ(*fromFile.value, *parse(readFixture(name)).value);
  }
}

TEST(ParseFile, UnreadableFilesNameThePathAndTheReason) {
  const std::string missing = fixturePath("no-such-file.plist");
  const ReadResult r = parseFile(missing);
  EXPECT_FALSE(r.value);
  EXPECT_EQ(r.error, "cannot read " + quote(missing) + ": No such file or directory");

  // fixturePath("") yields the fixture directory with a trailing slash, so parseFile is handed a
  // directory.
  const std::string directory = fixturePath("");
  const ReadResult dir = parseFile(directory);
  EXPECT_FALSE(dir.value);
  EXPECT_EQ(dir.error, quote(directory) + " is a directory");

  // A FIFO with no writer is refused at once, not waited on.
  FifoAtPath fifo(::testing::TempDir() + "parse-file-" + std::to_string(::getpid()) + ".plist");
  const ReadResult pipe = parseFile(fifo.path());
  EXPECT_FALSE(pipe.value);
  EXPECT_EQ(pipe.error, quote(fifo.path()) + " is not a regular file");
  EXPECT_FALSE(fifo.rescued());
}

TEST(ParseFile, SizeLimitIsExactAndCheckedBeforeReading) {
  const std::string path = fixturePath("scalars.bplist");
  const std::size_t size = readFixture("scalars.bplist").size();
  // With maxBytes equal to the file's size the file is read, and one byte less refuses it, so the
  // bound is inclusive.
  EXPECT_TRUE(parseFile(path, {.maxBytes = size}).value);
  const ReadResult over = parseFile(path, {.maxBytes = size - 1});
  EXPECT_FALSE(over.value);
  EXPECT_EQ(over.error, quote(path) + " is " + std::to_string(size) + " bytes, over the limit of " +
                            std::to_string(size - 1));

  // A file one byte over the default limit, all hole: its size alone refuses it.
  const std::string big = ::testing::TempDir() + "parse-file-big-" + std::to_string(::getpid());
  const std::size_t limit = Limits{}.maxBytes;
  { std::ofstream(big, std::ios::binary) << "bplist00"; }
  // Grows the 8-byte file to limit + 1 bytes without writing them; ASSERT ends the test here if
  // the file cannot be grown.
  ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(limit + 1)), 0);
  const ReadResult huge = parseFile(big);
  EXPECT_FALSE(huge.value);
  EXPECT_EQ(huge.error, quote(big) + " is " + std::to_string(limit + 1) +
                            " bytes, over the limit of " + std::to_string(limit));
  std::remove(big.c_str());
}

TEST(ParseFile, ContentErrorsBeginWithThePath) {
  const std::string path = testing::TempDir() + "/parse-file-content-error.plist";
  std::ofstream(path) << "<plist>\n<dict>\n<key>n</key>\n</dict>\n</plist>\n";
  const ReadResult r = parseFile(path);
  // The file is removed before the checks, so it is gone whatever they find.
  std::remove(path.c_str());
  EXPECT_FALSE(r.value);
  EXPECT_TRUE(contains(r.error, quote(path) + ": XML property list, line 4")) << r.error;
}

}  // namespace
}  // namespace plist::test
