#pragma once
// Everything the window shell needs, compiled in and assembled once at start into one read-only record.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/version.h"
#include "context/asset_table.h"
#include "context/permissions.h"

namespace orvanel {

struct Identity {
  std::string product_name;  // "Orvanel": also the window title
  std::string version;       // "1.0.0"
  std::string identifier;    // "com.orvanel.app": names the web view's data and cache folders
};

struct WindowConfig {
  std::string label;  // "main"
  std::string url;    // the start page, "index.html" of the pages' origin
  std::string title;
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
  bool resizable = true;
  bool zoom_hotkeys = false;
  bool drag_drop_handler = false;  // no handler of our own: OS file drops reach the page as DOM drop events
};

struct UpdaterSettings {
  std::string endpoint;  // HTTPS release feed (a build setting; empty until releases are published)
  std::string pubkey;    // Base64 public key that verifies releases (a build setting)
};

struct ComponentSettings {
  std::vector<std::string> deep_link_schemes;  // ["orvanel"]
  UpdaterSettings updater;
  std::string open_pattern;
};

struct PackageInfo {
  std::string name;
  Version version;
};

struct ApplicationContext {
  Identity identity;
  WindowConfig window;
  std::string page_origin;       // "orvanel-app://localhost"; the development server's in a dev-pages build
  std::string dev_url;           // the development page server, "http://localhost:3000/"
  std::string backend_base_url;  // https, or the local development backend http://localhost:4001
  ComponentSettings components;
  AssetTable assets{{}};
  PackageInfo package;
  PermissionTable permissions;
  UrlScope http_scope;  // the scope of the four HTTP commands (they share one)
  std::span<const unsigned char> icon_png;  // the default window icon, 32 × 32
  // The desktop's icons by size folder: "32x32", "128x128", "256x256".
  std::vector<std::pair<std::string, std::span<const unsigned char>>> desktop_icons;
  std::vector<std::string_view> global_scripts;  // injected into the top frame before the page's own scripts
};

inline constexpr std::string_view kPageScheme = "orvanel-app";
inline constexpr std::string_view kPageHost = "localhost";
inline constexpr std::string_view kLocalBackend = "http://localhost:4001";
inline constexpr std::string_view kDevPagesUrl = "http://localhost:3000/";

// Assembles the record from the compiled-in values. Fails only when one of them does not parse (the backend
// URL, the development URL, the version, the window pattern): the start then ends with 101.
Result<ApplicationContext> build_context();

// The same with another backend URL and asset table (tests). The backend must be https or kLocalBackend.
// With `dev_pages`, window `main` loads its pages from `dev_url`, whose origin stands for the pages' own.
Result<ApplicationContext> build_context(std::string_view backend_base_url, std::span<const AssetEntry> assets,
                                         bool dev_pages = false, std::string_view dev_url = kDevPagesUrl);

// The page API script, with its token placeholder (the shell fills in the token of the run).
std::span<const unsigned char> page_api_script();
std::span<const unsigned char> window_icon_png();
std::span<const unsigned char> icon_128_png();
std::span<const unsigned char> icon_256_png();

}  // namespace orvanel
