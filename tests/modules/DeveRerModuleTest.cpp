// DeveRerModule in process: the badge goes to the shared application, and nowhere from an
// extension. What the script sees of the module is tested end to end (tests/e2e).

#include <gtest/gtest.h>

#include "modules/DeveRerModule.h"
#include "platform/foundation/NSBundle.h"
#include "platform/uikit/UIApplication.h"
#include "tests/support/QiroProcess.h"

TEST(DeveRerModule, BadgeGoesToTheSharedApplicationUnlessAnExtension) {
  auto application = UIApplication::makeShared();
  TestPackage app;
  NSBundle::setMainBundlePath(app.path().string());  // ".../Qiro.app"
  DeveRerModule module;
  for (NSInteger n : {NSInteger{5}, NSInteger{-3}, NSInteger{0}, INT64_MAX}) {
    module.setBadgeCount(n);
    EXPECT_EQ(application->applicationIconBadgeNumber(), n);
  }
  NSBundle::setMainBundlePath(app.path().string() + "/Share.appex");
  module.setBadgeCount(9);
  EXPECT_EQ(application->applicationIconBadgeNumber(), INT64_MAX);
  EXPECT_EQ(module.isQaApp(), Value(false));
  UIApplication::resetSharedForTesting();
}
