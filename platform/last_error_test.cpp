#include "platform/last_error.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <string>
#include <system_error>

#include "platform/files.h"
#include "platform/posix/errors.h"

namespace morvelan::platform {
namespace {

TEST(LastError, IsTheSystemTextBehindTheLastFault) {
  InputFile file;
  ASSERT_EQ(file.open_for_reading("/nonexistent-morvelan-dir/list"), Fault::file_not_found);
  EXPECT_EQ(last_error_text(), std::generic_category().message(ENOENT));
  EXPECT_FALSE(last_error_text().empty());

  // /dev/null exists but is no directory, so the lookup stops with ENOTDIR instead of ENOENT.
  ASSERT_EQ(file.open_for_reading("/dev/null/list"), Fault::path_not_found);
  EXPECT_EQ(last_error_text(), std::generic_category().message(ENOTDIR));

  // A mapping of success leaves nothing to tell.
  ASSERT_EQ(posix::fault_from_errno(0), Fault::none);
  EXPECT_EQ(last_error_text(), "");
}

}  // namespace
}  // namespace morvelan::platform
