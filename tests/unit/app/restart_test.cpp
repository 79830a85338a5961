#include "app/restart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/restart_platform.h"

// A recording double of the restart operations: each step can be made to
// fail, and the calls are kept in order.
namespace {
struct FakeSystem {
  bool windows9x = false;
  bool tokenOpens = true;
  bool lookupSucceeds = true;
  bool restartAccepted = true;
  uint32_t grantError = 0;  // what the adjustment reports for the real id
  restart_platform::PrivilegeId shutdownId{19, 0};
  restart_platform::PrivilegeId enabledId{0xdead, 0};
  std::vector<std::string> calls;
};
FakeSystem Fake;
}  // namespace

namespace restart_platform {
bool IsWindows9xFamily() { return Fake.windows9x; }
bool OpenOwnToken() {
  Fake.calls.push_back("open token");
  return Fake.tokenOpens;
}
bool LookupShutdownPrivilege(PrivilegeId* id) {
  Fake.calls.push_back("lookup");
  if (Fake.lookupSucceeds) *id = Fake.shutdownId;
  return Fake.lookupSucceeds;
}
uint32_t EnablePrivilege(const PrivilegeId& id) {
  Fake.calls.push_back("enable");
  Fake.enabledId = id;
  // Like the system: a privilege the token does not hold is not assigned.
  return id.Low == Fake.shutdownId.Low && id.High == Fake.shutdownId.High ? Fake.grantError : 1300;
}
bool AskSystemToRestart() {
  Fake.calls.push_back("restart");
  return Fake.restartAccepted;
}
void CloseOwnToken() { Fake.calls.push_back("close token"); }
void ShowShutdownErrorAndExit() { std::abort(); }
}  // namespace restart_platform

namespace {

using Calls = std::vector<std::string>;

class RequestRestartTest : public testing::Test {
 protected:
  void SetUp() override { Fake = FakeSystem(); }
};

TEST_F(RequestRestartTest, NtFamilyEnablesThePrivilegeThenRestarts) {
  EXPECT_TRUE(RequestRestart());
  EXPECT_EQ(Fake.calls, (Calls{"open token", "lookup", "enable", "close token", "restart"}));
  EXPECT_EQ(Fake.enabledId.Low, 19u);
}

TEST_F(RequestRestartTest, NoTokenStopsBeforeAnythingElse) {
  Fake.tokenOpens = false;
  EXPECT_FALSE(RequestRestart());
  EXPECT_EQ(Fake.calls, (Calls{"open token"}));
}

TEST_F(RequestRestartTest, FailedLookupAdjustsAZeroIdAndFailsWithoutRestart) {
  Fake.lookupSucceeds = false;
  EXPECT_FALSE(RequestRestart());
  EXPECT_EQ(Fake.enabledId.Low, 0u);
  EXPECT_EQ(Fake.enabledId.High, 0);
  EXPECT_EQ(Fake.calls, (Calls{"open token", "lookup", "enable", "close token"}));
}

TEST_F(RequestRestartTest, AdjustmentAcceptedWithoutGrantStopsBeforeTheRestart) {
  Fake.grantError = 1300;  // ERROR_NOT_ALL_ASSIGNED after a call that "succeeded"
  EXPECT_FALSE(RequestRestart());
  EXPECT_EQ(Fake.calls, (Calls{"open token", "lookup", "enable", "close token"}));
}

TEST_F(RequestRestartTest, RefusedRestartIsAFailure) {
  Fake.restartAccepted = false;
  EXPECT_FALSE(RequestRestart());
  EXPECT_EQ(Fake.calls.back(), "restart");
}

TEST_F(RequestRestartTest, Windows9xFamilyAsksDirectlyWithoutToken) {
  Fake.windows9x = true;
  Fake.tokenOpens = false;  // that family has no tokens at all
  EXPECT_TRUE(RequestRestart());
  EXPECT_EQ(Fake.calls, (Calls{"restart"}));
}

}  // namespace
