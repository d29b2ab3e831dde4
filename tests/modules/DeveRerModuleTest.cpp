// DeveRerModule in process: how the runtime sees its class, and the behaviour of its methods on a
// package of the test's own.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "modules/DeveRerModule.h"
#include "platform/foundation/NSBundle.h"
#include "platform/runtime/modules/ModuleRegistry.h"
#include "platform/uikit/UIApplication.h"
#include "tests/support/QiroProcess.h"

namespace {

const ModuleClass* deveRerClass() {
  for (auto* cls : ModuleRegistry::classes())
    if (cls->className == "DeveRerModule") return cls;
  return nullptr;
}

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

TEST(DeveRerModuleClass, IsRegisteredWithItsMethodTableInOrder) {
  const ModuleClass* cls = deveRerClass();
  ASSERT_NE(cls, nullptr);
  EXPECT_EQ(cls->moduleName, "DeveRerModule");
  struct Expected {
    const char* scriptName;
    MethodKind kind;
    std::size_t arguments;
  } expected[] = {
      {"isBrowserAvailable", MethodKind::Promise, 0},
      {"changeNavigationBarColor", MethodKind::Promise, 2},
      {"getIOSClientID", MethodKind::Promise, 0},
      {"getGoogleWebClientID", MethodKind::Promise, 0},
      {"getMixPanelToken", MethodKind::Promise, 0},
      {"getAppsFlyerSDKKey", MethodKind::Promise, 0},
      {"getAppId", MethodKind::Promise, 0},
      {"setBadgeCount", MethodKind::Async, 1},
      {"isQaApp", MethodKind::Sync, 0},
  };
  ASSERT_EQ(cls->methods.size(), std::size(expected));
  for (std::size_t i = 0; i < cls->methods.size(); ++i) {
    EXPECT_EQ(cls->methods[i].scriptName, expected[i].scriptName);
    EXPECT_EQ(cls->methods[i].kind, expected[i].kind) << expected[i].scriptName;
    EXPECT_EQ(cls->methods[i].argumentCount, expected[i].arguments) << expected[i].scriptName;
  }
  // The two records with an empty script name are named from their method text.
  EXPECT_TRUE(cls->methods[7].exported->record.scriptName.empty());
  EXPECT_TRUE(cls->methods[8].exported->record.scriptName.empty());
}

TEST(DeveRerModule, ReadsTheListAfreshOnEveryQuery) {
  TestPackage package;
  package.write("Info.plist", infoWithToken("first"));
  NSBundle::setMainBundlePath(package.path().string());
  DeveRerModule module;
  Answers answers;
  module.getMixPanelTokenResolver_getMixPanelTokenRejecter(answers.resolve(), answers.reject());
  package.write("Info.plist", infoWithToken("second"));
  module.getMixPanelTokenResolver_getMixPanelTokenRejecter(answers.resolve(), answers.reject());
  package.remove("Info.plist");
  module.getMixPanelTokenResolver_getMixPanelTokenRejecter(answers.resolve(), answers.reject());
  ASSERT_EQ(answers.resolved.size(), 3u);
  EXPECT_EQ(answers.resolved[0], Value("first"));
  EXPECT_EQ(answers.resolved[1], Value("second"));
  EXPECT_TRUE(answers.resolved[2].isNull());
  EXPECT_EQ(answers.rejected, 0);
  EXPECT_FALSE(module.bridge());
}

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
