// The clipboard service on the X11 CLIPBOARD selection, as UTF-8 text. A
// write makes this process the owner through GTK (under X11 the text lives
// only as long as the process does). A read of another program's text goes
// over an X connection of its own and waits for that owner there: GTK's own
// wait runs a nested main loop, which would handle the program's other events
// (tray, hot key, IPC, windows) in the middle of a clean.
// Tested by tests/gui/tray_test.sh.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <poll.h>

#include <chrono>
#include <climits>
#include <optional>
#include <string>

#include "shell/gtk/services.hpp"

namespace valdrin::shell::gtk {
namespace {

// An owner that has not answered by then is taken as having no text.
constexpr std::chrono::seconds answer_time{10};

using Clock = std::chrono::steady_clock;

// The next event of `display` for which `wanted` holds, or nothing by `deadline`.
template <class Wanted>
std::optional<XEvent> wait_for_event(Display* display, Clock::time_point deadline, Wanted wanted) {
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (wanted(event)) return event;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left));
  }
}

// Reads and deletes `property` of `window`: its bytes and type, or nothing.
std::optional<std::pair<std::string, Atom>> take_property(Display* display, ::Window window,
                                                          Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, LONG_MAX / 4, True, AnyPropertyType, &type,
                         &format, &count, &after, &data) != Success) {
    return std::nullopt;
  }
  std::string bytes;
  if (data) {
    bytes.assign(reinterpret_cast<const char*>(data), count * static_cast<unsigned>(format / 8));
    XFree(data);
  }
  return std::pair{std::move(bytes), type};
}

std::string latin1_to_utf8(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The selection's text as `target` (UTF8_STRING or STRING), or nothing when
// the owner does not offer it, does not answer, or sends what is not text.
std::optional<std::string> convert_selection(Display* display, ::Window window, Atom selection,
                                             Atom target, Atom property) {
  const Atom incr = XInternAtom(display, "INCR", False);
  const auto deadline = Clock::now() + answer_time;
  XConvertSelection(display, selection, target, property, window, CurrentTime);
  XFlush(display);
  auto notified = wait_for_event(display, deadline, [&](const XEvent& e) {
    return e.type == SelectionNotify && e.xselection.selection == selection;
  });
  if (!notified || notified->xselection.property == None) return std::nullopt;
  auto first = take_property(display, window, property);
  if (!first) return std::nullopt;
  std::string text;
  if (first->second == incr) {
    // Large text comes in pieces, each announced by a new value of the
    // property; an empty piece ends it.
    for (;;) {
      auto changed = wait_for_event(display, Clock::now() + answer_time, [&](const XEvent& e) {
        return e.type == PropertyNotify && e.xproperty.atom == property &&
               e.xproperty.state == PropertyNewValue;
      });
      if (!changed) return std::nullopt;
      auto piece = take_property(display, window, property);
      if (!piece) return std::nullopt;
      if (piece->first.empty()) break;
      text += piece->first;
    }
  } else {
    if (first->second != target) return std::nullopt;
    text = std::move(first->first);
  }
  if (target == XA_STRING) return latin1_to_utf8(text);
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    return std::nullopt;
  }
  return text;
}

void provide_text(GtkClipboard*, GtkSelectionData* selection, guint, gpointer data) {
  const auto* text = static_cast<const std::string*>(data);
  gtk_selection_data_set_text(selection, text->data(), static_cast<gint>(text->size()));
}

void forget_text(GtkClipboard*, gpointer data) {
  delete static_cast<std::string*>(data);
}

class GtkClipboardService final : public Clipboard {
 public:
  ShellResult<std::string> read_text() override {
    GdkDisplay* gdk_display = gdk_display_get_default();
    if (!gdk_display || !GDK_IS_X11_DISPLAY(gdk_display)) {
      return shell_error(clipboard_text(ClipboardFailure::not_supported));
    }
    Display* display = XOpenDisplay(DisplayString(gdk_x11_display_get_xdisplay(gdk_display)));
    if (!display) return shell_error(clipboard_text(ClipboardFailure::not_supported));
    const Atom selection = XInternAtom(display, "CLIPBOARD", False);
    const ::Window owner = XGetSelectionOwner(display, selection);
    std::optional<std::string> text;
    if (owner != None && gdk_x11_window_lookup_for_display(gdk_display, owner)) {
      // This process owns it (our own write, or the page's copy): GTK answers
      // at once from its own data, without waiting in a loop.
      if (gchar* own = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD))) {
        text = own;
        g_free(own);
      }
    } else if (owner != None) {
      const ::Window window =
          XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
      XSelectInput(display, window, PropertyChangeMask);
      const Atom property = XInternAtom(display, "VALDRIN_CLIPBOARD", False);
      text = convert_selection(display, window, selection,
                               XInternAtom(display, "UTF8_STRING", False), property);
      if (!text) text = convert_selection(display, window, selection, XA_STRING, property);
      XDestroyWindow(display, window);
    }
    XCloseDisplay(display);
    if (!text) return shell_error(clipboard_text(ClipboardFailure::content_not_available));
    return std::move(*text);
  }

  ShellResult<void> write_text(std::string_view text) override {
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
      return shell_error(clipboard_text(ClipboardFailure::conversion));
    }
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (!clipboard) return shell_error(clipboard_text(ClipboardFailure::not_supported));
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_text_targets(list, 0);
    gint count = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
    gtk_target_list_unref(list);
    auto* owned = new std::string(text);
    // On success GTK owns `owned` and frees it through forget_text.
    const bool taken = gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(count),
                                                   provide_text, forget_text, owned);
    gtk_target_table_free(targets, count);
    if (!taken) {
      delete owned;
      return shell_error(clipboard_text(ClipboardFailure::unknown,
                                        "could not take ownership of the CLIPBOARD selection"));
    }
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
    return {};
  }
};

}  // namespace

std::shared_ptr<Clipboard> make_clipboard() {
  return std::make_shared<GtkClipboardService>();
}

}  // namespace valdrin::shell::gtk
