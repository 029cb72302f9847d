// The e2e tests' back end: serves the embedded page over HTTP on 127.0.0.1
// and forwards POST /invoke/<cmd> (body: the JSON arguments) to the
// application's invoke handler on the headless shell, answering
// {"ok":true,"value":<json>} or {"ok":false,"error":<json>}. PUT
// /test/clipboard sets the in-memory clipboard's text. One request per
// connection, served one at a time.
// Usage: ipc_bridge_server [port]   (0 or none: any free port; the first
// line on stdout is "listening on http://127.0.0.1:<port>/")
// Tested by the page's e2e tests (ui/tests).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/invoke_handler.hpp"
#include "app/state.hpp"
#include "config/assets.hpp"
#include "shell/headless/shell.hpp"
#include "shell/json_string.hpp"

namespace {

using namespace valdrin;

constexpr std::size_t max_request_bytes = 64u << 20;

struct Request {
  std::string method, target, body;
};

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::optional<Request> read_request(int fd) {
  std::string data;
  char buffer[65536];
  std::size_t header_end = std::string::npos, body_length = 0;
  for (;;) {
    if (header_end != std::string::npos && data.size() >= header_end + 4 + body_length) break;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return std::nullopt;
    data.append(buffer, static_cast<std::size_t>(n));
    if (data.size() > max_request_bytes) return std::nullopt;
    if (header_end == std::string::npos &&
        (header_end = data.find("\r\n\r\n")) != std::string::npos) {
      const std::string head = lower(data.substr(0, header_end));
      if (auto at = head.find("\r\ncontent-length:"); at != std::string::npos) {
        body_length = std::strtoull(head.c_str() + at + 17, nullptr, 10);
        if (body_length > max_request_bytes) return std::nullopt;
      }
    }
  }
  Request request;
  const std::string line = data.substr(0, data.find("\r\n"));
  const auto space1 = line.find(' '), space2 = line.rfind(' ');
  if (space1 == std::string::npos || space2 == space1) return std::nullopt;
  request.method = line.substr(0, space1);
  request.target = line.substr(space1 + 1, space2 - space1 - 1);
  request.body = data.substr(header_end + 4, body_length);
  return request;
}

void respond(int fd, int status, std::string_view reason, std::string_view type,
             std::string_view body, bool head_only = false) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
                    "\r\nContent-Type: " + std::string(type) +
                    "\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
  if (!head_only) out.append(body);
  std::string_view rest = out;
  while (!rest.empty()) {
    const ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

void handle(int fd, shell::headless::HeadlessShell& shell,
            const config::EmbeddedAssetTable& assets) {
  auto request = read_request(fd);
  if (!request) {
    respond(fd, 400, "Bad Request", "text/plain", "bad request");
    return;
  }
  std::string path = request->target.substr(0, request->target.find('?'));
  if (request->method == "POST" && path.starts_with("/invoke/")) {
    const std::string command = percent_decoded(path.substr(8));
    std::string body;
    if (command.starts_with("plugin:")) {
      body = R"({"ok":false,"error":)" +
             shell::json_string("plugin commands are not served here: " + command) + "}";
    } else {
      auto recorder = shell.invoke(command, shell::JsonPayload{request->body});
      auto answer = recorder->wait(std::chrono::seconds(120));
      if (!answer) {
        body = R"({"ok":false,"error":"the command ended without an answer"})";
      } else {
        body = std::string(R"({"ok":)") + (answer->ok ? "true,\"value\":" : "false,\"error\":") +
               answer->json + "}";
      }
    }
    respond(fd, 200, "OK", "application/json", body);
    return;
  }
  if (request->method == "PUT" && path == "/test/clipboard") {
    shell.clipboard().text = request->body;
    respond(fd, 204, "No Content", "text/plain", "");
    return;
  }
  if (request->method == "GET" && path == "/test/clipboard") {
    respond(fd, 200, "OK", "text/plain; charset=utf-8", shell.clipboard().text.value_or(""));
    return;
  }
  if (request->method != "GET" && request->method != "HEAD") {
    respond(fd, 405, "Method Not Allowed", "text/plain", "method not allowed");
    return;
  }
  auto served = shell::serve_asset(assets, path);
  if (!served) {
    respond(fd, 404, "Not Found", "text/plain", served.error().message);
    return;
  }
  respond(
      fd, 200, "OK", served->content_type,
      std::string_view(reinterpret_cast<const char*>(served->bytes.data()), served->bytes.size()),
      request->method == "HEAD");
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  const int port = argc > 1 ? std::atoi(argv[1]) : 0;
  const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int yes = 1;
  setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only
  if (server < 0 || ::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(server, 16) != 0) {
    std::perror("ipc_bridge_server");
    return 1;
  }
  socklen_t length = sizeof address;
  getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);

  shell::Builder builder;
  builder.plugin(shell::ClipboardPlugin{})
      .plugin(shell::NotificationPlugin{})
      .manage<app::LastSettings>()
      .manage<app::CleanGate>()
      .invoke_handler(app::invoke_handler);
  shell::headless::HeadlessShell shell(std::move(builder));
  (void)shell.start();
  const config::EmbeddedAssetTable assets = config::embedded_asset_table();

  std::printf("listening on http://127.0.0.1:%d/\n", ntohs(address.sin_port));
  std::fflush(stdout);
  for (;;) {
    const int client = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    timeval timeout{30, 0};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    handle(client, shell, assets);
    ::close(client);
  }
}
