// The bounded read of desktop entries, property lists and /proc records:
// whatever sits at the path, it answers at once and reads at most its limit.
#include "platform/shared/read_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace tembro {
namespace {

using x11::readFileHead;

TEST(ReadFileHead, TakesRegularFilesUpToItsLimitAndNothingElse) {
  test::TempDir dir;
  test::writeFile(dir / "short.desktop", "[Desktop Entry]\nName=A\n");
  test::writeFile(dir / "long.desktop", std::string(10000, 'x'));
  ASSERT_EQ(::mkfifo((dir / "fifo.desktop").c_str(), 0600), 0);  // no writer: a blocking open would never return
  ASSERT_EQ(::mkdir((dir / "folder.desktop").c_str(), 0700), 0);
  {
    test::writeFile(dir / "sparse.desktop", "");
    ASSERT_EQ(::truncate((dir / "sparse.desktop").c_str(), off_t{40} << 30), 0);  // 40 GiB of holes
  }

  EXPECT_EQ(readFileHead(dir / "short.desktop", 4096), "[Desktop Entry]\nName=A\n");
  EXPECT_EQ(readFileHead(dir / "short.desktop", 5), "[Desk");
  EXPECT_EQ(readFileHead(dir / "long.desktop", 10000), std::string(10000, 'x'));
  EXPECT_EQ(readFileHead(dir / "long.desktop", 9999), std::string(9999, 'x'));
  EXPECT_EQ(readFileHead(dir / "sparse.desktop", 65536), std::string(65536, '\0'));
  EXPECT_EQ(readFileHead(dir / "fifo.desktop", 4096), std::nullopt);
  EXPECT_EQ(readFileHead(dir / "folder.desktop", 4096), std::nullopt);
  EXPECT_EQ(readFileHead(dir / "missing.desktop", 4096), std::nullopt);
  EXPECT_EQ(readFileHead("/dev/zero", 4096), std::nullopt);
  // /proc records report no size and are read to their end.
  auto status = readFileHead("/proc/self/status", 1 << 16);
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(status->find("\nPid:"), std::string::npos);
}

}  // namespace
}  // namespace tembro
