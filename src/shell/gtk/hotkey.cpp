// The global-shortcut service on X11: XGrabKey on the root window for the
// accelerator's key and modifiers in every combination of the lock keys
// (Caps, Num and Scroll Lock), under GDK's error trap, where BadAccess means
// another client holds the key. A GDK event filter turns the grabbed key's
// presses and releases into shortcut events; the server's auto-repeat while
// the key is held is swallowed, so holding the keys gives one Pressed.
// Tested by tests/gui/tray_test.sh.
#include "shell/gtk/services.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cctype>
#include <list>
#include <optional>
#include <string>
#include <vector>

namespace valdrin::shell::gtk {
namespace {

constexpr unsigned chord_mask = ControlMask | ShiftMask | Mod1Mask | Mod4Mask;

struct Chord {
  unsigned modifiers = 0;
  KeySym key = NoSymbol;
};

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::optional<Chord> parse_accelerator(std::string_view accelerator) {
  Chord chord;
  std::string_view rest = accelerator;
  while (true) {
    const auto plus = rest.find('+');
    const std::string part = lower(rest.substr(0, plus));
    if (plus == std::string_view::npos) {
      if (part.size() == 1 && std::isalnum(static_cast<unsigned char>(part[0]))) {
        chord.key = XStringToKeysym(part.c_str());
      } else if (!part.empty()) {
        std::string name(rest);  // names such as F5, Space, Home
        name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
        chord.key = XStringToKeysym(name.c_str());
      }
      if (chord.key == NoSymbol) return std::nullopt;
      return chord;
    }
    if (part == "cmdorctrl" || part == "commandorcontrol" || part == "ctrl" || part == "control") {
      chord.modifiers |= ControlMask;
    } else if (part == "shift") {
      chord.modifiers |= ShiftMask;
    } else if (part == "alt" || part == "option") {
      chord.modifiers |= Mod1Mask;
    } else if (part == "super" || part == "meta" || part == "cmd" || part == "command") {
      chord.modifiers |= Mod4Mask;
    } else {
      return std::nullopt;
    }
    rest.remove_prefix(plus + 1);
  }
}

// The modifier bit that `lock` (Num or Scroll Lock) sets here; 0 when unmapped.
unsigned mask_of(Display* display, KeySym lock) {
  const KeyCode code = XKeysymToKeycode(display, lock);
  if (code == 0) return 0;
  unsigned mask = 0;
  if (XModifierKeymap* map = XGetModifierMapping(display)) {
    for (int modifier = 0; modifier < 8; ++modifier) {
      for (int k = 0; k < map->max_keypermod; ++k) {
        if (map->modifiermap[modifier * map->max_keypermod + k] == code) mask = 1u << modifier;
      }
    }
    XFreeModifiermap(map);
  }
  return mask;
}

// Every combination of the lock keys, so the shortcut works whichever is on.
std::vector<unsigned> lock_variants(Display* display) {
  std::vector<unsigned> locks{LockMask};
  for (KeySym lock : {XK_Num_Lock, XK_Scroll_Lock}) {
    const unsigned mask = mask_of(display, lock);
    if (mask && mask != LockMask) locks.push_back(mask);
  }
  std::vector<unsigned> variants;
  for (unsigned subset = 0; subset < (1u << locks.size()); ++subset) {
    unsigned combined = 0;
    for (std::size_t i = 0; i < locks.size(); ++i) {
      if (subset & (1u << i)) combined |= locks[i];
    }
    variants.push_back(combined);
  }
  return variants;
}

struct Binding {
  Shortcut shortcut;
  KeyCode code = 0;
  unsigned modifiers = 0;
  std::vector<unsigned> variants;
  bool held = false;
};

class X11Shortcuts final : public GlobalShortcuts {
 public:
  X11Shortcuts(AppHandle app, ShortcutHandler handler) : app_(app), handler_(handler) {}
  ~X11Shortcuts() override {
    if (filtering_) gdk_window_remove_filter(nullptr, filter, this);
  }

  ShellResult<Shortcut> register_shortcut(std::string_view accelerator) override {
    const std::optional<Chord> chord = parse_accelerator(accelerator);
    if (!chord) return shell_error("Couldn't parse accelerator: " + std::string(accelerator));
    GdkDisplay* gdk_display = gdk_display_get_default();
    if (!gdk_display || !GDK_IS_X11_DISPLAY(gdk_display)) {
      return shell_error("global shortcuts need an X11 display");
    }
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
    const KeyCode code = XKeysymToKeycode(display, chord->key);
    if (code == 0) {
      return shell_error("no key of this keyboard gives " + std::string(accelerator));
    }
    for (const Binding& binding : bindings_) {
      if (binding.code == code && binding.modifiers == chord->modifiers) {
        return shell_error(hotkey_taken_text(accelerator));
      }
    }
    const ::Window root = DefaultRootWindow(display);
    const std::vector<unsigned> variants = lock_variants(display);
    // Without the trap a BadAccess would end the process through GDK's handler.
    gdk_x11_display_error_trap_push(gdk_display);
    for (unsigned variant : variants) {
      XGrabKey(display, code, chord->modifiers | variant, root, False, GrabModeAsync,
               GrabModeAsync);
    }
    XSync(display, False);
    const int error = gdk_x11_display_error_trap_pop(gdk_display);
    if (error != 0) {
      ungrab(display, code, chord->modifiers, variants);
      if (error == BadAccess) return shell_error(hotkey_taken_text(accelerator));
      char text[256] = {};
      XGetErrorText(display, error, text, sizeof text);
      return shell_error("Failed to register hotkey: X error " + std::to_string(error) + " (" +
                         text + ")");
    }
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(display, True, &detectable);
    detectable_ = detectable;
    if (!filtering_) {
      gdk_window_add_filter(nullptr, filter, this);
      filtering_ = true;
    }
    Shortcut shortcut{next_id_++, std::string(accelerator)};
    bindings_.push_back(Binding{shortcut, code, chord->modifiers, variants, false});
    return shortcut;
  }

 private:
  static void ungrab(Display* display, KeyCode code, unsigned modifiers,
                     const std::vector<unsigned>& variants) {
    GdkDisplay* gdk_display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gdk_display);
    for (unsigned variant : variants) {
      XUngrabKey(display, code, modifiers | variant, DefaultRootWindow(display));
    }
    XSync(display, False);
    gdk_x11_display_error_trap_pop_ignored(gdk_display);
  }

  static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
    const auto* event = static_cast<const XEvent*>(native);
    if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
    return static_cast<X11Shortcuts*>(data)->on_key(event->xkey) ? GDK_FILTER_REMOVE
                                                                 : GDK_FILTER_CONTINUE;
  }

  bool on_key(const XKeyEvent& key) {
    for (Binding& binding : bindings_) {
      if (binding.code != key.keycode) continue;
      if (key.type == KeyPress) {
        if ((key.state & chord_mask) != binding.modifiers) continue;
        if (binding.held) return true;  // auto-repeat while held
        binding.held = true;
        deliver(binding, ShortcutState::pressed);
        return true;
      }
      if (binding.held) {
        if (!detectable_ && is_repeat(key)) return true;  // the press that follows is swallowed
        binding.held = false;
        deliver(binding, ShortcutState::released);
        return true;
      }
    }
    return false;
  }

  // Without detectable auto-repeat the server sends each repeat as a release
  // and a press with the same time stamp.
  static bool is_repeat(const XKeyEvent& release) {
    if (XEventsQueued(release.display, QueuedAfterReading) == 0) return false;
    XEvent next;
    XPeekEvent(release.display, &next);
    return next.type == KeyPress && next.xkey.keycode == release.keycode &&
           next.xkey.time == release.time;
  }

  void deliver(const Binding& binding, ShortcutState state) {
    if (!handler_) return;
    // Copied, so that the handler does not depend on the binding it came from.
    const Shortcut shortcut = binding.shortcut;
    handler_(app_, shortcut, ShortcutEvent{shortcut.id, state});
  }

  AppHandle app_;
  ShortcutHandler handler_;
  std::list<Binding> bindings_;  // stable addresses while a handler runs
  std::uint32_t next_id_ = 1;
  bool filtering_ = false;
  bool detectable_ = false;
};

}  // namespace

std::shared_ptr<GlobalShortcuts> make_global_shortcuts(AppHandle app, ShortcutHandler handler) {
  return std::make_shared<X11Shortcuts>(app, handler);
}

}  // namespace valdrin::shell::gtk
