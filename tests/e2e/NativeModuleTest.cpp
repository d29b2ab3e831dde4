// The script calls DeveRerModule in the built package: each query's value as stored in the
// package's property lists, the fixed answers, the badge, and calls with wrong arguments.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/foundation/plist/BinaryListBuilder.h"
#include "tests/support/QiroProcess.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Logs "R <label> <type> <JSON>" for every answer, and "REJECTED <label>" for a rejection.
const char* kQueryBundle = R"JS(
const M = NativeModules.DeveRerModule;
function show(label, v) {
  console.log('R ' + label + ' ' + typeof v + ' ' + JSON.stringify(v === undefined ? null : v));
}
function query(label, promise) {
  promise.then(v => show(label, v), e => console.log('REJECTED ' + label + ' ' + e.code));
}
query('clientId', M.getIOSClientID());
query('webClientId', M.getGoogleWebClientID());
query('mixpanel', M.getMixPanelToken());
query('appsflyer', M.getAppsFlyerSDKKey());
query('appId', M.getAppId());
)JS";

// AddressSanitizer keeps freed memory in quarantine: resident memory is only meaningful without it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryIsMeaningful = false;
#else
// The resident-memory bounds below are checked only when this is true.
constexpr bool kMemoryIsMeaningful = true;
#endif

// The entries for four of the queried keys; the fifth, CLIENT_ID, comes from
// GoogleService-Info.plist instead.
const std::string kInfoBody =
    "<key>GoogleWebClientId</key><string>web-id</string>\n"
    "<key>MixPanelToken</key><string>mix-token</string>\n"
    "<key>AppsFlyerSDKKey</key><string>af-key</string>\n"
    "<key>AppId</key><string>app-id</string>\n";

// The first output line for the label; the trailing space stops a label from matching a longer one
// that starts the same way. "<no answer>" makes a missing answer readable in the failure message.
std::string result(const QiroRun& run, const std::string& label) {
  auto answers = run.outLines().startingWith("R " + label + " ");
  return answers.empty() ? "<no answer>" : answers.front();
}

// Writes the XML beside the target, converts it with the plistutil command into the binary list at
// name, then deletes the XML, so only the binary file remains.
void writeBinary(const TestPackage& package, const std::string& name, const std::string& xml) {
  package.write(name + ".xml", xml);
  std::string command = "plistutil -i '" + (package.path() / (name + ".xml")).string() + "' -o '" +
                        (package.path() / name).string() + "' -f bin";
  // plistutil must be runnable from the shell; a nonzero exit fails the assertion.
  ASSERT_EQ(std::system(command.c_str()), 0);
  package.remove(name + ".xml");
}

}  // namespace

// true gives a binary Info.plist and false an XML one.
class Queries : public ::testing::TestWithParam<bool> {};  // binary Info list or XML

TEST_P(Queries, ResolveEachKeysValueFromItsList) {
  TestPackage package;
  package.write("main.jsbundle", kQueryBundle);
  // Only Info.plist changes form; GoogleService-Info.plist is XML in both cases.
  if (GetParam())
    writeBinary(package, "Info.plist", plistXML(kInfoBody));
  else
    package.write("Info.plist", plistXML(kInfoBody));
  package.write("GoogleService-Info.plist",
                plistXML("<key>CLIENT_ID</key><string>ios-id</string>"));
  auto run = runQiro(package, {});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(result(run, "clientId"), "string \"ios-id\"");
  EXPECT_EQ(result(run, "webClientId"), "string \"web-id\"");
  EXPECT_EQ(result(run, "mixpanel"), "string \"mix-token\"");
  EXPECT_EQ(result(run, "appsflyer"), "string \"af-key\"");
  EXPECT_EQ(result(run, "appId"), "string \"app-id\"");
  // Every query resolves; none is rejected.
  EXPECT_THAT(run.out, Not(HasSubstr("REJECTED")));
  // Configuration values never reach the trace.
  EXPECT_THAT(run.err, Not(HasSubstr("mix-token")));
}

// The test names become Binary and XML.
INSTANTIATE_TEST_SUITE_P(InfoForms, Queries, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Binary" : "XML"; });

TEST(Queries, MissingListsAndKeysResolveWithNoValue) {
  TestPackage package;
  package.write("main.jsbundle", kQueryBundle);
  // A key differing only in case is not the key.
  package.write("Info.plist", plistXML("<key>GoogleWebClientID</key><string>x</string>\n"
                                       "<key>MixPanelToken</key><string>mix-token</string>\n"));
  auto run = runQiro(package, {});
  ASSERT_EQ(run.status, 0) << run.err;
  // No key found resolves to undefined rather than rejecting; the show function prints undefined
  // as "undefined null".
  EXPECT_EQ(result(run, "clientId"), "undefined null");  // no GoogleService-Info
  EXPECT_EQ(result(run, "webClientId"), "undefined null");
  EXPECT_EQ(result(run, "mixpanel"), "string \"mix-token\"");
  EXPECT_EQ(result(run, "appsflyer"), "undefined null");

  // A truncated Info.plist also gives no value rather than a rejection, and no GoogleService-Info
  // list is written at all.
  TestPackage broken;
  broken.write("main.jsbundle", kQueryBundle);
  broken.write("Info.plist", "<plist><dict><key>MixPanelToken</key>");
  auto malformed = runQiro(broken, {});
  EXPECT_EQ(result(malformed, "mixpanel"), "undefined null");
  EXPECT_THAT(malformed.out, Not(HasSubstr("REJECTED")));
}

struct StoredValue {
  const char* name;
  const char* xml;       // the value element under MixPanelToken
  // The expected result is typeof the value followed by its JSON.
  const char* expected;  // "<typeof> <JSON>"
};

void PrintTo(const StoredValue& v, std::ostream* os) {
  *os << v.name;
}

class QueryValue : public ::testing::TestWithParam<StoredValue> {};

// The value is stored in a binary list, so each element type goes through the binary reader.
TEST_P(QueryValue, ResolvesTheStoredValueUnchanged) {
  TestPackage package;
  package.write("main.jsbundle", kQueryBundle);
  writeBinary(package, "Info.plist",
              plistXML(std::string("<key>MixPanelToken</key>") + GetParam().xml + "\n"));
  auto run = runQiro(package, {});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(result(run, "mixpanel"), GetParam().expected);
}

// Numbers stay numbers and booleans stay booleans; dictionaries and arrays both report typeof
// "object", and empty strings stay empty strings.
INSTANTIATE_TEST_SUITE_P(
    Values, QueryValue,
    ::testing::Values(
        StoredValue{"EmptyString", "<string></string>", "string \"\""},
        StoredValue{"NonAscii", "<string>Grüße ✓</string>", "string \"Grüße ✓\""},
        StoredValue{"Integer", "<integer>42</integer>", "number 42"},
        StoredValue{"NegativeInteger", "<integer>-7</integer>", "number -7"},
        StoredValue{"Real", "<real>2.5</real>", "number 2.5"},
        StoredValue{"True", "<true/>", "boolean true"},
        StoredValue{"False", "<false/>", "boolean false"},
        StoredValue{"Dictionary",
                    "<dict><key>a</key><integer>1</integer><key>b</key><array><string>x</string>"
                    "</array></dict>",
                    "object {\"a\":1,\"b\":[\"x\"]}"},
        StoredValue{"Array", "<array><integer>1</integer><string>two</string><false/></array>",
                    "object [1,\"two\",false]"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FixedAnswers, BrowserQaNavigationBarAndBadge) {
  TestPackage package;
  package.copyExamples();
  package.write("main.jsbundle", R"JS(
const M = NativeModules.DeveRerModule;
const log = (s) => console.log(s);
const qa = M.isQaApp();
log('qa ' + typeof qa + ' ' + qa);
M.isBrowserAvailable().then(v => log('browser1 ' + v));
M.isBrowserAvailable().then(v => log('browser2 ' + v));
M.changeNavigationBarColor('#123456', true).then(v => log('nav1 ' + JSON.stringify(v)));
M.changeNavigationBarColor('not a colour', false).then(v => log('nav2 ' + JSON.stringify(v)));
log('badge5 ' + typeof M.setBadgeCount(5));
log('badge0 ' + typeof M.setBadgeCount(0));
log('badgeNull ' + typeof M.setBadgeCount(null));
log('keys ' + Object.keys(NativeModules).filter(k => k.indexOf('DeveRer') >= 0).join(','));
log('methods ' + Object.keys(M).sort().join(','));
)JS");
  // Uses the example files, so the queries and the badge calls all run against a complete package.
  auto run = runQiro(package, {});
  ASSERT_EQ(run.status, 0) << run.err;
  for (auto line : {"qa boolean false", "browser1 true", "browser2 true", "nav1 {\"success\":true}",
                    "nav2 {\"success\":true}", "badge5 undefined", "badge0 undefined",
                    "badgeNull undefined", "keys DeveRerModule"})
    EXPECT_THAT(run.out, HasSubstr(line)) << run.out;
  // Every method the module exports, the two named from their method text among them, and no other.
  EXPECT_THAT(run.out, HasSubstr("methods changeNavigationBarColor,getAppId,getAppsFlyerSDKKey,"
                                 "getGoogleWebClientID,getIOSClientID,getMixPanelToken,"
                                 "isBrowserAvailable,isQaApp,setBadgeCount\n"));
  // The synchronous answer comes before any promise settles.
  EXPECT_LT(run.out.find("qa boolean false"), run.out.find("browser1"));
  // The trace is read from standard error.
  auto trace = run.err;
  auto five = trace.find("setApplicationIconBadgeNumber:5");
  // The search for 0 starts at the 5, so the calls must come in that order.
  auto zero = trace.find("setApplicationIconBadgeNumber:0", five);
  ASSERT_NE(five, std::string::npos) << trace;
  ASSERT_NE(zero, std::string::npos);
  // A second 0 after the first: setBadgeCount(null) also sets the badge to 0.
  EXPECT_NE(trace.find("setApplicationIconBadgeNumber:0", zero + 1), std::string::npos);
}

// None of the six calls with wrong types throws: the navigation calls still resolve and the badge
// calls return undefined.
TEST(Arguments, BindTheWayTheRuntimeConvertsThemWhateverTheScriptPasses) {
  TestPackage package;
  package.copyExamples();
  package.write("main.jsbundle", R"JS(
const M = NativeModules.DeveRerModule;
function attempt(label, f) {
  try {
    const answer = f();
    if (answer instanceof Promise)
      answer.then((v) => console.log('RESOLVED ' + label + ' ' + JSON.stringify(v)),
                  (e) => console.log('REJECTED ' + label));
    else
      console.log('RETURNED ' + label + ' ' + typeof answer);
  } catch (e) {
    console.log('THROW ' + label + ' ' + e.name);
  }
}
attempt('navNumber', () => M.changeNavigationBarColor(12, true));
attempt('navArray', () => M.changeNavigationBarColor(['#fff'], true));
attempt('navYes', () => M.changeNavigationBarColor('#fff', 'yes'));
attempt('badgeText', () => M.setBadgeCount('5'));
attempt('badgeTrue', () => M.setBadgeCount(true));
attempt('badgeArray', () => M.setBadgeCount([7]));
)JS");
  auto run = runQiro(package, {});
  ASSERT_EQ(run.status, 0) << run.err;
  for (auto label : {"navNumber", "navArray", "navYes"})
    EXPECT_THAT(run.out, HasSubstr(std::string("RESOLVED ") + label + " {\"success\":true}"))
        << run.out;
  for (auto label : {"badgeText", "badgeTrue", "badgeArray"})
    EXPECT_THAT(run.out, HasSubstr(std::string("RETURNED ") + label + " undefined")) << run.out;
  EXPECT_THAT(run.out, Not(HasSubstr("THROW")));
  EXPECT_THAT(run.out, Not(HasSubstr("REJECTED")));
  // The badge numbers, in call order: "5" is 5, true is 1, and the array is 0 with a warning.
  auto five = run.err.find("setApplicationIconBadgeNumber:5");
  // Each find starts where the previous one matched, so the badge numbers 5, 1 and 0 must appear
  // in the order the calls were made.
  auto one = run.err.find("setApplicationIconBadgeNumber:1", five);
  ASSERT_NE(five, std::string::npos) << run.err;
  ASSERT_NE(one, std::string::npos) << run.err;
  EXPECT_NE(run.err.find("setApplicationIconBadgeNumber:0", one), std::string::npos) << run.err;
  EXPECT_THAT(run.err, HasSubstr("warning: DeveRerModule.setBadgeCount: parameter 'number' "
                                 "(NSInteger) cannot take an array: passed as 0\n"));
}

// A wrong argument count throws a TypeError in the script, which keeps running; the messages give
// the expected count, the parameter types and the count passed.
TEST(Arguments, AWrongNumberOfThemThrowsATypeErrorAndNeverReachesTheModule) {
  TestPackage package;
  package.copyExamples();
  package.write("main.jsbundle", R"JS(
const M = NativeModules.DeveRerModule;
function attempt(label, f) {
  try { f(); console.log('NOTHROW ' + label); }
  catch (e) { console.log('THROW ' + label + ' ' + (e instanceof TypeError) + ' ' + e.message); }
}
attempt('badgeNone', () => M.setBadgeCount());
attempt('badgeTwo', () => M.setBadgeCount(1, 2));
attempt('navOne', () => M.changeNavigationBarColor('#fff'));
attempt('queryExtra', () => M.getMixPanelToken('extra'));
attempt('qaExtra', () => M.isQaApp(1));
console.log('still running');
)JS");
  auto run = runQiro(package, {});
  ASSERT_EQ(run.status, 0) << run.err;
  for (auto label : {"badgeNone", "badgeTwo", "navOne", "queryExtra", "qaExtra"})
    EXPECT_THAT(run.out, HasSubstr(std::string("THROW ") + label + " true")) << run.out;
  EXPECT_THAT(run.out, HasSubstr("DeveRerModule.setBadgeCount takes 1 argument (number: "
                                 "NSInteger), got 0"));
  EXPECT_THAT(run.out, HasSubstr("DeveRerModule.changeNavigationBarColor takes 2 arguments "
                                 "(color: NSString *, light: BOOL), got 1"));
  EXPECT_THAT(run.out, HasSubstr("still running"));
  // With no badge number set, setBadgeCount never reached the module in either bad call.
  EXPECT_THAT(run.err, Not(HasSubstr("setApplicationIconBadgeNumber")));
}

// The list is read again on each call, so an edit or a removal between calls shows in the next
// answer.
TEST(Queries, AListEditedBetweenTwoCallsIsReadAgain) {
  TestPackage package;
  package.write("Info.plist", plistXML("<key>MixPanelToken</key><string>first</string>\n"));
  // Asks again on every link, so the test can edit the list between two calls.
  package.write("main.jsbundle", R"JS(
const M = NativeModules.DeveRerModule;
const ask = () => M.getMixPanelToken().then((v) => console.log('token ' + v));
new NativeEventEmitter(NativeModules.LinkingManager).addListener('url', ask);
ask();
)JS");
  QiroSession session(package, {});
  ASSERT_TRUE(session.waitForLine("token first", std::chrono::seconds(60)));
  // The new value is written in binary form, so the second read also changes the file's format.
  writeBinary(package, "Info.plist", plistXML("<key>MixPanelToken</key><string>second</string>\n"));
  session.send("openurl qiro://again\n");
  EXPECT_TRUE(session.waitForLine("token second", std::chrono::seconds(60)));
  package.remove("Info.plist");
  session.send("openurl qiro://once-more\n");
  EXPECT_TRUE(session.waitForLine("token undefined", std::chrono::seconds(60)));
  EXPECT_EQ(session.finish().status, 0);
}

// A 1 MiB binary Info list whose "AppId" is 200 references to one 1 MiB string: the reader and the
// conversion into script values share the string, so a query costs about the file's size (200
// copies would be 200 MiB in the reader and 400 MiB of script strings).
TEST(Queries, SharedReferencesCostTheFilesSizeNotTheirCount) {
  using B = plist::test::BinaryListBuilder;
  B b(2);
  // add returns a reference; the dictionary is built from the key and value references, and its
  // reference becomes the root given to build.
  const auto tokenKey = b.add(B::ascii("MixPanelToken"));
  const auto appIdKey = b.add(B::ascii("AppId"));
  const auto token = b.add(B::ascii("mix-token"));
  const auto big = b.add(B::ascii(std::string(1 << 20, 'q')));
  // 200 array entries that all refer to the same 1 MiB string object.
  const auto refs = b.add(b.array(std::vector<std::uint64_t>(200, big)));
  const plist::test::Bytes bytes = b.build(b.add(b.dict({tokenKey, appIdKey}, {token, refs})));
  TestPackage package;
  package.write("Info.plist", std::string(bytes.begin(), bytes.end()));
  package.write("main.jsbundle", R"JS(
const M = NativeModules.DeveRerModule;
new NativeEventEmitter(NativeModules.LinkingManager).addListener('url', (e) => {
  if (e.url === 'qiro://token') M.getMixPanelToken().then((v) => console.log('token ' + v));
  if (e.url === 'qiro://appid') M.getAppId().then((a) => {
    const same = a.every((s) => s === a[0] && s.length === a[0].length);
    console.log('appId ' + a.length + ' ' + a[0].length + ' ' + same);
  });
});
console.log('listening');
)JS");
  QiroSession session(package, {});
  ASSERT_TRUE(session.waitForLine("listening", std::chrono::seconds(60)));
  const long before = session.residentKiB();
  // The file's size in KiB plus 8 MiB of slack: for a file just over 1 MiB this is about 1024 +
  // 8192 = 9216 KiB.
  const long bound = static_cast<long>(bytes.size() / 1024) + 8 * 1024;
  session.send("openurl qiro://token\n");
  ASSERT_TRUE(session.waitForLine("token mix-token", std::chrono::seconds(60)));
  // Growth is measured from before the first query, so the bound covers both queries together.
  if (kMemoryIsMeaningful) EXPECT_LT(session.residentKiB() - before, bound);
  session.send("openurl qiro://appid\n");
  // 200 elements, each 1048576 characters long and all equal to the first.
  ASSERT_TRUE(session.waitForLine("appId 200 1048576 true", std::chrono::seconds(60)));
  if (kMemoryIsMeaningful) EXPECT_LT(session.residentKiB() - before, bound);
  EXPECT_EQ(session.finish().status, 0);
}
