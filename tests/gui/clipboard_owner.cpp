// Test helper: plays another program that owns the CLIPBOARD selection. It
// first pastes (asks the current owner for its text, as UTF8_STRING, with the
// same window it then owns the selection with), prints "read <text>", takes
// the selection and prints "owned". Every request for its text is printed as
// "request <target> <wall-clock milliseconds>"; UTF8_STRING is answered with
// the file's bytes as they are (NUL bytes included), or never with --silent.
// Losing the selection prints "lost" and ends it.
// Usage: valdrin_gui_clipboard_owner <text file> | --silent
// Tested by tests/gui/tray_test.sh (its own user).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

long long now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Waits up to `ms` for an event of `type`; false when none came.
bool next_event(Display* display, int type, XEvent& event, int ms) {
  const long long until = now_ms() + ms;
  for (;;) {
    while (XPending(display) > 0) {
      XNextEvent(display, &event);
      if (event.type == type) return true;
    }
    const long long left = until - now_ms();
    if (left <= 0) return false;
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left));
  }
}

// The current owner's text, or why there is none.
std::string paste(Display* display, ::Window window, Atom clipboard, Atom utf8) {
  if (XGetSelectionOwner(display, clipboard) == None) return "(no owner)";
  const Atom property = XInternAtom(display, "VALDRIN_TEST_PASTE", False);
  XConvertSelection(display, clipboard, utf8, property, window, CurrentTime);
  XEvent event;
  if (!next_event(display, SelectionNotify, event, 30000)) return "(no answer)";
  if (event.xselection.property == None) return "(refused)";
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string text;
  if (XGetWindowProperty(display, window, property, 0, LONG_MAX / 4, True, AnyPropertyType, &type,
                         &format, &count, &after, &data) == Success &&
      data) {
    text.assign(reinterpret_cast<const char*>(data), count);
    XFree(data);
  }
  return text;
}

void answer(Display* display, const XSelectionRequestEvent& request, Atom property) {
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.requestor = request.requestor;
  reply.xselection.selection = request.selection;
  reply.xselection.target = request.target;
  reply.xselection.property = property;
  reply.xselection.time = request.time;
  XSendEvent(display, request.requestor, False, NoEventMask, &reply);
  XFlush(display);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: valdrin_gui_clipboard_owner <text file> | --silent\n");
    return 2;
  }
  const bool silent = std::string(argv[1]) == "--silent";
  std::string text;
  if (!silent) {
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "valdrin_gui_clipboard_owner: cannot read %s\n", argv[1]);
      return 1;
    }
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "valdrin_gui_clipboard_owner: cannot open the display\n");
    return 1;
  }
  const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const Atom targets = XInternAtom(display, "TARGETS", False);
  const ::Window window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(display, window, PropertyChangeMask);

  std::printf("read %s\n", paste(display, window, clipboard, utf8).c_str());
  XSetSelectionOwner(display, clipboard, window, CurrentTime);
  if (XGetSelectionOwner(display, clipboard) != window) {
    std::fprintf(stderr, "valdrin_gui_clipboard_owner: could not take the clipboard\n");
    return 1;
  }
  std::printf("owned\n");
  std::fflush(stdout);

  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == SelectionClear) {
      std::printf("lost\n");
      std::fflush(stdout);
      return 0;
    }
    if (event.type != SelectionRequest) continue;
    const XSelectionRequestEvent& request = event.xselectionrequest;
    char* name = XGetAtomName(display, request.target);
    std::printf("request %s %lld\n", name ? name : "?", now_ms());
    std::fflush(stdout);
    if (name) XFree(name);
    if (silent) continue;
    const Atom property = request.property == None ? request.target : request.property;
    if (request.target == targets) {
      const Atom offered[] = {targets, utf8};
      XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(offered), 2);
      answer(display, request, property);
    } else if (request.target == utf8) {
      XChangeProperty(display, request.requestor, property, utf8, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(text.data()),
                      static_cast<int>(text.size()));
      answer(display, request, property);
    } else {
      answer(display, request, None);
    }
  }
}
