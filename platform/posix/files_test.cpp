// The image files on POSIX: the temporary file beside the final name, and the refusal of a
// name that reaches a file the program holds open. Run in a fresh directory.
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/temp_files.h"

namespace morvelan::platform {
namespace {

int remove_entry(const char* path, const struct stat*, int, FTW*) {
  return remove(path);
}

std::vector<std::string> entries(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

std::string read_file(const std::string& path) {
  std::string bytes;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "<none>";
  char buffer[4096];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, got);
  close(fd);
  return bytes;
}

void write_file(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

bool is_temp_name(const std::string& name) {
  const std::string prefix = ".morvelan-" + std::to_string(getpid()) + "-";
  return name.compare(0, prefix.size(), prefix) == 0 && name.size() > 4 &&
         name.compare(name.size() - 4, 4, ".tmp") == 0;
}

Fault put(ImageFile& image, const std::string& bytes) {
  return image.write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

class ImageFileTest : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(previous_, 0);
    const char* base = getenv("TMPDIR");
    root_ =
        std::string(base != nullptr && base[0] == '/' ? base : "/tmp") + "/morvelan-files-XXXXXX";
    ASSERT_NE(mkdtemp(&root_[0]), nullptr);
    ASSERT_EQ(chdir(root_.c_str()), 0);
    ASSERT_EQ(mkdir("sub", 0755), 0);
  }

  void TearDown() override {
    EXPECT_EQ(fchdir(previous_), 0);
    close(previous_);
    nftw(root_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
  }

  int previous_ = -1;
  std::string root_;
};

TEST_F(ImageFileTest, TemporaryFileBesideTheFinalNameUntilCommit) {
  write_file("sub/P.k7", "old image");
  {
    ImageFile image;
    ASSERT_EQ(image.create("sub/P.k7"), Fault::none);
    ASSERT_EQ(put(image, "new image"), Fault::none);
    const std::vector<std::string> during = entries("sub");
    ASSERT_EQ(during.size(), 2u);
    EXPECT_TRUE(is_temp_name(during[0])) << during[0];
    EXPECT_EQ(during[1], "P.k7");
    EXPECT_EQ(read_file("sub/P.k7"), "old image");
    EXPECT_EQ(entries("."), std::vector<std::string>{"sub"});
    ASSERT_EQ(image.commit(), Fault::none);
  }
  EXPECT_EQ(entries("sub"), std::vector<std::string>{"P.k7"});
  EXPECT_EQ(read_file("sub/P.k7"), "new image");

  // Not committed: the temporary file goes, the image stays as it was.
  {
    ImageFile image;
    ASSERT_EQ(image.create("sub/P.k7"), Fault::none);
    ASSERT_EQ(put(image, "abandoned"), Fault::none);
  }
  EXPECT_EQ(entries("sub"), std::vector<std::string>{"P.k7"});
  EXPECT_EQ(read_file("sub/P.k7"), "new image");
}

TEST_F(ImageFileTest, InterruptionRemovesEveryLiveTemporaryFile) {
  ImageFile first;
  ImageFile second;
  ASSERT_EQ(first.create("A.k7"), Fault::none);
  ASSERT_EQ(second.create("sub/B.k7"), Fault::none);
  EXPECT_EQ(entries(".").size(), 2u);
  EXPECT_EQ(entries("sub").size(), 1u);
  temp_files::remove_all_live();
  EXPECT_EQ(entries("."), std::vector<std::string>{"sub"});
  EXPECT_TRUE(entries("sub").empty());
}

TEST_F(ImageFileTest, RefusesEveryNameOfAFileHeldOpen) {
  write_file("prog.bas", "10 A\r\n");
  ASSERT_EQ(link("prog.bas", "sub/hard.k7"), 0);
  ASSERT_EQ(symlink("../prog.bas", "sub/soft.k7"), 0);
  const std::string names[] = {
      "prog.bas",          "PROG.BAS",    "./prog.bas",  "sub/../prog.bas",
      root_ + "/prog.bas", "sub/hard.k7", "sub/soft.k7",
  };
  InputFile input;
  ASSERT_EQ(input.open_for_byte_access("prog.bas"), Fault::none);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ImageFile image;
    EXPECT_EQ(image.create(name), Fault::file_already_open);
  }
  EXPECT_EQ(read_file("prog.bas"), "10 A\r\n");

  // Once it is closed, the names are free again.
  input.close();
  ImageFile image;
  EXPECT_EQ(image.create("sub/hard.k7"), Fault::none);
}

}  // namespace
}  // namespace morvelan::platform
