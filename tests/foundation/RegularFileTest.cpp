// Reading a file whole: what is read, and what is refused without blocking or reading.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "platform/foundation/RegularFile.h"
#include "tests/support/FifoAtPath.h"

namespace {

// Each test gets a fresh directory under the gtest temporary directory, named with the process id,
// and TearDown removes it along with everything written into it.
class RegularFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("qiro-regular-file-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Writes in binary mode so embedded NUL bytes survive, and answers the full path; the temporary
  // ofstream is closed and flushed before the path is returned, so the file is complete when a
  // test reads it.
  std::string write(const std::string& name, const std::string& contents) const {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << contents;
    return path;
  }

  std::filesystem::path dir_;
};

TEST_F(RegularFileTest, ReadsARegularFileWholeUpToTheBound) {
  const std::string text("one\0two\n", 8);
  const std::string target = write("file", text);
  const std::string link = (dir_ / "link").string();
  std::filesystem::create_symlink(target, link);
  // The same file is read directly and through a symbolic link, so links are followed; the bound
  // equals the size exactly, so a file of exactly the bound is accepted.
  for (const std::string& path : {target, link}) {
    SCOPED_TRACE(path);
    const RegularFile file = RegularFile::read(path, text.size());
    ASSERT_TRUE(file) << file.failure(path);
    EXPECT_EQ(file.bytes, text);
    EXPECT_EQ(file.size, text.size());
    EXPECT_EQ(file.failure(path), "");
  }
  // An empty file read with a bound of zero still succeeds, with empty bytes.
  const RegularFile empty = RegularFile::read(write("empty", ""), 0);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty.bytes, "");
}

TEST_F(RegularFileTest, RefusesWhatIsNotARegularFileWithinTheBound) {
  struct Case {
    const char* name;
    std::function<std::string()> make;  // the path to read
    RegularFile::Outcome outcome;
    const char* message;  // after the path
  };
  const std::string sparse = write("sparse", "x");
  // Truncating a one-byte file up to 100 MiB, which is 104857600 bytes, makes a file whose
  // reported size is large without writing that data, so the size check is exercised without a
  // huge write.
  ASSERT_EQ(::truncate(sparse.c_str(), 100 << 20), 0);
  const Case cases[] = {
      {"missing", [&] { return (dir_ / "none").string(); }, RegularFile::Outcome::CannotOpen,
       ": No such file or directory"},
      {"under a file", [&] { return write("plain", "x") + "/inner"; },
       RegularFile::Outcome::CannotOpen, ": Not a directory"},
      {"directory", [&] { return dir_.string(); }, RegularFile::Outcome::IsDirectory,
       " is a directory"},
      {"device", [] { return std::string("/dev/zero"); }, RegularFile::Outcome::NotRegular,
       " is not a regular file"},
      {"over the bound by a byte", [&] { return write("five", "12345"); },
       RegularFile::Outcome::TooLarge, " is 5 bytes, over the limit of 4"},
      {"100 MB", [&] { return sparse; }, RegularFile::Outcome::TooLarge,
       " is 104857600 bytes, over the limit of 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.make();
    // Every case uses a bound of 4, so "five" at 5 bytes is over by one.
    const RegularFile file = RegularFile::read(path, 4);
    EXPECT_FALSE(file);
    EXPECT_EQ(file.outcome, c.outcome);
    EXPECT_TRUE(file.bytes.empty());
    // Only CannotOpen messages carry the "cannot read " prefix; the others start with the path
    // itself, as in "<dir> is a directory".
    const std::string expected =
        (c.outcome == RegularFile::Outcome::CannotOpen ? "cannot read " : "") + path + c.message;
    EXPECT_EQ(file.failure(path), expected);
    // missing() holds for every CannotOpen case, including "Not a directory", not only for a path
    // that does not exist.
    EXPECT_EQ(file.missing(), c.outcome == RegularFile::Outcome::CannotOpen);
  }
}

TEST_F(RegularFileTest, AFifoIsRefusedWithoutWaitingForAWriter) {
  FifoAtPath fifo((dir_ / "fifo").string());
  // The read must classify the fifo as NotRegular, and rescued() must stay false, so the read
  // returned without a writer ever opening the fifo.
  const RegularFile file = RegularFile::read(fifo.path(), 1 << 20);
  EXPECT_EQ(file.outcome, RegularFile::Outcome::NotRegular);
  EXPECT_FALSE(fifo.rescued());
}

}  // namespace
