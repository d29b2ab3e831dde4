// DeveRerModule in process: what the script cannot see of it (the badge on the shared
// application, none from an extension, a list that is not a regular file). What the script sees of
// the module is tested end to end (tests/e2e).

#include <gtest/gtest.h>

#include <filesystem>

#include "modules/DeveRerModule.h"
#include "platform/foundation/NSBundle.h"
#include "platform/uikit/UIApplication.h"
#include "tests/support/FifoAtPath.h"
#include "tests/support/QiroProcess.h"

namespace {

// Records what the module answers; the test reads it right after each call, so the answer must
// come before the call returns.
struct Answers {
  std::vector<Value> resolved;
  int rejected = 0;
  PromiseResolveBlock resolve() {
    return [this](const Value& v) { resolved.push_back(v); };
  }
  PromiseRejectBlock reject() {
    return [this](const std::string&, const std::string&, const Value&) { ++rejected; };
  }
};

std::string infoWithToken(const std::string& token) {
  return plistXML("<key>MixPanelToken</key><string>" + token + "</string>\n");
}

}  // namespace

TEST(DeveRerModule, AListThatIsNotARegularFileAnswersNoneWithoutWaiting) {
  TestPackage package;
  NSBundle::setMainBundlePath(package.path().string());
  const std::string info = (package.path() / "Info.plist").string();
  DeveRerModule module;
  const auto token = [&module] {
    Answers answers;
    module.getMixPanelTokenResolver_getMixPanelTokenRejecter(answers.resolve(), answers.reject());
    EXPECT_EQ(answers.rejected, 0);
    // Anything but a single resolution returns the string "unanswered", which fails the null
    // checks below.
    return answers.resolved.size() == 1 ? answers.resolved[0] : Value("unanswered");
  };
  // Info.plist is made a directory, then a FIFO with no writer, then an oversized file; each must
  // answer null, without rejecting or waiting.
  std::filesystem::create_directory(info);
  EXPECT_TRUE(token().isNull());
  std::filesystem::remove(info);
  {
    FifoAtPath fifo(info);
    EXPECT_TRUE(token().isNull());
    EXPECT_FALSE(fifo.rescued());
  }
  package.write("Info.plist", infoWithToken("big"));
  // 100 << 20 is 104,857,600 bytes, and the token stays at the start of the file, so a null answer
  // comes from the size, not from a missing key.
  std::filesystem::resize_file(info, 100 << 20);
  EXPECT_TRUE(token().isNull());
}

TEST(DeveRerModule, BadgeGoesToTheSharedApplicationUnlessAnExtension) {
  auto application = UIApplication::makeShared();
  TestPackage app;
  NSBundle::setMainBundlePath(app.path().string());  // ".../Qiro.app"
  DeveRerModule module;
  // Negative, zero and INT64_MAX badge counts are passed through unchanged.
  for (NSInteger n : {NSInteger{5}, NSInteger{-3}, NSInteger{0}, INT64_MAX}) {
    module.setBadgeCount(n);
    EXPECT_EQ(application->applicationIconBadgeNumber(), n);
  }
  // With the main bundle inside a .appex, setBadgeCount leaves the badge at INT64_MAX, where the
  // loop left it.
  NSBundle::setMainBundlePath(app.path().string() + "/Share.appex");
  module.setBadgeCount(9);
  EXPECT_EQ(application->applicationIconBadgeNumber(), INT64_MAX);
  EXPECT_EQ(module.isQaApp(), Value(false));
  // Clears the shared application made above, so later tests start without it.
  UIApplication::resetSharedForTesting();
}
