// The platform services the host relies on: the sign-in client's redirect check, the
// cloud-messaging module in front of the notification centre's delegate, and the delegate proxy's
// answer to a fetch.

#include <gtest/gtest.h>

#include <vector>

#include "platform/foundation/SystemSettings.h"
#include "platform/services/AppDelegateProxy.h"
#include "platform/services/CloudMessaging.h"
#include "platform/services/SignInClient.h"

namespace {

NSURL url(const char* text) {
  return *NSURL::URLWithString(text);
}

}  // namespace

// Each URL is opened with the flow begun from its redirect URI under way; only its own redirect
// ends it.
TEST(SignInClient, TakesBackOnlyTheRedirectOfItsFlowUnderWay) {
  struct Case {
    const char* flow;
    const char* opened;
    bool answer;
  } cases[] = {
      {"com.example.apps.1:/oauth2redirect?state=s1",
       "COM.example.apps.1:/oauth2redirect?code=c&state=s1", true},
      {"com.example.apps.1:/oauth2redirect?state=s1",
       "com.example.apps.1:/oauth2redirect?state=other&code=c", false},
      {"com.example.apps.1:/oauth2redirect?state=s1", "qiro://open?state=s1", false},
      {"com.example.apps.1:/oauth2redirect?state=s1", "com.example.apps.1:/elsewhere?state=s1",
       false},
      {"http://127.0.0.1:8080/cb?state=s1", "http://127.0.0.1:8080/cb?state=s1&code=c", true},
      {"http://127.0.0.1:8080/cb?state=s1", "http://127.0.0.1:8080/cb?code=c&state=s1#f", true},
      {"qiro://signin/done?state=s1", "QIRO://SignIn/done?state=s1", true},
      // Another port, no port, a user-info: another redirect.
      {"http://127.0.0.1:8080/cb?state=s1", "http://127.0.0.1:9999/cb?state=s1", false},
      {"http://127.0.0.1:8080/cb?state=s1", "http://127.0.0.1/cb?state=s1", false},
      {"http://127.0.0.1/cb?state=s1", "http://127.0.0.1:8080/cb?state=s1", false},
      {"http://127.0.0.1:8080/cb?state=s1", "http://evil@127.0.0.1:8080/cb?state=s1", false},
      {"http://127.0.0.1:8080/cb?state=s1", "http://@127.0.0.1:8080/cb?state=s1", false},
      // Exactly one state, equal to the flow's, in either order of the others.
      {"http://127.0.0.1:8080/cb?state=s1", "http://127.0.0.1:8080/cb?state=s1&state=evil", false},
      {"http://127.0.0.1:8080/cb?state=s1", "http://127.0.0.1:8080/cb?state=evil&state=s1", false},
      {"http://127.0.0.1:8080/cb?state=s1", "http://127.0.0.1:8080/cb?state=s1&state=s1", false},
      {"http://127.0.0.1:8080/cb?state=s1", "http://127.0.0.1:8080/cb?state", false},
      {"http://127.0.0.1:8080/cb?state=s1", "http://127.0.0.1:8080/cb", false},
      {"http://127.0.0.1:8080/cb?state=s1", "http://127.0.0.1:8080/cb?state=s1x", false},
      {"http://127.0.0.1:8080/cb?state=s1", "http://127.0.0.1:8080/cb/?state=s1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.flow) + " <- " + c.opened);
    SignInClient client;
    EXPECT_FALSE(client.handleURL(url(c.opened)));  // no flow under way
    ASSERT_TRUE(client.beginFlow(url(c.flow)));
    EXPECT_EQ(client.handleURL(url(c.opened)), c.answer);
    // Its redirect ends the flow; anything else leaves it under way for the redirect.
    EXPECT_EQ(client.hasFlowUnderWay(), !c.answer);
    if (!c.answer) {
      EXPECT_TRUE(client.handleURL(url(c.flow)));
    }
    EXPECT_FALSE(client.hasFlowUnderWay());
  }
}

TEST(SignInClient, AFlowNeedsARedirectWithExactlyOneState) {
  for (const char* uri : {"com.example.apps.1:/oauth2redirect",
                          "qiro://x?state=", "qiro://x?state=a&state=b", "/relative?state=s"}) {
    SignInClient client;
    EXPECT_FALSE(client.beginFlow(url(uri))) << uri;
    EXPECT_FALSE(client.hasFlowUnderWay()) << uri;
  }
}

// The shared client is made on its first use, which in this binary is here.
TEST(SignInClient, TheSharedClientHasTheFlowTheSystemSettingsNameUnderWay) {
  SystemSettings::set({.signInRedirect = url("com.example.apps.1:/oauth2redirect?state=s1")});
  auto client = SignInClient::sharedInstance();
  ASSERT_TRUE(client->hasFlowUnderWay());
  EXPECT_FALSE(client->handleURL(url("com.example.apps.1:/oauth2redirect?state=s2")));
  EXPECT_TRUE(client->handleURL(url("com.example.apps.1:/oauth2redirect?state=s1&code=c")));
  SystemSettings::set({});
}

namespace {

struct RecordingDelegate : UIApplicationDelegate {
  FetchCompletionHandler held;
  int openURLs = 0;
  bool application_openURL_options(UIApplication&, const NSURL&, const NSDictionary&) override {
    ++openURLs;
    return true;
  }
  void application_didReceiveRemoteNotification_fetchCompletionHandler(
      UIApplication&, const NSDictionary&, FetchCompletionHandler handler) override {
    held = std::move(handler);
  }
};

}  // namespace

// The client itself has no data to fetch, so the system gets the delegate's result.
TEST(AppDelegateProxy, AnswersTheSystemWithTheDelegatesFirstResultOnceItReported) {
  auto delegate = std::make_shared<RecordingDelegate>();
  AppDelegateProxy proxy(delegate);
  UIApplication application;
  for (auto result : {UIBackgroundFetchResultNewData, UIBackgroundFetchResultNoData,
                      UIBackgroundFetchResultFailed}) {
    SCOPED_TRACE(static_cast<int>(result));
    std::vector<UIBackgroundFetchResult> system;
    proxy.application_didReceiveRemoteNotification_fetchCompletionHandler(
        application, {}, [&](UIBackgroundFetchResult r) { system.push_back(r); });
    EXPECT_TRUE(system.empty());  // the delegate has not reported yet
    ASSERT_TRUE(delegate->held);
    delegate->held(result);
    delegate->held(result == UIBackgroundFetchResultNewData ? UIBackgroundFetchResultFailed
                                                            : UIBackgroundFetchResultNewData);
    EXPECT_EQ(system, std::vector<UIBackgroundFetchResult>{result});
  }
  EXPECT_TRUE(proxy.application_openURL_options(application, url("qiro://x"), {}));
  EXPECT_EQ(delegate->openURLs, 1);
}

namespace {

struct CentreDelegate : UNUserNotificationCenterDelegate {
  std::vector<unsigned long> presented;
  int responses = 0;
  void userNotificationCenter_willPresentNotification_withCompletionHandler(
      UNUserNotificationCenter&, const UNNotification&,
      PresentationCompletionHandler handler) override {
    presented.push_back(27);
    handler(static_cast<UNNotificationPresentationOptions>(27));
  }
  void userNotificationCenter_didReceiveNotificationResponse_withCompletionHandler(
      UNUserNotificationCenter&, const UNNotificationResponse&,
      ResponseCompletionHandler handler) override {
    ++responses;
    handler();
  }
};

UNNotification notificationWith(NSDictionary userInfo) {
  UNNotification n;
  n.request.identifier = "n1";
  n.request.content.userInfo = std::move(userInfo);
  return n;
}

}  // namespace

TEST(CloudMessaging, PassesEveryCallOnAndAnswersItsOwnMessagesFirst) {
  auto& centre = UNUserNotificationCenter::currentNotificationCenter();
  auto host = std::make_shared<CentreDelegate>();
  centre.setDelegate(host);
  auto messaging = std::make_shared<CloudMessaging>();
  messaging->takeDelegateRole(centre);
  messaging->takeDelegateRole(centre);  // once per process
  EXPECT_EQ(centre.delegate(), messaging);

  std::vector<unsigned long> answers;
  auto record = [&](UNNotificationPresentationOptions o) { answers.push_back(o); };
  messaging->userNotificationCenter_willPresentNotification_withCompletionHandler(
      centre, notificationWith({}), record);
  EXPECT_EQ(answers, (std::vector<unsigned long>{27}));

  answers.clear();
  messaging->userNotificationCenter_willPresentNotification_withCompletionHandler(
      centre, notificationWith({{"gcm.message_id", Value("m1")}}), record);
  // Its own options first, then the host's answer through the same handler.
  EXPECT_EQ(answers, (std::vector<unsigned long>{CloudMessaging::kOwnPresentationOptions, 27}));

  int completed = 0;
  UNNotificationResponse response(notificationWith({{"gcm.message_id", Value("m1")}}),
                                  UNNotificationDefaultActionIdentifier);
  messaging->userNotificationCenter_didReceiveNotificationResponse_withCompletionHandler(
      centre, response, [&] { ++completed; });
  EXPECT_EQ(host->responses, 1);
  EXPECT_EQ(completed, 1);  // left to the host, which called it
  centre.setDelegate(nullptr);
}
