#pragma once
// Automation for WebKitWebDriver; compiled in only with the CMake option ORVANEL_AUTOMATION.
#include <webkit2/webkit2.h>

namespace orvanel {

// Allows automation on the web context and hands the driver's sessions the one web view in `*view`.
// Does nothing in builds without automation.
void enable_automation(WebKitWebContext* context, WebKitWebView** view);

}  // namespace orvanel
