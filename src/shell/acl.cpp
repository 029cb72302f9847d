// Access checks for "plugin:" commands. A key in the denied map or absent
// from the allowed map is refused; otherwise one entry must match the
// request's origin and its window (or web view) label. Scopes are checked
// against the global scope of the module plus the entries' command scopes,
// with a denied match winning over an allowed one.
// Tested by src/shell/tests/acl_test.cpp.
#include "shell/acl.hpp"

#include <algorithm>

namespace valdrin::shell {
namespace {

// Matches `p` against `s` from the given positions; "*" may span anything.
bool glob_match(std::string_view p, std::string_view s) {
  std::size_t pi = 0, si = 0;
  std::size_t star_p = std::string_view::npos, star_s = 0;
  while (si < s.size()) {
    if (pi < p.size() && p[pi] == '*') {
      while (pi < p.size() && p[pi] == '*') ++pi;
      star_p = pi;
      star_s = si;
      continue;
    }
    if (pi < p.size()) {
      if (p[pi] == '?') {
        ++pi;
        ++si;
        continue;
      }
      if (p[pi] == '[') {
        std::size_t end = pi + 1;
        const bool negated = end < p.size() && (p[end] == '!' || p[end] == '^');
        if (negated) ++end;
        bool hit = false;
        std::size_t k = end;
        for (; k < p.size() && (k == end || p[k] != ']'); ++k) {
          if (k + 2 < p.size() && p[k + 1] == '-' && p[k + 2] != ']') {
            if (s[si] >= p[k] && s[si] <= p[k + 2]) hit = true;
            k += 2;
          } else if (p[k] == s[si]) {
            hit = true;
          }
        }
        if (k < p.size() && hit != negated) {
          pi = k + 1;
          ++si;
          continue;
        }
      } else if (p[pi] == s[si]) {
        ++pi;
        ++si;
        continue;
      }
    }
    if (star_p == std::string_view::npos) return false;
    pi = star_p;
    si = ++star_s;
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

bool any_match(const std::vector<GlobPattern>& patterns, std::string_view text) {
  return std::ranges::any_of(patterns, [&](const GlobPattern& g) { return g.matches(text); });
}

bool entry_matches(const AllowedCommand& entry, const CommandRequest& request) {
  if (request.origin.local != (entry.context == ExecutionContext::local)) return false;
  if (!request.origin.local && !any_match(entry.remote_urls, request.origin.url)) return false;
  return any_match(entry.windows, request.window_label) ||
         any_match(entry.webviews, request.webview_label);
}

bool scope_hit(const std::vector<ScopeEntry>& entries, std::string_view key,
               std::string_view value) {
  return std::ranges::any_of(entries, [&](const ScopeEntry& e) {
    if (e.key != key) return false;
    auto pattern = GlobPattern::compile(e.pattern);
    return pattern && pattern->matches(value);
  });
}

}  // namespace

ShellResult<GlobPattern> GlobPattern::compile(std::string_view text) {
  int depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '[') {
      if (depth > 0) return shell_error("nested character class in glob: " + std::string(text));
      ++depth;
      if (i + 1 < text.size() && (text[i + 1] == '!' || text[i + 1] == '^')) ++i;
      if (i + 1 < text.size() && text[i + 1] == ']') ++i;  // a leading ']' is literal
    } else if (text[i] == ']' && depth > 0) {
      --depth;
    }
  }
  if (depth != 0) return shell_error("unclosed character class in glob: " + std::string(text));
  return GlobPattern(std::string(text));
}

bool GlobPattern::matches(std::string_view text) const {
  return glob_match(text_, text);
}

std::optional<CommandKey> split_command_key(std::string_view key) {
  constexpr std::string_view prefix = "plugin:";
  if (!key.starts_with(prefix)) return std::nullopt;
  key.remove_prefix(prefix.size());
  const auto bar = key.find('|');
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == key.size()) return std::nullopt;
  return CommandKey{key.substr(0, bar), key.substr(bar + 1)};
}

AccessAuthority::AccessAuthority(std::map<std::string, PermissionManifest> manifests,
                                 ResolvedCapability capability)
    : manifests_(std::move(manifests)), capability_(std::move(capability)) {}

ShellResult<std::vector<const AllowedCommand*>> AccessAuthority::resolve_access(
    const CommandRequest& request) const {
  const std::string key(request.key);
  if (capability_.denied.contains(key)) return shell_error(key + " denied on this window");
  const auto allowed = capability_.allowed.find(key);
  if (allowed == capability_.allowed.end()) {
    return shell_error(key + " not allowed. Command not found");
  }
  std::vector<const AllowedCommand*> granted;
  for (const auto& entry : allowed->second) {
    if (entry_matches(entry, request)) granted.push_back(&entry);
  }
  if (granted.empty()) {
    std::string where = request.origin.local ? "the local page" : request.origin.url;
    return shell_error(key + " not allowed on window \"" + std::string(request.window_label) +
                       "\", webview \"" + std::string(request.webview_label) + "\", from " + where);
  }
  return granted;
}

bool AccessAuthority::in_scope(std::string_view module,
                               const std::vector<const AllowedCommand*>& granted,
                               std::string_view key, std::string_view value) const {
  std::vector<const Scopes*> scopes;
  if (auto it = capability_.global_scopes.find(std::string(module));
      it != capability_.global_scopes.end()) {
    scopes.push_back(&it->second);
  }
  for (const auto* entry : granted) {
    if (!entry->scope_key) continue;
    if (auto it = capability_.command_scopes.find(*entry->scope_key);
        it != capability_.command_scopes.end()) {
      scopes.push_back(&it->second);
    }
  }
  bool allowed = false;
  for (const auto* scope : scopes) {
    if (scope_hit(scope->deny, key, value)) return false;
    allowed = allowed || scope_hit(scope->allow, key, value);
  }
  return allowed;
}

}  // namespace valdrin::shell
