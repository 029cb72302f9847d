// The page's side of the GTK back end. Assets come through the "valdrin"
// scheme with the shell's serving rules. The bridge object is injected at
// document start and posts {cmd, args} to a script message handler with
// reply; the reply is one string, "1" + JSON on success or "0" + JSON on
// failure, which the injected object turns into resolve/reject. "plugin:"
// commands are judged by the access authority; the others go to the invoke
// handler, and only the application's own page may send either.
// Tested by tests/gui/smoke_test.sh.
#include "shell/gtk/bridge.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>

#include "shell/acl.hpp"
#include "shell/assets.hpp"
#include "shell/invoke.hpp"
#include "shell/link_policy.hpp"

namespace valdrin::shell::gtk {
namespace {

constexpr const char* bridge_script = R"JS((() => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.valdrin;
  if (!handler) return;
  const bridge = Object.freeze({
    invoke(cmd, argsJson) {
      return handler.postMessage({ cmd: String(cmd), args: String(argsJson) }).then((answer) => {
        if (typeof answer !== 'string' || answer.length === 0) throw '"the back end sent no answer"';
        if (answer[0] === '1') return answer.slice(1);
        throw answer.slice(1);
      });
    },
  });
  Object.defineProperty(window, '__VALDRIN_IPC__', { value: bridge, configurable: false });
})();)JS";

std::string json_string(std::string_view text) {
  return nlohmann::json(std::string(text))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void announce(const GtkApp& app, const std::string& line) {
  if (!app.options().announce) return;
  std::printf("valdrin: %s\n", line.c_str());
  std::fflush(stdout);
}

// ---- assets ----

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<GtkApp*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto served = serve_asset(*app->context().assets, path ? path : "");
  if (!served) {
    GError* error =
        g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error().message.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* bytes_owner = new std::vector<std::uint8_t>(std::move(served->bytes));
  GBytes* bytes = g_bytes_new_with_free_func(
      bytes_owner->data(), bytes_owner->size(),
      [](gpointer owner) { delete static_cast<std::vector<std::uint8_t>*>(owner); }, bytes_owner);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(response, served->content_type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", served->content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// ---- invoke answers ----

class WebReply final : public InvokeResponder {
 public:
  WebReply(WebKitScriptMessageReply* reply, JSCContext* js, GtkApp& app, std::string command)
      : reply_(webkit_script_message_reply_ref(reply)),
        js_(JSC_CONTEXT(g_object_ref(js))),
        app_(app),
        command_(std::move(command)) {}
  ~WebReply() override {
    if (reply_) send("0" + json_string("the command ended without an answer"));
  }
  void resolve(std::string json_text) override { send("1" + json_text); }
  void reject(std::string json_value) override { send("0" + json_value); }

 private:
  void send(std::string text) {
    WebKitScriptMessageReply* reply = std::exchange(reply_, nullptr);
    JSCContext* js = std::exchange(js_, nullptr);
    GtkApp* app = &app_;
    std::string command = command_;
    post_to_main([reply, js, text = std::move(text), app, command] {
      announce(*app, "ipc " + command + (text[0] == '1' ? " ok " : " failed ") + text.substr(1));
      JSCValue* value = jsc_value_new_string(js, text.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      g_object_unref(js);
      webkit_script_message_reply_unref(reply);
    });
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* js_;
  GtkApp& app_;
  std::string command_;
};

// ---- plugin commands ----

std::string launch_error_text(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

void open_dialog(GtkApp& app, GtkShellWindow& window, const nlohmann::json& args,
                 InvokeAnswer answer) {
  const nlohmann::json options = args.value("options", nlohmann::json::object());
  const bool directory = options.value("directory", false);
  const bool multiple = options.value("multiple", false);
  const std::string title =
      options.value("title", std::string(directory ? "Open folder" : "Open file"));
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title.c_str(), window.gtk_window(),
      directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr,
      nullptr);
  GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(files, multiple);
  if (options.contains("defaultPath") && options["defaultPath"].is_string()) {
    gtk_file_chooser_set_current_folder(files, options["defaultPath"].get<std::string>().c_str());
  }
  if (options.contains("filters") && options["filters"].is_array()) {
    for (const auto& f : options["filters"]) {
      if (!f.is_object()) continue;
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.value("name", std::string("Files")).c_str());
      for (const auto& ext : f.value("extensions", nlohmann::json::array())) {
        if (!ext.is_string()) continue;
        const std::string e = ext.get<std::string>();
        std::string upper = e;
        for (char& c : upper) c = static_cast<char>(g_ascii_toupper(c));
        gtk_file_filter_add_pattern(filter, e == "*" ? "*" : ("*." + e).c_str());
        if (upper != e) gtk_file_filter_add_pattern(filter, ("*." + upper).c_str());
      }
      gtk_file_chooser_add_filter(files, filter);  // takes the floating reference
    }
  }
  auto* pending = new InvokeAnswer(std::move(answer));
  g_object_set_data_full(G_OBJECT(chooser), "valdrin-answer", pending,
                         [](gpointer p) { delete static_cast<InvokeAnswer*>(p); });
  g_object_set_data(G_OBJECT(chooser), "valdrin-multiple", GINT_TO_POINTER(multiple ? 1 : 0));
  g_signal_connect(
      chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer) {
        auto* pending_answer =
            static_cast<InvokeAnswer*>(g_object_get_data(G_OBJECT(dialog), "valdrin-answer"));
        const bool many = g_object_get_data(G_OBJECT(dialog), "valdrin-multiple") != nullptr;
        nlohmann::json result = nullptr;
        if (response == GTK_RESPONSE_ACCEPT) {
          GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
          nlohmann::json picked = nlohmann::json::array();
          for (GSList* n = names; n; n = n->next) {
            picked.push_back(static_cast<char*>(n->data));
          }
          g_slist_free_full(names, g_free);
          if (many) {
            result = picked;
          } else if (!picked.empty()) {
            result = picked[0];
          }
        }
        if (pending_answer->pending()) {
          std::move(*pending_answer)
              .succeed(result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        }
        g_object_unref(dialog);
      }),
      nullptr);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  (void)app;
}

bool launch_default(const std::string& uri, std::string& error_text) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return true;
  error_text = launch_error_text(error);
  return false;
}

void run_plugin_command(GtkApp& app, GtkShellWindow& window, const CommandKey& key,
                        const std::vector<const AllowedCommand*>& granted,
                        std::string_view args_text, InvokeAnswer answer) {
  nlohmann::json args;
  try {
    args = nlohmann::json::parse(args_text);
  } catch (const nlohmann::json::exception& e) {
    std::move(answer).fail_text(std::string("invalid args: ") + e.what());
    return;
  }
  if (!args.is_object()) args = nlohmann::json::object();
  const auto& authority = *app.context().access_authority;
  const auto& package = app.context().package_info;
  std::string failure;
  if (key.module == "dialog" && key.command == "open") {
    open_dialog(app, window, args, std::move(answer));
  } else if (key.module == "opener" && key.command == "open_url") {
    const std::string url = args.value("url", std::string());
    if (!authority.in_scope("opener", granted, "url", url)) {
      std::move(answer).fail_text("Not allowed to open url " + url);
    } else if (launch_default(url, failure)) {
      std::move(answer).succeed("null");
    } else {
      std::move(answer).fail_text(failure);
    }
  } else if (key.module == "opener" &&
             (key.command == "open_path" || key.command == "reveal_item_in_dir")) {
    std::string path = args.value("path", std::string());
    if (path.empty() && args.contains("paths") && args["paths"].is_array() &&
        !args["paths"].empty() && args["paths"][0].is_string()) {
      path = args["paths"][0].get<std::string>();
    }
    if (key.command == "open_path" && !authority.in_scope("opener", granted, "path", path)) {
      std::move(answer).fail_text("Not allowed to open path " + path);
      return;
    }
    if (key.command == "reveal_item_in_dir") {
      gchar* parent = g_path_get_dirname(path.c_str());
      path = parent;
      g_free(parent);
    }
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri || !g_path_is_absolute(path.c_str())) {
      g_free(uri);
      std::move(answer).fail_text("not an absolute path: " + path);
      return;
    }
    const bool launched = launch_default(uri, failure);
    g_free(uri);
    if (launched) {
      std::move(answer).succeed("null");
    } else {
      std::move(answer).fail_text(failure);
    }
  } else if (key.module == "app" && key.command == "name") {
    std::move(answer).succeed(json_string(package.name));
  } else if (key.module == "app" && key.command == "version") {
    std::move(answer).succeed(json_string(app.context().configuration.version));
  } else if (key.module == "app" && key.command == "identifier") {
    std::move(answer).succeed(json_string(app.context().configuration.identifier));
  } else {
    std::move(answer).fail_text("command " + std::string(key.command) + " of " +
                                std::string(key.module) + " is not available in this shell");
  }
}

// ---- the bridge ----

struct BridgeContext {
  GtkApp* app;
  GtkShellWindow* window;
};

std::string property_text(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::string text;
  if (value && jsc_value_is_string(value)) {
    gchar* s = jsc_value_to_string(value);
    text = s ? s : "";
    g_free(s);
  }
  if (value) g_object_unref(value);
  return text;
}

RequestOrigin origin_of(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  std::string address = uri ? uri : "";
  const std::string own = std::string(app_origin) + "/";
  return RequestOrigin{address.starts_with(own) || address == app_origin, address};
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto* ctx = static_cast<BridgeContext*>(data);
  GtkApp& app = *ctx->app;
  GtkShellWindow& window = *ctx->window;
  std::string command = jsc_value_is_object(message) ? property_text(message, "cmd") : "";
  std::string args = jsc_value_is_object(message) ? property_text(message, "args") : "";
  InvokeAnswer answer(
      std::make_unique<WebReply>(reply, jsc_value_get_context(message), app, command));
  const RequestOrigin origin = origin_of(window.web_view());
  if (!origin.local) {
    std::move(answer).fail_text("IPC is refused for pages from " + origin.url);
    return TRUE;
  }
  if (command.starts_with("plugin:")) {
    auto granted = app.context().access_authority->resolve_access(
        {command, window.label(), window.label(), origin});
    auto key = split_command_key(command);
    if (!granted || !key) {
      std::move(answer).fail_text(granted ? unknown_command_text(command)
                                          : granted.error().message);
      return TRUE;
    }
    run_plugin_command(app, window, *key, *granted, args, std::move(answer));
    return TRUE;
  }
  InvokeRequest request(std::move(command), JsonPayload{std::move(args)}, std::move(answer),
                        app.handle());
  InvokeHandler handler = app.builder().invoke_handler();
  if ((!handler || !handler(request)) && request.answer().pending()) {
    std::move(request.answer()).fail_text(unknown_command_text(request.command()));
  }
  return TRUE;
}

// ---- links ----

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto* ctx = static_cast<BridgeContext*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri_text = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string uri = uri_text ? uri_text : "";
  const guint modifiers = webkit_navigation_action_get_modifiers(action);
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  const LinkClick click{
      uri,
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED,
      webkit_navigation_action_get_mouse_button(action),
      new_window,
      (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0,
      (modifiers & (GDK_META_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK)) != 0};
  if (ctx->app->open_links() && opens_externally(click)) {
    webkit_policy_decision_ignore(decision);
    const auto& authority = *ctx->app->context().access_authority;
    auto granted =
        authority.resolve_access({"plugin:opener|open_url", ctx->window->label(),
                                  ctx->window->label(), origin_of(ctx->window->web_view())});
    std::string failure;
    if (granted && authority.in_scope("opener", *granted, "url", uri) &&
        !launch_default(uri, failure)) {
      std::fprintf(stderr, "valdrin: cannot open %s: %s\n", uri.c_str(), failure.c_str());
    }
    return TRUE;
  }
  if (new_window) {  // the shell never opens further windows
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto* ctx = static_cast<BridgeContext*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  announce(*ctx->app, std::string("ready ") + (uri ? uri : ""));
  if (const auto& script = ctx->app->options().page_script) {
    webkit_web_view_call_async_javascript_function(
        view, script->c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer app_data) {
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
              WEBKIT_WEB_VIEW(source), result, &error);
          auto& app = *static_cast<GtkApp*>(app_data);
          if (!value) {
            announce(app, std::string("eval error ") + (error ? error->message : "?"));
            if (error) g_error_free(error);
            return;
          }
          gchar* json = jsc_value_to_json(value, 0);
          announce(app, std::string("eval ") + (json ? json : "undefined"));
          g_free(json);
          g_object_unref(value);
        },
        ctx->app);
  }
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, GtkApp& app) {
  webkit_web_context_register_uri_scheme(context, app_scheme, on_scheme_request, &app, nullptr);
  // A secure origin, so the page gets the asynchronous clipboard and randomUUID.
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), app_scheme);
}

void install_bridge(WebKitUserContentManager* manager, GtkApp& app, GtkShellWindow& window) {
  WebKitUserScript* script =
      webkit_user_script_new(bridge_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "valdrin",
                                                                         nullptr);
  auto* ctx = new BridgeContext{&app, &window};
  g_signal_connect_data(
      manager, "script-message-with-reply-received::valdrin", G_CALLBACK(on_message), ctx,
      [](gpointer p, GClosure*) { delete static_cast<BridgeContext*>(p); }, GConnectFlags(0));
}

void install_link_handling(GtkApp& app, GtkShellWindow& window) {
  auto* ctx = new BridgeContext{&app, &window};
  g_signal_connect_data(
      window.web_view(), "decide-policy", G_CALLBACK(on_decide_policy), ctx,
      [](gpointer p, GClosure*) { delete static_cast<BridgeContext*>(p); }, GConnectFlags(0));
  g_signal_connect(window.web_view(), "load-changed", G_CALLBACK(on_load_changed), ctx);
}

}  // namespace valdrin::shell::gtk
