// The update check end to end against a local HTTPS server (a certificate
// authority made here, trusted only through the test's extra roots), and the
// manifest evaluation on its own.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "app/update/update.hpp"

#ifndef VALDRIN_TEST_SUPPORT_DIR
#error "VALDRIN_TEST_SUPPORT_DIR must name src/app/update/tests/support"
#endif

namespace valdrin::app {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A port on which nothing listens.
int closed_port() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

class LocalHttps : public ::testing::Test {
 protected:
  static inline fs::path dir;
  static inline std::string ca_pem;
  static inline std::map<std::string, int> ports;
  static inline pid_t server = -1;
  static inline int server_stdin = -1;

  static void SetUpTestSuite() {
    dir = fs::temp_directory_path() / ("valdrin-update-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "ext.cnf") << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                                      "extendedKeyUsage=serverAuth\n";
    std::string d = dir.string();
    std::string cmd =
        "(cd '" + d + "' && "
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
        "-keyout ca.key -out ca.pem -days 2 -subj '/CN=valdrin test CA' "
        "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign && "
        "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key "
        "-out server.csr -subj /CN=127.0.0.1 && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
        "-out server.pem -days 2 -extfile ext.cnf) >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "openssl failed";
    ca_pem = read_file(dir / "ca.pem");

    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    server = fork();
    if (server == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      std::string script = std::string(VALDRIN_TEST_SUPPORT_DIR) + "/https_server.py";
      std::string cert = d + "/server.pem", key = d + "/server.key";
      execl("/usr/bin/python3", "python3", script.c_str(), cert.c_str(), key.c_str(), "same",
            "same-no-entry", "newer", "newer-no-entry", "html-404", "manifest-500",
            "echo-headers", "redirect-once", "redirect-loop", "cut-body", "silent",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    server_stdin = in[1];
    // The ready line: {"same": 41234, ...}
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    ASSERT_FALSE(line.empty()) << "server did not start";
    for (std::size_t p = line.find('"'); p != std::string::npos; p = line.find('"', p)) {
      auto q = line.find('"', p + 1);
      std::string name = line.substr(p + 1, q - p - 1);
      auto colon = line.find(':', q);
      ports[name] = std::atoi(line.c_str() + colon + 1);
      p = line.find_first_of(",}", colon);
      if (p == std::string::npos) break;
    }
  }

  static void TearDownTestSuite() {
    if (server_stdin >= 0) close(server_stdin);
    if (server > 0) {
      kill(server, SIGTERM);
      waitpid(server, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  static UpdateEndpoint endpoint(const std::string& mode, bool trust_test_ca = true) {
    UpdateEndpoint e{"127.0.0.1:" + std::to_string(ports.at(mode)), {}};
    if (trust_test_ca) e.http.extra_roots_pem = ca_pem;
    e.http.stall_seconds = 2;
    return e;
  }

  static std::string answer(const UpdateEndpoint& e) {
    auto r = run_update_check(e);
    return r ? write_update_info(*r) : "error: " + r.error().text("H");
  }
};

TEST_F(LocalHttps, AnswersEveryServerBehaviour) {
  const std::string same_url = "https://dl/0.1.1.exe";
  struct Row {
    const char* mode;
    std::string expected;
  };
  const Row rows[] = {
      {"same", R"({"updateAvailable":false,"currentVersion":"0.1.1","latestVersion":"0.1.1","downloadUrl":"https://dl/0.1.1.exe","notes":null,"history":[]})"},
      {"same-no-entry", R"({"updateAvailable":false,"currentVersion":"0.1.1","latestVersion":"0.1.1","downloadUrl":null,"notes":null,"history":[]})"},
      {"newer", R"({"updateAvailable":true,"currentVersion":"0.1.1","latestVersion":"0.2.0","downloadUrl":"https://dl/0.2.0.exe","notes":"Faster.","history":[{"version":"0.2.0","pubDate":"2026-12-01","changes":["a","b"]},{"version":"0.1.1","pubDate":"2026-06-01","changes":[]}]})"},
      {"newer-no-entry", "error: no download is published for this platform yet"},
      {"html-404", "error: version.json was malformed: error decoding response body"},
      {"manifest-500", R"({"updateAvailable":false,"currentVersion":"0.1.1","latestVersion":"0.1.1","downloadUrl":"https://dl/0.1.1.exe","notes":null,"history":[]})"},
      {"redirect-once", R"({"updateAvailable":true,"currentVersion":"0.1.1","latestVersion":"0.2.0","downloadUrl":"https://dl/0.2.0.exe","notes":"Faster.","history":[{"version":"0.2.0","pubDate":"2026-12-01","changes":["a","b"]},{"version":"0.1.1","pubDate":"2026-06-01","changes":[]}]})"},
      {"cut-body", "error: version.json was malformed: error decoding response body"},
  };
  for (const auto& row : rows) EXPECT_EQ(answer(endpoint(row.mode)), row.expected) << row.mode;
}

TEST_F(LocalHttps, FailuresBeforeTheHeadAreUnreachableAndNameTheAddress) {
  auto loop = endpoint("redirect-loop");
  EXPECT_EQ(answer(loop), "error: couldn't reach H: error following redirect for url (https://" +
                              loop.host + "/r11)");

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
      {"v0.2.0", true, "version.json was malformed: unexpected character 'v' while parsing major version number"},
      {"0.2", true, "version.json was malformed: unexpected end of input while parsing minor version number"},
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
