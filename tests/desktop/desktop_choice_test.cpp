// The display server is chosen, and a compositor's socket probed, only by
// the commands that use the desktop: every other command makes its event
// source without one.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"
#include "terminal/unique_fd.h"

namespace tembro {
namespace {

TEST(DesktopChoice, CommandsWithoutTheDesktopNeverProbeTheCompositor) {
  test::TempDir dir;
  const std::string path = dir / "wayland-0";
  // Non-blocking matters for the accept below: with no connection waiting it returns at once,
  // where a blocking socket would hang the test.
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  ASSERT_TRUE(listener);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The length must be strictly smaller, because the copy below includes the terminating null
  // byte.
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // The kernel queues a connection without an accept, so one made by the helper would still be
  // waiting here after that process has ended.
  ASSERT_EQ(::listen(listener.get(), 8), 0);
  const test::ProcessOptions options{.env = {{"HOME", dir / "home"}, {"WAYLAND_DISPLAY", path}, {"DISPLAY", std::nullopt}}};
  // An unknown command exits with status 0 too, and its reply is found in the output.
  for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
           {"nosuch", "{}"}, {"messages-chats"}, {"contacts-search", R"({"query":"anna"})"}}) {
    const test::ProcessResult r = test::runHelper(command, options);
    EXPECT_EQ(r.status, 0) << command[0];
    EXPECT_FALSE(r.out.empty()) << command[0];
    UniqueFd accepted(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    EXPECT_FALSE(accepted) << command[0] << " connected to the compositor's socket";
    // This error means the queue was empty. Another one would mean that accept itself failed,
    // which would prove nothing about the helper.
    EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << std::strerror(errno);
  }
}

}  // namespace
}  // namespace tembro
