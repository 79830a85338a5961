// The watcher's record and its life as a service: it tells systemd when it
// is ready, SIGHUP opens the log again (after logrotate moved it away),
// SIGTERM and SIGINT end it with status 0 and the log closed with its totals.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "infected_fixture.h"
#include "watch_fixture.h"

namespace {

using namespace scanner;

TEST_F(WatchTest, ItTellsSystemdWhenItIsReady) {
  const std::string path = base + "/notify";
  const int socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  path.copy(address.sun_path, path.size());
  ASSERT_EQ(bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  setenv("NOTIFY_SOCKET", path.c_str(), 1);
  const bool started = StartWatch({tree});
  unsetenv("NOTIFY_SOCKET");
  std::string said;
  EXPECT_TRUE(WaitFor([&] {
    char message[512];
    const ssize_t got = recv(socket, message, sizeof message, 0);
    if (got > 0) said.append(message, static_cast<size_t>(got)).append("|");
    return said.find("READY=1") != std::string::npos;
  })) << said;
  EXPECT_NE(said.find("STATUS=Watching 1 tree"), std::string::npos) << said;
  if (started) EXPECT_EQ(StopWatch(SIGTERM), 0);
  close(socket);
}

TEST_F(WatchTest, SighupOpensTheLogAgainAndTheEndClosesItWithItsTotals) {
  ASSERT_TRUE(StartWatch({"-l", LogPath(), tree}));
  File("first.exe", fixture::InfectedProgram("MZ", 1));
  const std::string first = tree + "/first.exe    DELETED\n";
  EXPECT_TRUE(WaitFor([&] { return Out() == first; })) << Out();
  // As logrotate does it: moved away, then SIGHUP.
  const std::string rotated = LogPath() + ".1";
  ASSERT_EQ(rename(LogPath().c_str(), rotated.c_str()), 0);
  ASSERT_TRUE(Signal(SIGHUP));
  EXPECT_TRUE(WaitFor([&] { return Exists(LogPath()); }));
  File("second.exe", fixture::InfectedProgram("MZ", 2));
  const std::string second = tree + "/second.exe    DELETED\n";
  EXPECT_TRUE(WaitFor([&] { return Out() == first + second; })) << Out();
  EXPECT_EQ(StopWatch(SIGINT), 0) << Err();
  EXPECT_EQ(ReadWhole(rotated), "Detection and Removal tool for Tarvix\n\n" + first);
  // The totals are the whole watch's.
  EXPECT_EQ(LogLinesInOrder(2, 0), std::vector<std::string>{second});
}

}  // namespace
