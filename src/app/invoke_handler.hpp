// The one dispatcher that start-up installs in the shell for every IPC call.
#pragma once

#include "shell/invoke.hpp"

namespace valdrin::app {

// True when the command name is one of the six (compared byte for byte): the
// request has been answered, or, for check_for_update, its answer channel was
// moved into a task that answers when it ends. False for any other name: the
// request is left untouched and unanswered for the shell.
bool invoke_handler(shell::InvokeRequest& request);

}  // namespace valdrin::app
