// The root certificate authorities the update check trusts: Debian's
// ca-certificates bundle as it was when the program was built (PEM).
#pragma once

#include <string_view>

namespace valdrin::app {

[[nodiscard]] std::string_view ca_bundle();

}  // namespace valdrin::app
