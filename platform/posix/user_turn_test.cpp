// Where the turn's lock file goes: only into a folder of the running user's own that no one
// else may enter, never through a link.
#include "platform/posix/user_turn.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_files.h"

namespace morvelan::platform::posix {
namespace {

using test_files::entries;
using test_files::remove_tree;

// An environment variable set for one test, put back after it.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
    // The old value is copied before the variable changes, since setenv and unsetenv may
    // invalidate the pointer that getenv gave.
    if (const char* old = getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass string literals.
  const char* name_;
  // Empty when the variable was unset, in which case the destructor unsets it again instead of
  // leaving an empty value.
  std::optional<std::string> old_;
};

// Builds a fresh tree for each test: "tmp" open to all like a system's temporary directory, "run"
// private like a runtime directory, and "work", the directory whose turn is locked. The tests
// point the environment at these, so the lock files stay inside the tree.
class UserTurnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array and not a pointer to a literal, because mkdtemp writes the name it chose over the
    // X's.
    char pattern[] = "/tmp/morvelan-user-turn-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    // Must match the name that open_user_lock builds from the effective user id under TMPDIR.
    folder_ = root_ + "/tmp/morvelan-" + std::to_string(geteuid());
    ASSERT_EQ(mkdir((root_ + "/tmp").c_str(), 01777), 0);
    // mkdir's mode is cut by the umask, chmod's is not, so this makes sure of the full 01777.
    ASSERT_EQ(chmod((root_ + "/tmp").c_str(), 01777), 0);
    ASSERT_EQ(mkdir((root_ + "/run").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((root_ + "/work").c_str(), 0755), 0);
    // The lock's name comes from this directory's device and inode numbers, so each call in a test
    // asks for the same file name.
    directory_ = open((root_ + "/work").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(directory_, 0);
  }
  void TearDown() override {
    close(directory_);
    remove_tree(root_);
  }

  // Whether a lock could be had, and the lock files in `folder`.
  std::vector<std::string> lock_in(const std::string& folder, bool& had) {
    std::string path;
    const int fd = open_user_lock(directory_, path);
    had = fd >= 0;
    if (fd >= 0) {
      // Comparing one character more than the folder's length takes in the '/', so a folder whose
      // name merely starts the same does not pass.
      EXPECT_EQ(path.substr(0, folder.size() + 1), folder + "/");
      EXPECT_TRUE(still_named(fd, path));
      // Closing leaves the file in place, so the listing below still shows it.
      close(fd);
    }
    return entries(folder);
  }

  std::string root_;
  std::string folder_;
  int directory_ = -1;
};

TEST_F(UserTurnTest, ThePrivateRuntimeDirectoryHoldsTheLock) {
  ScopedVariable runtime("XDG_RUNTIME_DIR", root_ + "/run");
  ScopedVariable temporary("TMPDIR", root_ + "/tmp");
  bool had = false;
  EXPECT_EQ(lock_in(root_ + "/run", had).size(), 1u);
  EXPECT_TRUE(had);
  // With a usable runtime directory the temporary one is not touched: not even the "morvelan-UID"
  // folder is made.
  EXPECT_EQ(entries(root_ + "/tmp"), std::vector<std::string>{});
  // One lock per directory: the same file again.
  EXPECT_EQ(lock_in(root_ + "/run", had).size(), 1u);
}

TEST_F(UserTurnTest, ElseAFolderOfTheUsersOwnUnderTheTemporaryDirectory) {
  struct Case {
    const char* label;
    std::optional<std::string> runtime;
  };
  const Case cases[] = {
      {"no runtime directory", std::nullopt},
      {"a runtime directory others may enter", "/work"},
      {"a relative runtime directory", "run"},
      {"a runtime directory that does not exist", "/none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Sets the mode whatever the umask was: 0755 & 077 is 055, not zero, so "/work" is refused as
    // a runtime directory.
    ASSERT_EQ(chmod((root_ + "/work").c_str(), 0755), 0);
    // Absolute names are placed under the test's root; "run" stays relative, and is to be refused
    // for that although the root holds a private "run".
    const std::optional<std::string> runtime = c.runtime && c.runtime->front() == '/'
                                                   ? std::optional<std::string>(root_ + *c.runtime)
                                                   : c.runtime;
    ScopedVariable variable("XDG_RUNTIME_DIR", runtime);
    ScopedVariable temporary("TMPDIR", root_ + "/tmp");
    bool had = false;
    EXPECT_EQ(lock_in(folder_, had).size(), 1u);
    EXPECT_TRUE(had);
    struct stat status;
    ASSERT_EQ(lstat(folder_.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    // The refused runtime directory must be left as it was, with no lock file in it.
    EXPECT_EQ(entries(root_ + "/work"), std::vector<std::string>{});
    // Removed so that the next case has to create the folder itself.
    remove_tree(folder_);
  }
}

// A folder of that name that is not a private directory of the user's own is never used:
// no lock is had, and nothing is made in it.
TEST_F(UserTurnTest, AFolderThatIsNotTheUsersOwnIsNeverUsed) {
  // Left unset, since a usable runtime directory would take the lock and the folder under test
  // would not be looked at.
  ScopedVariable runtime("XDG_RUNTIME_DIR", std::nullopt);
  ScopedVariable temporary("TMPDIR", root_ + "/tmp");
  // Private and the user's own, so in the link case the link itself is the only ground for
  // refusal.
  ASSERT_EQ(mkdir((root_ + "/elsewhere").c_str(), 0700), 0);
  struct Case {
    const char* label;
    // Giving a folder to another user takes root's rights, so such a case is skipped for other
    // users.
    bool root_only;
    // A plain function pointer, which the lambdas convert to because they capture nothing; the
    // paths come in as arguments instead.
    void (*make)(const std::string& folder, const std::string& elsewhere);
  };
  const Case cases[] = {
      {"a folder others may enter", false,
       [](const std::string& folder, const std::string&) {
         ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
         // Under a umask of 077 mkdir alone would leave 0700, a private folder that would rightly
         // be accepted, and the case would fail.
         ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
       }},
      {"a link to a private folder", false,
       [](const std::string& folder, const std::string& elsewhere) {
         ASSERT_EQ(symlink(elsewhere.c_str(), folder.c_str()), 0);
       }},
      {"a file", false,
       [](const std::string& folder, const std::string&) { test_files::write_file(folder, ""); }},
      {"another user's private folder", true,
       [](const std::string& folder, const std::string&) {
         ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
         // The mode stays 0700, so only the owner is wrong here.
         ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.root_only && geteuid() != 0) continue;
    c.make(folder_, root_ + "/elsewhere");
    std::string path;
    const int fd = open_user_lock(directory_, path);
    EXPECT_LT(fd, 0);
    if (fd >= 0) close(fd);
    EXPECT_EQ(entries(root_ + "/elsewhere"), std::vector<std::string>{});
    struct stat status;
    // lstat does not follow links, so the link case goes to unlink, which removes the link and not
    // the folder it points to.
    if (lstat(folder_.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
      EXPECT_EQ(entries(folder_), std::vector<std::string>{});
      remove_tree(folder_);
    } else {
      unlink(folder_.c_str());
    }
  }
}

// A lock file removed, or replaced by another, is no longer the one its name gives.
TEST_F(UserTurnTest, ALockFileRemovedIsNoLongerNamed) {
  ScopedVariable runtime("XDG_RUNTIME_DIR", root_ + "/run");
  std::string path;
  const int fd = open_user_lock(directory_, path);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(still_named(fd, path));
  ASSERT_EQ(unlink(path.c_str()), 0);
  // The open descriptor still answers fstat, but lstat finds nothing under the name.
  EXPECT_FALSE(still_named(fd, path));
  std::string again;
  // `fd` stays open on purpose: it keeps the removed file's inode in use, so the new file cannot
  // get the same number and pass for the old one.
  const int other = open_user_lock(directory_, again);
  ASSERT_GE(other, 0);
  // The name depends on the directory alone, so only the inode tells the two files apart.
  EXPECT_EQ(again, path);
  EXPECT_FALSE(still_named(fd, path));
  EXPECT_TRUE(still_named(other, path));
  close(other);
  close(fd);
}

}  // namespace
}  // namespace morvelan::platform::posix
