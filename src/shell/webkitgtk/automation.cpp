#include "shell/webkitgtk/automation.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/shell.h"

namespace orvanel {

void disable_remote_inspection() {
  unsetenv("WEBKIT_INSPECTOR_SERVER");
  unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
}

#ifdef ORVANEL_AUTOMATION

bool automation_requested(int argc, char** argv) {
  // The driver starts the program with --automation and the address of its inspector connection.
  bool flag = false;
  for (int i = 1; i < argc; ++i) flag = flag || std::string_view(argv[i]) == "--automation";
  return flag && std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
}

// The backend of a real-window test, on a free loopback port (ORVANEL_TEST_BACKEND_BASE_URL), or empty.
static std::string test_backend_base_url() {
  const char* url = std::getenv("ORVANEL_TEST_BACKEND_BASE_URL");
  return url ? url : "";
}

std::vector<std::string> test_http_scope() {
  // A test build lets the real-window tests reach their own loopback servers on free ports.
  std::vector<std::string> patterns;
  if (const char* extra = std::getenv("ORVANEL_TEST_HTTP_SCOPE"); extra && *extra) patterns.emplace_back(extra);
  if (std::string backend = test_backend_base_url(); !backend.empty()) patterns.push_back(backend + "/*");
  return patterns;
}

std::optional<TestUpdaterFeed> test_updater_feed() {
  // A local HTTPS feed with its own authority and key; the checks themselves stay as in every build.
  const char* feed = std::getenv("ORVANEL_TEST_UPDATER_FEED");
  if (!feed || !*feed) return std::nullopt;
  const char* pubkey = std::getenv("ORVANEL_TEST_UPDATER_PUBKEY");
  const char* ca = std::getenv("ORVANEL_TEST_UPDATER_CA");
  return TestUpdaterFeed{feed, pubkey ? pubkey : "", ca ? ca : ""};
}

// A real-window test that cannot use the driver (a crashed page ends the driver's session) learns of each
// loaded document from the document itself: it posts its path, its text and where its "reload" control is
// to ORVANEL_TEST_PAGE_PROBE, through the bridge's HTTP like every request of the pages. Each report names its
// document and counts: the first comes as the document has loaded, later ones as its text changes (for a
// minute), so that a test sees what a page that loads its data afterwards comes to show.
static std::string page_probe_script() {
  const char* probe = std::getenv("ORVANEL_TEST_PAGE_PROBE");
  if (!probe || !*probe) return "";
  return "addEventListener(\"load\", () => setTimeout(async () => {"
         "  const core = window.__ORVANEL__ && window.__ORVANEL__.core;"
         "  if (!core) return;"
         "  const doc = Math.random().toString(36).slice(2);"
         "  let seq = 0, last = null;"
         "  const report = async () => {"
         "    const text = document.body.innerText.slice(0, 2000);"
         "    if (text === last) return;"
         "    last = text;"
         "    const control = document.getElementById(\"reload\");"
         "    const box = control ? control.getBoundingClientRect() : null;"
         "    const body = JSON.stringify({ doc, seq: seq++, path: location.pathname, text,"
         "      reload: box && { x: box.x + box.width / 2, y: box.y + box.height / 2 } });"
         "    const data = btoa(String.fromCharCode(...new TextEncoder().encode(body)));"
         "    const rid = await core.invoke(\"plugin:http|fetch\", { clientConfig: { url: " +
         nlohmann::json(probe).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) +
         ", method: \"POST\", headers: [], data } });"
         "    await core.invoke(\"plugin:http|fetch_send\", { rid });"
         "  };"
         "  await report();"
         "  const timer = setInterval(() => void report(), 500);"
         "  setTimeout(() => clearInterval(timer), 60000);"
         "}, 200));";
}

std::string test_page_script() {
  // The pages of an automation build take the test's backend from here instead of the built-in one.
  std::string script = page_probe_script();
  std::string backend = test_backend_base_url();
  if (backend.empty()) return script;
  return script + "Object.defineProperty(window, \"__ORVANEL_TEST_BACKEND_BASE_URL__\", { value: " +
         nlohmann::json(backend).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + " });";
}

std::function<std::optional<std::string>()> test_store_fault() {
  const char* flag = std::getenv("ORVANEL_TEST_STORE_FULL");
  if (!flag || !*flag) return {};
  return [path = std::filesystem::path(flag)]() -> std::optional<std::string> {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return std::nullopt;
    return "database or disk is full";
  };
}

void enable_automation(WebKitWebContext* context, WebKitWebView** view) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer slot) {
                     WebKitApplicationInfo* info = webkit_application_info_new();
                     webkit_application_info_set_name(info, "Orvanel");
                     webkit_application_info_set_version(info, 1, 0, 0);
                     webkit_automation_session_set_application_info(session, info);
                     webkit_application_info_unref(info);
                     g_signal_connect(session, "create-web-view",
                                      G_CALLBACK(+[](WebKitAutomationSession*, gpointer s) -> WebKitWebView* {
                                        return *static_cast<WebKitWebView**>(s);
                                      }),
                                      slot);
                   }),
                   view);
}

void limit_context_menu(WebKitWebView*) {}

#else

bool automation_requested(int, char**) { return false; }

std::vector<std::string> test_http_scope() { return {}; }

std::optional<TestUpdaterFeed> test_updater_feed() { return std::nullopt; }

std::string test_page_script() { return ""; }

std::function<std::optional<std::string>()> test_store_fault() { return {}; }

void enable_automation(WebKitWebContext*, WebKitWebView**) {}

void limit_context_menu(WebKitWebView* view) {
  g_signal_connect(view, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                  gpointer) -> gboolean { return TRUE; }),
                   nullptr);
}

#endif

}  // namespace orvanel
