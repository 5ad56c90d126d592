#pragma once
// The read-only queries of window `main` (plugin:window|…) and the app queries that this build answers
// with null. Sizes, positions and monitors are in physical pixels.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "shell/bridge.h"

namespace orvanel {

// The window and its view are read when a query runs (main thread); `label` is the window's own.
struct QueriedWindow {
  GtkWidget* const* window;
  WebKitWebView* const* view;
  std::string label;
};

void install_window_queries(Bridge& bridge, QueriedWindow window);

}  // namespace orvanel
