// The clipboard service on the GTK CLIPBOARD selection: text read as UTF-8
// (GTK converts from whatever text target the owner offers) and written as
// UTF-8 text targets that this process then owns; under X11 the written text
// lives only as long as the process does.
// Tested by tests/gui/tray_test.sh.
#include "shell/gtk/services.hpp"

#include <gtk/gtk.h>

#include <string>

namespace valdrin::shell::gtk {
namespace {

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
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (!clipboard) return shell_error(clipboard_text(ClipboardFailure::not_supported));
    // Waits in a nested loop for the owner's answer; NULL for no owner, no
    // text target, or text that could not be converted to UTF-8.
    gchar* text = gtk_clipboard_wait_for_text(clipboard);
    if (!text) return shell_error(clipboard_text(ClipboardFailure::content_not_available));
    std::string out(text);
    g_free(text);
    return out;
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
