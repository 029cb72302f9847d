// The access authority: permission manifests, the resolved capability, and
// the judge of every "plugin:" request the page sends (command key, window,
// web view, origin), with the scope checks of the commands that carry one.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/error.hpp"

namespace valdrin::shell {

// A compiled glob: "*" and "**" match any run of characters (separators
// included), "?" one character, "[...]" a class ("[!...]" negated).
class GlobPattern {
 public:
  [[nodiscard]] static ShellResult<GlobPattern> compile(std::string_view text);
  [[nodiscard]] bool matches(std::string_view text) const;
  [[nodiscard]] const std::string& text() const { return text_; }

 private:
  explicit GlobPattern(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// One key ("url", "path") and its pattern.
struct ScopeEntry {
  std::string key;
  std::string pattern;

  friend bool operator==(const ScopeEntry&, const ScopeEntry&) = default;
};

struct Scopes {
  std::vector<ScopeEntry> allow;
  std::vector<ScopeEntry> deny;
};

struct Permission {
  std::string identifier;
  std::vector<std::string> allow;  // command names
  std::vector<std::string> deny;
  std::optional<Scopes> scope;
};

struct PermissionSet {
  std::string identifier;
  std::vector<std::string> permissions;  // permission or set identifiers
};

struct PermissionManifest {
  std::string module;
  std::map<std::string, Permission> permissions;  // by identifier
  std::optional<PermissionSet> default_set;
  std::map<std::string, PermissionSet> sets;
};

enum class ExecutionContext { local, remote };

struct AllowedCommand {
  ExecutionContext context = ExecutionContext::local;
  std::vector<GlobPattern> remote_urls;  // for a remote context only
  std::vector<GlobPattern> windows;
  std::vector<GlobPattern> webviews;
  std::optional<std::uint64_t> scope_key;
};

struct ResolvedCapability {
  std::map<std::string, std::vector<AllowedCommand>> allowed;  // by command key
  std::map<std::string, std::vector<AllowedCommand>> denied;
  std::map<std::uint64_t, Scopes> command_scopes;
  std::map<std::string, Scopes> global_scopes;  // by module name
};

// Where a request comes from: the application's own page, or a remote address.
struct RequestOrigin {
  bool local = true;
  std::string url;  // of a remote page
};

struct CommandRequest {
  std::string_view key;  // "plugin:<module>|<command>"
  std::string_view window_label;
  std::string_view webview_label;
  RequestOrigin origin;
};

class AccessAuthority {
 public:
  AccessAuthority(std::map<std::string, PermissionManifest> manifests,
                  ResolvedCapability capability);

  // The entries that allow the request, or the refusal text.
  [[nodiscard]] ShellResult<std::vector<const AllowedCommand*>> resolve_access(
      const CommandRequest& request) const;

  // True when `value` matches an allowed entry of `key` ("url", "path") in
  // the module's global scope or the command scopes of `granted`, and no
  // denied one.
  [[nodiscard]] bool in_scope(std::string_view module,
                              const std::vector<const AllowedCommand*>& granted,
                              std::string_view key, std::string_view value) const;

  [[nodiscard]] const std::map<std::string, PermissionManifest>& manifests() const {
    return manifests_;
  }
  [[nodiscard]] const ResolvedCapability& capability() const { return capability_; }

 private:
  std::map<std::string, PermissionManifest> manifests_;
  ResolvedCapability capability_;
};

// "plugin:opener|open_url" -> module "opener", command "open_url".
struct CommandKey {
  std::string_view module;
  std::string_view command;
};
[[nodiscard]] std::optional<CommandKey> split_command_key(std::string_view key);

}  // namespace valdrin::shell
