// A local HTTPS server for tests of the update check: a certificate authority
// made with openssl for the run, and tests/support/https_server.py listening
// on one loopback port per behaviour. Only the tests' extra roots trust it.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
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
#include "temp_dir.hpp"

#ifndef VALDRIN_TEST_SUPPORT_DIR
#error "VALDRIN_TEST_SUPPORT_DIR must name src/app/update/tests/support"
#endif

namespace valdrin::app::test_support {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A port on which nothing listens.
inline int closed_port() {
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
    dir = testing_support::make_temp_dir("valdrin-update-");
    ASSERT_FALSE(dir.empty());
    std::ofstream(dir / "ext.cnf") << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                                      "extendedKeyUsage=serverAuth\n";
    std::string d = dir.string();
    std::string cmd =
        "(cd '" + d +
        "' && "
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
        "-keyout ca.key -out ca.pem -days 2 -subj '/CN=valdrin test CA' "
        "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign "
        "&& "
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
            "same-no-entry", "newer", "newer-no-entry", "html-404", "manifest-500", "echo-headers",
            "redirect-once", "redirect-loop", "redirect-http", "cut-body", "silent",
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
    // The silent server is given up on after the stall time, so it is short
    // there; elsewhere it is long enough for a loaded machine (sanitizers).
    e.http.stall_seconds = mode == "silent" ? 2 : 20;
    return e;
  }

  static std::string answer(const UpdateEndpoint& e) {
    auto r = run_update_check(e);
    return r ? write_update_info(*r) : "error: " + r.error().text("H");
  }
};

}  // namespace valdrin::app::test_support
