// The permission manifests of the shell's core modules and plugins, and the
// one capability of the main window, resolved into allowed command keys.
#pragma once

#include <map>
#include <string>

#include "shell/acl.hpp"

namespace valdrin::config {

// By module name ("core", "core:window", "opener", ...).
[[nodiscard]] std::map<std::string, shell::PermissionManifest> build_permission_manifests();

// Resolves the capability against `manifests`; fails only on an identifier
// or a window pattern that the compiled-in data gets wrong.
[[nodiscard]] shell::ShellResult<shell::ResolvedCapability> resolve_capability(
    const std::map<std::string, shell::PermissionManifest>& manifests);

// "plugin:" + the module without "core:" + "|" + the command.
[[nodiscard]] std::string command_key(std::string_view module, std::string_view command);

}  // namespace valdrin::config
