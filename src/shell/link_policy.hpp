// Which link clicks in the page go to the system's default handler instead
// of the web view: a primary-button click without Meta or Alt, on a link
// whose target is "_blank" or with Control or Shift held, to an address of
// the scheme http, https, mailto or tel.
#pragma once

#include <string_view>

namespace valdrin::shell {

struct LinkClick {
  std::string_view uri;
  bool link_clicked = false;  // a navigation started by clicking a link
  unsigned mouse_button = 0;  // 1 is the primary button
  bool new_window = false;    // the link's target is "_blank"
  bool control_or_shift = false;
  bool meta_or_alt = false;
};

[[nodiscard]] bool opens_externally(const LinkClick& click);

}  // namespace valdrin::shell
