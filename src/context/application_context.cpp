/*
 * Assembles the ApplicationContext from build settings: identity, main-window geometry, page
 * origin, the checked backend and development URLs, updater and link settings, and the package
 * version parsed from the identity. It also resolves the window's permissions and builds the URL
 * patterns the HTTP scope admits. Each step that can fail returns its error at once, so no partly
 * built context is returned. The argument-free overload feeds in the compiled-in settings.
 */
#include "context/application_context.h"

#include "common/text.h"
#include "context/build_settings.h"

namespace orvanel {
namespace {

// The backend is reached over HTTPS; plain http only for the local development backend.
Result<void> check_backend_url(std::string_view url) {
  if (url == kLocalBackend) return {};
  if (is_https_url(url) && !url.ends_with("/") &&
      url.find_first_of(" \t\r\n") == std::string_view::npos) {
    if (parse_url_pattern(std::string(url) + "/*")) return {};
  }
  return fail("the backend base URL must be https:// (or " + std::string(kLocalBackend) + "): " +
              std::string(url));
}

std::string_view as_text(std::span<const unsigned char> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

Result<ApplicationContext> build_context(std::string_view backend_base_url, std::span<const AssetEntry> assets,
                                         bool dev_pages, std::string_view dev_url) {
  ApplicationContext ctx;
  ctx.identity = {"Orvanel", "1.0.0", "com.orvanel.app"};
  ctx.page_origin = std::string(kPageScheme) + "://" + std::string(kPageHost);
  ctx.window.label = "main";
  ctx.window.url = ctx.page_origin + "/index.html";
  ctx.window.title = ctx.identity.product_name;
  ctx.window.width = 1400;
  ctx.window.height = 900;
  ctx.window.min_width = 800;
  ctx.window.min_height = 600;
  if (auto ok = check_backend_url(backend_base_url); !ok) return std::unexpected(ok.error());
  // An origin and the root path: "http://localhost:3000/".
  auto dev = parse_url_pattern(std::string(dev_url) + "*");
  if (!dev || !dev_url.ends_with("/") || dev_url.find('/', dev->scheme.size() + 3) != dev_url.size() - 1) {
    return fail("the development page server URL does not parse: " + std::string(dev_url));
  }
  ctx.dev_url = std::string(dev_url);
  if (dev_pages) {
    // With development pages, the origin is the dev URL without its slash, and the window opens
    // that server's root instead of the bundled index.
    ctx.page_origin = ctx.dev_url.substr(0, ctx.dev_url.size() - 1);
    ctx.window.url = ctx.dev_url;
  }
  ctx.backend_base_url = std::string(backend_base_url);
  ctx.components.deep_link_schemes = {"orvanel"};
  ctx.components.updater = {ORVANEL_UPDATER_ENDPOINT, ORVANEL_UPDATER_PUBKEY};
  ctx.components.open_pattern = std::string(kOpenPattern);

  ctx.assets = AssetTable(assets);

  auto version = parse_version(ctx.identity.version);
  if (!version) return std::unexpected(version.error());
  ctx.package = {ctx.identity.product_name, *version};

  auto permissions = PermissionTable::resolve(ctx.window.label);
  if (!permissions) return std::unexpected(permissions.error());
  ctx.permissions = std::move(*permissions);

  // The backend, every HTTPS URL on any port, and the local development backend over plain http. (A pattern
  // for the hosting provider's domain would add nothing that "https://*:*" does not already admit.)
  for (const std::string& text : {ctx.backend_base_url + "/*", std::string("https://*"), std::string("https://*:*"),
                                  std::string(kLocalBackend) + "/*"}) {
    auto pattern = parse_url_pattern(text);
    if (!pattern) return std::unexpected(pattern.error());
    ctx.http_scope.allow.push_back(std::move(*pattern));
  }

  ctx.icon_png = window_icon_png();
  ctx.desktop_icons = {{"32x32", window_icon_png()}, {"128x128", icon_128_png()}, {"256x256", icon_256_png()}};
  ctx.global_scripts = {as_text(page_api_script())};
  return ctx;
}

Result<ApplicationContext> build_context() {
  return build_context(ORVANEL_BACKEND_BASE_URL, embedded_asset_entries(), ORVANEL_DEV_PAGES == 1);
}

}  // namespace orvanel
