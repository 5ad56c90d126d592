#pragma once
// Automation for WebKitWebDriver; compiled in only with the CMake option ORVANEL_AUTOMATION.
#include <webkit2/webkit2.h>

namespace orvanel {

// Allows automation on the web context and hands the driver's sessions the one web view in `*view`.
// Does nothing in builds without automation.
void enable_automation(WebKitWebContext* context, WebKitWebView** view);

// The web view's own context menu ("Reload" and the like) is a browser's, not this program's: builds without
// automation suppress it. The pages' own menus are not affected.
void limit_context_menu(WebKitWebView* view);

}  // namespace orvanel
