#include "shell/shell.h"

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "host/main_loop.h"
#include "paths/app_paths.h"
#include "platform/folders.h"
#include "platform/graphics.h"
#include "shell/events.h"
#include "shell/http_client.h"
#include "shell/page_recovery.h"
#include "shell/webkitgtk/automation.h"
#include "shell/webkitgtk/upload_request.h"
#include "shell/webkitgtk/window_queries.h"

namespace orvanel {
namespace {

template <typename T>
struct GObjectDeleter {
  void operator()(T* object) const {
    if (object) g_object_unref(object);
  }
};
template <typename T>
using GRef = std::unique_ptr<T, GObjectDeleter<T>>;

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

Result<nlohmann::json> ok(nlohmann::json value) { return value; }

// How often unread HTTP answers are looked for; one may so live up to this much past its lifetime.
constexpr guint kUnreadSweepSeconds = 10;

void drain_main_loop() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

}  // namespace

// The page side of the bridge for the one web view: payloads become calls of the page API's deliver function.
class WindowPage final : public PageConnection {
 public:
  explicit WindowPage(WebKitWebView** view) : view_(view) {}
  void deliver(std::vector<std::uint64_t> ids, nlohmann::json payload) override {
    std::string script = "window.__ORVANEL__&&window.__ORVANEL__.core.__deliver(" + script_json(ids) + "," +
                         script_json(payload) + ");";
    queue_on_main_loop([view = view_, script = std::move(script)] {
      if (!*view) return;
      webkit_web_view_evaluate_javascript(*view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
    });
  }

 private:
  WebKitWebView** view_;
};

struct Shell::Impl {
  ApplicationContext ctx;
  ShellComponents components;
  std::unique_ptr<Bridge> bridge;
  EventHub events;
  std::unique_ptr<HttpClient> http;
  WebKitWebContext* web_context = nullptr;
  WebKitUserContentManager* content = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::shared_ptr<WindowPage> page;
  std::unique_ptr<UploadRequests> uploads;
  CrashPolicy crashes;
  bool showing_error_page = false;
  // The number of the window's current document: each commit of a new one counts up.
  std::atomic<std::uint64_t> document{0};

  std::string error_page_uri() const { return ctx.page_origin + "/page-stopped"; }
  void load_start_page() { webkit_web_view_load_uri(view, ctx.window.url.c_str()); }
  void on_web_process_ended(WebKitWebProcessTerminationReason reason);

  bool own_page(std::string_view uri) const {
    if (!uri.starts_with(ctx.page_origin)) return false;
    const std::string_view rest = uri.substr(ctx.page_origin.size());
    return rest.empty() || rest.front() == '/';
  }

  void install_commands(Shell& shell);
  Result<void> create_window();
  void serve(WebKitURISchemeRequest* request);
  void on_message(JSCValue* value, WebKitScriptMessageReply* reply);
};

namespace {

void finish_with_error(WebKitURISchemeRequest* request, const char* message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

}  // namespace

void Shell::Impl::serve(WebKitURISchemeRequest* request) {
  if (is_upload_request(request, ctx.page_origin)) {
    uploads->serve(request);
    return;
  }
  const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  // Only the pages' own host is served; the path keeps its query and fragment for the lookup to cut.
  const std::string_view rest = uri.substr(std::min(uri.size(), ctx.page_origin.size()));
  if (!uri.starts_with(ctx.page_origin) || (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#')) {
    finish_with_error(request, "not found");
    return;
  }
  auto asset = ctx.assets.lookup(rest);
  if (!asset) {
    finish_with_error(request, "not found");
    return;
  }
  const std::string mime(asset->mime);
  auto* body = new std::string(std::move(asset->body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  const gint64 length = static_cast<gint64>(g_bytes_get_size(bytes));
  g_bytes_unref(bytes);
  GRef<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_response_set_content_type(response.get(), mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", ctx.page_origin.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void Shell::Impl::on_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  std::string message;
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    message = text ? text : "";
    g_free(text);
  }
  webkit_script_message_reply_ref(reply);
  // The answer is made in the JavaScript context WebKit handed the message in, the one its reply expects.
  // A context of our own crashed the program now and then: the reply's copy of the answer was freed twice.
  JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  const std::string page_url = uri ? uri : "";
  const Caller caller{ctx.window.label, page_url, page};
  bridge->handle(message, caller, [context, reply](std::string envelope) {
    queue_on_main_loop([context, reply, envelope = std::move(envelope)] {
      JSCValue* answer = jsc_value_new_string(context, envelope.c_str());
      webkit_script_message_reply_return_value(reply, answer);
      g_object_unref(answer);
      g_object_unref(context);
      webkit_script_message_reply_unref(reply);
    });
  });
}

void Shell::Impl::on_web_process_ended(WebKitWebProcessTerminationReason reason) {
  // Only an end we asked for ourselves needs nothing; a crash or the memory limit leaves a blank window.
  if (!view || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  std::fprintf(stderr, "the web process ended (%s)\n",
               reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit" : "crashed");
  // The old document is gone with it: its listeners and the HTTP answers it did not read.
  events.clear();
  http->new_document();
  if (crashes.on_crash(std::chrono::steady_clock::now()) == Recovery::reload) {
    load_start_page();
    return;
  }
  showing_error_page = true;
  const std::string html = crash_page_html(ctx.window.url);
  webkit_web_view_load_html(view, html.c_str(), error_page_uri().c_str());
}

void Shell::Impl::install_commands(Shell&) {
  events.install(*bridge);
  http->install(*bridge);

  bridge->add_command("plugin:shell|open", [this](PluginCall call) {
    const auto path = call.args.find("path");
    if (path == call.args.end() || !path->is_string()) {
      return call.reply(fail("invalid args `path` for command `open`: expected a string"));
    }
    if (const auto with = call.args.find("with"); with != call.args.end() && !with->is_null()) {
      return call.reply(fail("opening with a chosen program is not allowed"));
    }
    const std::string& target = path->get_ref<const std::string&>();
    if (auto checked = check_open_target(target); !checked) return call.reply(std::unexpected(checked.error()));
    if (!components.opener) return call.reply(fail("no opener is configured"));
    auto opened = components.opener(target);
    call.reply(opened ? ok(nullptr) : std::unexpected(opened.error()));
  });

  bridge->add_command("plugin:deep-link|get_current", [this](PluginCall call) {
    call.reply(components.current_links ? components.current_links(document) : nlohmann::json(nullptr));
  });

  bridge->add_command("plugin:app|name", [this](PluginCall call) { call.reply(ok(ctx.package.name)); });
  bridge->add_command("plugin:app|version", [this](PluginCall call) { call.reply(ok(ctx.identity.version)); });
  bridge->add_command("plugin:app|identifier", [this](PluginCall call) { call.reply(ok(ctx.identity.identifier)); });
  bridge->add_command("plugin:app|shell_version", [](PluginCall call) {
    call.reply(ok(std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) +
                  "." + std::to_string(webkit_get_micro_version())));
  });
}

Result<void> Shell::Impl::create_window() {
  content = webkit_user_content_manager_new();
  if (!content) return fail("failed to create the web view's content manager");
  std::vector<std::string> scripts;
  for (std::string_view script : ctx.global_scripts)
    scripts.push_back(replace_all(std::string(script), "__ORVANEL_BRIDGE_TOKEN__", bridge->token()));
  if (std::string test = test_page_script(); !test.empty()) scripts.push_back(std::move(test));
  const std::string own_pages = ctx.page_origin + "/*";
  const char* allow[] = {own_pages.c_str(), nullptr};
  for (const std::string& source : scripts) {
    WebKitUserScript* user_script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
  }
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, "orvanel", nullptr)) {
    return fail("failed to register the page bridge");
  }
  g_signal_connect(content, "script-message-with-reply-received::orvanel",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self) -> gboolean {
                     static_cast<Impl*>(self)->on_message(value, reply);
                     return TRUE;
                   }),
                   this);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  // Without a GPU, painting through OpenGL has Mesa compile a shader for each new kind of drawing (100-200 ms
  // on the first showing of a page) and then rasterize on the CPU after all: paint on the CPU from the start.
  if (platform::opengl_is_software()) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }

  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                      content, "settings", settings, "is-controlled-by-automation",
                                      components.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  if (!view) return fail("failed to create the web view");

  // Only our own pages, in the top frame and in every sub-frame; no new windows. Sub-resource loads and the
  // pages' own fetch() calls are not navigations and are not filtered here.
  g_signal_connect(view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer self) -> gboolean {
                     if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
                     if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
                       webkit_policy_decision_ignore(decision);
                       return TRUE;
                     }
                     WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
                         WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                     const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                     if (!uri || !static_cast<Impl*>(self)->own_page(uri)) {
                       webkit_policy_decision_ignore(decision);
                       return TRUE;
                     }
                     return FALSE;
                   }),
                   this);
  g_signal_connect(view, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }),
                   nullptr);
  // A new document has new callbacks: the old listeners are gone with the old page, and so is every reader
  // of the old page's HTTP answers.
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
                     if (event != WEBKIT_LOAD_COMMITTED) return;
                     auto* impl = static_cast<Impl*>(self);
                     ++impl->document;
                     impl->events.clear();
                     impl->http->new_document();
                     const char* uri = webkit_web_view_get_uri(view);
                     impl->showing_error_page = uri && uri == impl->error_page_uri();
                   }),
                   this);
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
                     static_cast<Impl*>(self)->on_web_process_ended(reason);
                   }),
                   this);
  // Answers a page asked for and never read are let go after a while.
  g_timeout_add_seconds(kUnreadSweepSeconds, +[](gpointer self) -> gboolean {
    static_cast<Impl*>(self)->http->forget_unread(std::chrono::steady_clock::now());
    return G_SOURCE_CONTINUE;
  }, this);
  // window.close() (and a WebDriver's close) closes the window like its close button.
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                     gtk_widget_destroy(static_cast<Impl*>(self)->window);
                   }),
                   this);
  limit_context_menu(view);

  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!window) return fail("failed to create the window");
  gtk_window_set_title(GTK_WINDOW(window), ctx.window.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), ctx.window.width, ctx.window.height);
  GdkGeometry limits{};
  limits.min_width = ctx.window.min_width;
  limits.min_height = ctx.window.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(GTK_WINDOW(window), ctx.window.resizable);
  if (GdkPixbufLoader* loader = gdk_pixbuf_loader_new()) {
    if (gdk_pixbuf_loader_write(loader, ctx.icon_png.data(), ctx.icon_png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(GTK_WINDOW(window), icon);
    }
    g_object_unref(loader);
  }
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* impl = static_cast<Impl*>(self);
                     impl->window = nullptr;
                     impl->view = nullptr;
                     gtk_main_quit();
                   }),
                   this);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  install_window_queries(*bridge, QueriedWindow{&window, &view, ctx.window.label});
  return {};
}

Shell::Shell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Shell::~Shell() = default;

Result<std::unique_ptr<Shell>> Shell::build(ApplicationContext ctx, ShellComponents components, int& argc,
                                            char**& argv) {
  if (!components.dispatcher) return fail("no command dispatcher");
  if (components.single_instance) {
    if (auto checked = components.single_instance(); !checked) return std::unexpected(checked.error());
  }
  if (!components.automation) disable_remote_inspection();
  if (!gtk_init_check(&argc, &argv)) return fail("failed to initialize GTK: cannot open the display");

  auto impl = std::make_unique<Impl>();
  impl->ctx = std::move(ctx);
  impl->components = std::move(components);

  auto token = new_bridge_token();
  if (!token) return std::unexpected(token.error());
  impl->bridge = std::make_unique<Bridge>(impl->ctx, *impl->components.dispatcher, std::move(*token));
  UrlScope scope = impl->ctx.http_scope;
  for (const std::string& extra : test_http_scope()) {
    auto pattern = parse_url_pattern(extra);
    if (!pattern) return std::unexpected(pattern.error());
    scope.allow.push_back(std::move(*pattern));
  }
  impl->http = std::make_unique<HttpClient>(std::move(scope));
  impl->page = std::make_shared<WindowPage>(&impl->view);
  impl->events.attach(impl->page);
  impl->uploads = std::make_unique<UploadRequests>(*impl->bridge, impl->page, impl->ctx.page_origin, queue_on_main_loop);

  // The web view's data (local storage holds the section keys) and cache, under our identifier.
  auto data = platform::app_identifier_dir();
  if (!data) return std::unexpected(data.error());
  auto cache = platform::cache_dir();
  if (!cache) return std::unexpected(cache.error());
  const std::filesystem::path cache_dir = *cache / impl->ctx.identity.identifier;
  for (const auto& dir : {*data, cache_dir}) {
    if (auto made = ensure_dir(dir); !made) return fail("failed to create " + dir.string() + ": ", made.error());
  }
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data->c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  impl->web_context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  if (!impl->web_context) return fail("failed to create the web context");
  webkit_web_context_set_cache_model(impl->web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  const std::string scheme(kPageScheme);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl->web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  webkit_web_context_register_uri_scheme(
      impl->web_context, scheme.c_str(),
      [](WebKitURISchemeRequest* request, gpointer self) { static_cast<Impl*>(self)->serve(request); }, impl.get(),
      nullptr);
  if (impl->components.automation) enable_automation(impl->web_context, &impl->view);

  auto shell = std::unique_ptr<Shell>(new Shell(std::move(impl)));
  shell->impl_->install_commands(*shell);
  return shell;
}

Result<void> Shell::run() {
  Impl& impl = *impl_;
  if (auto made = impl.create_window(); !made) return made;
  // The window is shown before the setup hook runs, so a failing hook ends a start whose window appeared.
  gtk_widget_show_all(impl.window);
  if (impl.components.setup_hook) {
    if (auto setup = impl.components.setup_hook(*this); !setup) return setup;
  }
  impl.load_start_page();
  gtk_widget_grab_focus(GTK_WIDGET(impl.view));
  gtk_main();

  // The window and its web view are destroyed. What is still queued for them (answers to the page, a
  // driver's answer for the closed window) runs first, while the web context they refer to is alive: run
  // after it, it crashed the program. Dropping the web context then lets WebKit end its own processes
  // normally, which writes local storage; then the process ends without waiting for any worker.
  drain_main_loop();
  g_object_unref(impl.content);
  g_object_unref(impl.web_context);
  drain_main_loop();
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(0);
}

void Shell::add_command(std::string name, PluginCommand body) { impl_->bridge->add_command(std::move(name), std::move(body)); }

std::optional<std::uint64_t> Shell::emit(const std::string& event, const nlohmann::json& payload) {
  // Read before the delivery: a document committed meanwhile has dropped the listeners it reached.
  const std::uint64_t document = impl_->document;
  if (!impl_->events.emit(event, payload)) return std::nullopt;
  return document;
}

std::shared_ptr<PageConnection> Shell::page() { return impl_->page; }

void Shell::revive_page() {
  if (impl_->view && impl_->showing_error_page) impl_->load_start_page();
}

const ApplicationContext& Shell::context() const { return impl_->ctx; }

void* Shell::main_window() const { return impl_->window; }

}  // namespace orvanel
