// The clipboard service on the X11 CLIPBOARD selection, as UTF-8 text. A
// write makes this process the owner through GTK (under X11 the text lives
// only as long as the process does). A read asks GTK only when one of GTK's
// own windows owns the selection, since GTK then answers at once from its own
// data; another program's text is read over an X connection of the service's
// own and waited for there, with one time limit and one size bound for all
// of it. GTK's wait for another owner runs a nested main
// loop, which would handle the program's other events (tray, hot key, IPC,
// windows) in the middle of a clean.
// Tested by tests/gui/tray_test.sh.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <poll.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>

#include "shell/gtk/services.hpp"

namespace valdrin::shell::gtk {
namespace {

// One limit for the whole read of another program's text, however it comes:
// an owner that has not sent all of it by then is taken as having no text.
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

struct Property {
  std::string bytes;
  Atom type = None;
  bool too_large = false;  // more than the limit; `bytes` is then empty
};

// Reads and deletes `property` of `window`, fetching no more than `limit` bytes.
std::optional<Property> take_property(Display* display, ::Window window, Atom property,
                                      std::size_t limit) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The length is in 32-bit units; one more of them shows that the limit is passed.
  if (XGetWindowProperty(display, window, property, 0, static_cast<long>(limit / 4 + 1), True,
                         AnyPropertyType, &type, &format, &count, &after, &data) != Success) {
    return std::nullopt;
  }
  Property taken{{}, type, false};
  if (data) {
    // Xlib hands 32-bit items over as longs.
    const std::size_t item = format == 32 ? sizeof(long) : static_cast<unsigned>(format / 8);
    const std::size_t size = format == 32 ? count * 4 : count * item;
    if (size > limit || after > 0) {
      taken.too_large = true;
    } else {
      taken.bytes.assign(reinterpret_cast<const char*>(data), count * item);
    }
    XFree(data);
  } else if (after > 0) {
    taken.too_large = true;
  }
  return taken;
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

// What an owner answered for one target.
struct Answer {
  enum class Kind { bytes, refused, silent, too_large } kind;
  std::string bytes;
};

// Asks the owner of `selection` for it as `target`. The whole answer must
// come by `deadline` and hold no more than `limit` bytes, large text in
// pieces included.
Answer convert_selection(Display* display, ::Window window, Atom selection, Atom target,
                         Atom property, Clock::time_point deadline, std::size_t limit) {
  const Atom incr = XInternAtom(display, "INCR", False);
  XConvertSelection(display, selection, target, property, window, CurrentTime);
  XFlush(display);
  auto notified = wait_for_event(display, deadline, [&](const XEvent& e) {
    return e.type == SelectionNotify && e.xselection.selection == selection;
  });
  if (!notified) return {Answer::Kind::silent, {}};
  if (notified->xselection.property == None) return {Answer::Kind::refused, {}};
  auto first = take_property(display, window, property, limit);
  if (!first) return {Answer::Kind::refused, {}};
  if (first->too_large) return {Answer::Kind::too_large, {}};
  if (first->type != incr) {
    if (first->type != target) return {Answer::Kind::refused, {}};
    return {Answer::Kind::bytes, std::move(first->bytes)};
  }
  // Each piece is announced by a new value of the property; an empty one ends it.
  std::string text;
  for (;;) {
    auto changed = wait_for_event(display, deadline, [&](const XEvent& e) {
      return e.type == PropertyNotify && e.xproperty.atom == property &&
             e.xproperty.state == PropertyNewValue;
    });
    if (!changed) return {Answer::Kind::silent, {}};
    auto piece = take_property(display, window, property, limit - text.size());
    if (!piece) return {Answer::Kind::refused, {}};
    if (piece->too_large) {
      return {Answer::Kind::too_large, {}};
    }
    if (piece->bytes.empty()) break;
    text += piece->bytes;
  }
  return {Answer::Kind::bytes, std::move(text)};
}

// A NUL byte ends a text for the programs it is handed to, so text holding
// one cannot be converted as a whole.
bool is_clean_utf8(const std::string& text) {
  return text.find('\0') == std::string::npos &&
         g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

// Another program's text: UTF8_STRING, or STRING (Latin-1) from an owner
// that refuses the first. One answer time covers both questions, so an owner
// that never answers ends the read once.
ShellResult<std::string> read_from_owner(Display* display, Atom selection, std::size_t limit) {
  const ::Window window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(display, window, PropertyChangeMask);
  const Atom property = XInternAtom(display, "VALDRIN_CLIPBOARD", False);
  const auto deadline = Clock::now() + answer_time;
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Answer answer = convert_selection(display, window, selection, utf8, property, deadline, limit);
  bool latin1 = false;
  if (answer.kind == Answer::Kind::refused) {
    answer = convert_selection(display, window, selection, XA_STRING, property, deadline, limit);
    latin1 = true;
  }
  XDestroyWindow(display, window);
  if (answer.kind == Answer::Kind::too_large) {
    const std::string size = limit % (1u << 20) == 0 ? std::to_string(limit >> 20) + " MiB"
                                                     : std::to_string(limit) + " bytes";
    return shell_error(
        clipboard_text(ClipboardFailure::unknown, "the text is larger than " + size));
  }
  if (answer.kind != Answer::Kind::bytes) {
    return shell_error(clipboard_text(ClipboardFailure::content_not_available));
  }
  std::string text = latin1 ? latin1_to_utf8(answer.bytes) : std::move(answer.bytes);
  if (!is_clean_utf8(text)) return shell_error(clipboard_text(ClipboardFailure::conversion));
  return text;
}

// GTK answers a request at once, from its own data, exactly when the owner
// is the window of one of its widgets; for any other window (GDK also keeps
// windows of other programs that have talked to it) it would wait.
bool owned_by_gtk(GdkDisplay* display) {
  GdkWindow* owner = gdk_selection_owner_get_for_display(display, GDK_SELECTION_CLIPBOARD);
  gpointer widget = nullptr;
  if (owner) gdk_window_get_user_data(owner, &widget);
  return widget != nullptr;
}

struct OwnRead {
  bool answered = false;
  bool abandoned = false;
  std::optional<std::string> text;
};

void on_own_text(GtkClipboard*, const gchar* text, gpointer data) {
  auto* read = static_cast<OwnRead*>(data);
  if (read->abandoned) {
    delete read;
    return;
  }
  read->answered = true;
  if (text) read->text = text;
}

// This process's own clipboard text from GTK, or nothing when GTK did not
// answer at once (another program took the selection in the meantime).
std::optional<ShellResult<std::string>> read_own(GtkClipboard* clipboard) {
  auto* read = new OwnRead;
  gtk_clipboard_request_text(clipboard, on_own_text, read);
  if (!read->answered) {
    read->abandoned = true;  // on_own_text frees it when GTK gives up
    return std::nullopt;
  }
  std::optional<std::string> text = std::move(read->text);
  delete read;
  if (!text) return shell_error(clipboard_text(ClipboardFailure::content_not_available));
  return std::move(*text);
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
  explicit GtkClipboardService(std::size_t max_bytes) : max_bytes_(max_bytes) {}

  ShellResult<std::string> read_text() override {
    GdkDisplay* gdk_display = gdk_display_get_default();
    if (!gdk_display || !GDK_IS_X11_DISPLAY(gdk_display)) {
      return shell_error(clipboard_text(ClipboardFailure::not_supported));
    }
    if (owned_by_gtk(gdk_display)) {
      if (auto own = read_own(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD))) return std::move(*own);
    }
    Display* display = XOpenDisplay(DisplayString(gdk_x11_display_get_xdisplay(gdk_display)));
    if (!display) return shell_error(clipboard_text(ClipboardFailure::not_supported));
    const Atom selection = XInternAtom(display, "CLIPBOARD", False);
    ShellResult<std::string> text =
        shell_error(clipboard_text(ClipboardFailure::content_not_available));
    if (XGetSelectionOwner(display, selection) != None) {
      text = read_from_owner(display, selection, max_bytes_);
    }
    XCloseDisplay(display);
    return text;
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

 private:
  std::size_t max_bytes_;
};

}  // namespace

std::shared_ptr<Clipboard> make_clipboard(std::size_t max_bytes) {
  return std::make_shared<GtkClipboardService>(max_bytes);
}

}  // namespace valdrin::shell::gtk
