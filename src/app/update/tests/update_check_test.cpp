// The update check end to end against a local HTTPS server (a certificate
// authority made here, trusted only through the test's extra roots), and the
// manifest evaluation on its own.
#include "app/update/tests/support/local_https.hpp"

namespace valdrin::app {
namespace {

using test_support::closed_port;
using test_support::LocalHttps;

TEST_F(LocalHttps, AnswersEveryServerBehaviour) {
  const std::string same_url = "https://dl/0.1.1.exe";
  struct Row {
    const char* mode;
    std::string expected;
  };
  const Row rows[] = {
      {"same",
       R"({"updateAvailable":false,"currentVersion":"0.1.1","latestVersion":"0.1.1","downloadUrl":"https://dl/0.1.1.exe","notes":null,"history":[]})"},
      {"same-no-entry",
       R"({"updateAvailable":false,"currentVersion":"0.1.1","latestVersion":"0.1.1","downloadUrl":null,"notes":null,"history":[]})"},
      {"newer",
       R"({"updateAvailable":true,"currentVersion":"0.1.1","latestVersion":"0.2.0","downloadUrl":"https://dl/0.2.0.exe","notes":"Faster.","history":[{"version":"0.2.0","pubDate":"2026-12-01","changes":["a","b"]},{"version":"0.1.1","pubDate":"2026-06-01","changes":[]}]})"},
      {"newer-no-entry", "error: no download is published for this platform yet"},
      {"html-404", "error: version.json was malformed: error decoding response body"},
      {"manifest-500",
       R"({"updateAvailable":false,"currentVersion":"0.1.1","latestVersion":"0.1.1","downloadUrl":"https://dl/0.1.1.exe","notes":null,"history":[]})"},
      {"redirect-once",
       R"({"updateAvailable":true,"currentVersion":"0.1.1","latestVersion":"0.2.0","downloadUrl":"https://dl/0.2.0.exe","notes":"Faster.","history":[{"version":"0.2.0","pubDate":"2026-12-01","changes":["a","b"]},{"version":"0.1.1","pubDate":"2026-06-01","changes":[]}]})"},
      {"cut-body", "error: version.json was malformed: error decoding response body"},
  };
  for (const auto& row : rows) EXPECT_EQ(answer(endpoint(row.mode)), row.expected) << row.mode;
}

TEST_F(LocalHttps, FailuresBeforeTheHeadAreUnreachableAndNameTheAddress) {
  auto loop = endpoint("redirect-loop");
  EXPECT_EQ(answer(loop), "error: couldn't reach H: error following redirect for url (https://" +
                              loop.host + "/r11)");

  // Redirects are followed over https only; one to http cannot be followed.
  auto to_http = endpoint("redirect-http");
  EXPECT_EQ(answer(to_http), "error: couldn't reach H: error following redirect for url (http://" +
                                 to_http.host + "/version.json)");

  auto silent = endpoint("silent");
  EXPECT_EQ(answer(silent), "error: couldn't reach H: error sending request for url (" +
                                silent.manifest_url() + ")");

  UpdateEndpoint closed{"127.0.0.1:" + std::to_string(closed_port()), {}};
  closed.http.stall_seconds = 2;
  EXPECT_EQ(answer(closed), "error: couldn't reach H: error sending request for url (" +
                                closed.manifest_url() + ")");

  // Only the built-in roots: the test authority is not among them.
  auto untrusted = endpoint("same", false);
  EXPECT_EQ(answer(untrusted), "error: couldn't reach H: error sending request for url (" +
                                   untrusted.manifest_url() + ")");
}

TEST_F(LocalHttps, TakesTheProxyFromTheEnvironment) {
  const std::string proxy = "http://127.0.0.1:" + std::to_string(closed_port());
  for (const char* var : {"HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) {
    setenv(var, proxy.c_str(), 1);
    auto e = endpoint("same");
    EXPECT_TRUE(answer(e).starts_with("error: couldn't reach H: error sending request")) << var;
    unsetenv(var);
  }
  setenv("HTTPS_PROXY", proxy.c_str(), 1);
  setenv("NO_PROXY", "127.0.0.1", 1);
  EXPECT_TRUE(answer(endpoint("same")).starts_with("{")) << "NO_PROXY ignored";
  unsetenv("HTTPS_PROXY");
  unsetenv("NO_PROXY");
}

TEST_F(LocalHttps, SendsAcceptAnyAndNoUserAgent) {
  auto r = run_update_check(endpoint("echo-headers"));
  ASSERT_TRUE(r) << r.error().text("H");
  ASSERT_TRUE(r->notes);
  EXPECT_NE(r->notes->find(R"("accept": "*/*")"), std::string::npos) << *r->notes;
  EXPECT_EQ(r->notes->find("user-agent"), std::string::npos) << *r->notes;
}

TEST(EvaluateManifest, ComparesVersionsAndChoosesThePlatform) {
  auto manifest = [](const std::string& version, bool entry) {
    std::string platforms = entry ? R"([{"os":"windows","arch":"x86_64","url":"U"}])" : "[]";
    return R"({"version":")" + version + R"(","platforms":)" + platforms + "}";
  };
  struct Row {
    std::string version;
    bool entry;
    const char* expected;  // "true", "false" or the error text
  };
  const Row rows[] = {
      {"0.1.0", true, "false"},
      {"0.1.1-rc.1", true, "false"},
      {"0.1.1", true, "false"},
      {"0.1.1", false, "false"},
      {"0.10.0", true, "true"},
      {"0.2.0", true, "true"},
      {"0.1.1+win.7", true, "true"},
      {"0.2.0", false, "no download is published for this platform yet"},
      {"v0.2.0", true,
       "version.json was malformed: unexpected character 'v' while parsing major version number"},
      {"0.2", true,
       "version.json was malformed: unexpected end of input while parsing minor version number"},
  };
  for (const auto& row : rows) {
    auto r = evaluate_manifest(manifest(row.version, row.entry));
    std::string got = r ? (r->updateAvailable ? "true" : "false") : r.error().text("H");
    EXPECT_EQ(got, row.expected) << row.version << " entry=" << row.entry;
  }
  auto r = evaluate_manifest(R"({"version":"0.1.1","platforms":[]}x)");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text("H"), "version.json was malformed: error decoding response body");
}

}  // namespace
}  // namespace valdrin::app
