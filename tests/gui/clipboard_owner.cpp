// Test helper: plays another program that owns the CLIPBOARD selection. It
// first pastes (asks the current owner for its text, as UTF8_STRING, with the
// same window it then owns the selection with), prints "read <text>", takes
// the selection and prints "owned". Every request for its text is printed as
// "request <target> <wall-clock milliseconds>"; UTF8_STRING is answered with
// the file's bytes as they are (NUL bytes included), or never with --silent.
// With --incr the bytes go out in the pieces of an INCR transfer, one every
// <pause> ms, each printed as "piece <n> <ms>"; a requestor that destroys
// its window before the end prints "abandoned <ms>".
// Losing the selection prints "lost" and ends it.
// Usage: valdrin_gui_clipboard_owner <text file> [--incr <piece bytes> <pause ms>] | --silent
// Tested by tests/gui/tray_test.sh (its own user).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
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

int ignore_error(Display*, XErrorEvent*) {
  return 0;  // a requestor that went away mid-transfer
}

// One INCR transfer under way: the next piece goes out `pause_ms` after the
// requestor deleted the last one.
struct Transfer {
  ::Window requestor = None;
  Atom property = None;
  std::size_t offset = 0;
  int pieces = 0;
  long long send_at = -1;  // -1: waiting for the requestor
};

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
  const bool incr = argc == 5 && std::string(argv[2]) == "--incr";
  if (argc != 2 && !incr) {
    std::fprintf(stderr,
                 "usage: valdrin_gui_clipboard_owner <text file> [--incr <piece bytes> <pause ms>]"
                 " | --silent\n");
    return 2;
  }
  const std::size_t piece_size = incr ? std::stoul(argv[3]) : 0;
  const long long pause_ms = incr ? std::stoll(argv[4]) : 0;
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
  const Atom incr_type = XInternAtom(display, "INCR", False);
  XSetErrorHandler(ignore_error);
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

  Transfer transfer;
  for (;;) {
    XEvent event;
    if (transfer.send_at >= 0) {
      const long long wait = transfer.send_at - now_ms();
      if (wait > 0 && XPending(display) == 0) {
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(wait));
      }
      if (XPending(display) == 0) {
        if (now_ms() < transfer.send_at) continue;
        const std::size_t size = std::min(piece_size, text.size() - transfer.offset);
        XChangeProperty(display, transfer.requestor, transfer.property, utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data() + transfer.offset),
                        static_cast<int>(size));
        XFlush(display);
        transfer.offset += size;
        std::printf("piece %d %lld\n", ++transfer.pieces, now_ms());
        std::fflush(stdout);
        // The empty piece after the last one ends the transfer.
        transfer.send_at = -1;
        if (size == 0) transfer = Transfer{};
        continue;
      }
    }
    XNextEvent(display, &event);
    if (event.type == DestroyNotify && event.xdestroywindow.window == transfer.requestor) {
      std::printf("abandoned %lld\n", now_ms());
      std::fflush(stdout);
      transfer = Transfer{};
      continue;
    }
    if (event.type == PropertyNotify && event.xproperty.window == transfer.requestor &&
        event.xproperty.atom == transfer.property && event.xproperty.state == PropertyDelete) {
      transfer.send_at = now_ms() + (transfer.pieces == 0 ? 0 : pause_ms);
      continue;
    }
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
    } else if (request.target == utf8 && incr) {
      if (transfer.requestor != None) {
        answer(display, request, None);  // one transfer at a time
        continue;
      }
      transfer = Transfer{request.requestor, property};
      XSelectInput(display, request.requestor, PropertyChangeMask | StructureNotifyMask);
      // A lower bound of the size is all that INCR promises.
      const long size = static_cast<long>(std::min(piece_size, text.size()));
      XChangeProperty(display, request.requestor, property, incr_type, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&size), 1);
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
