/*
 * Registers read-only window queries on the bridge as "plugin:window|…" commands, each answering
 * with JSON built at call time from the GTK window, its web view and their display. The window and
 * view are reached through pointers to pointers, so every query reads whatever widget is stored
 * there when it runs, not when it was installed. Sizes and positions are multiplied by a scale
 * factor, so answers are in physical pixels. A few app commands are also registered, and each
 * answers null.
 */
#include "shell/webkitgtk/window_queries.h"

#include <functional>
#include <utility>
#include <vector>

#include "common/text.h"

namespace orvanel {
namespace {

using nlohmann::ordered_json;

// Scaling turns GDK's unscaled coordinates into physical ones: point(100, 50, 2) gives
// {"x":200,"y":100}.
ordered_json point(int x, int y, int scale) { return {{"x", x * scale}, {"y", y * scale}}; }
ordered_json size(int width, int height, int scale) { return {{"width", width * scale}, {"height", height * scale}}; }

// A null monitor becomes JSON null, so a query that finds no monitor answers null instead of
// failing. A missing model name also becomes null.
ordered_json monitor_json(GdkMonitor* monitor) {
  if (!monitor) return nullptr;
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return {{"name", model ? ordered_json(model) : ordered_json(nullptr)},
          {"size", size(area.width, area.height, scale)},
          {"position", point(area.x, area.y, scale)},
          {"scaleFactor", scale}};
}

// The monitor whose physical area holds the point, or null.
GdkMonitor* monitor_at(GdkDisplay* display, double x, double y) {
  // Each monitor's geometry is scaled by its own factor before the test, and the right and bottom
  // edges are excluded. With monitors at x 0 and x 1920, each 1920 wide at scale 1, x = 1920 falls
  // in the second one. The first match in display order wins.
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    if (x >= area.x * scale && x < (area.x + area.width) * scale && y >= area.y * scale &&
        y < (area.y + area.height) * scale) {
      return monitor;
    }
  }
  return nullptr;
}

// Any JSON number, integer or float, is accepted and read as a double. A missing or non-numeric
// value gives an error naming both the argument and the command.
Result<double> number_arg(const nlohmann::json& args, const char* name, const char* command) {
  const auto it = args.find(name);
  if (it == args.end() || !it->is_number()) {
    return fail(std::string("invalid args `") + name + "` for command `" + command + "`: expected a number");
  }
  return it->get<double>();
}

// "dark" when the user asked GTK for dark windows, by setting or by theme name ("Adwaita-dark").
std::string theme_of(GtkWidget* window) {
  GtkSettings* settings = gtk_widget_get_settings(window);
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
  // "dark" is matched anywhere in the lowercased theme name. g_free is needed because g_object_get
  // hands back its own copy of a string property.
  const bool dark = prefer_dark || (name && ascii_lower(name).find("dark") != std::string::npos);
  g_free(name);
  return dark ? "dark" : "light";
}

}  // namespace

void install_window_queries(Bridge& bridge, QueriedWindow queried) {
  // The lambdas below copy these pointers and dereference them on every call, so the storage they
  // point to must stay valid, and hold a widget, for as long as the commands can run.
  GtkWidget* const* const window = queried.window;
  WebKitWebView* const* const view = queried.view;
  const auto gtk = [window] { return GTK_WINDOW(*window); };
  const auto scale = [window] { return gtk_widget_get_scale_factor(*window); };
  const auto state_is = [window](GdkWindowState flag) {
    GdkWindow* gdk = gtk_widget_get_window(*window);
    return gdk && (gdk_window_get_state(gdk) & flag) != 0;
  };
  const auto frame = [window] {
    // The zeroed start means outer_size and outer_position report zeros while the window has no
    // GdkWindow yet.
    GdkRectangle extents{0, 0, 0, 0};
    if (GdkWindow* gdk = gtk_widget_get_window(*window)) gdk_window_get_frame_extents(gdk, &extents);
    return extents;
  };
  const auto display = [window] { return gtk_widget_get_display(*window); };

  const std::vector<std::pair<std::string, std::function<ordered_json()>>> queries{
      {"title", [gtk] { return ordered_json(gtk_window_get_title(gtk())); }},
      {"scale_factor", [scale] { return ordered_json(scale()); }},
      {"inner_size",
       [view, scale] {
         // The inner size is the web view's allocation, not the window's.
         return size(gtk_widget_get_allocated_width(GTK_WIDGET(*view)),
                     gtk_widget_get_allocated_height(GTK_WIDGET(*view)), scale());
       }},
      {"outer_size", [frame, scale] { return size(frame().width, frame().height, scale()); }},
      {"inner_position",
       [window, scale] {
         int x = 0, y = 0;
         // The origin stays 0,0 when the window is not yet realized.
         if (GdkWindow* gdk = gtk_widget_get_window(*window)) gdk_window_get_origin(gdk, &x, &y);
         return point(x, y, scale());
       }},
      {"outer_position", [frame, scale] { return point(frame().x, frame().y, scale()); }},
      {"is_maximized", [gtk] { return ordered_json(static_cast<bool>(gtk_window_is_maximized(gtk()))); }},
      {"is_minimized", [state_is] { return ordered_json(state_is(GDK_WINDOW_STATE_ICONIFIED)); }},
      {"is_fullscreen", [state_is] { return ordered_json(state_is(GDK_WINDOW_STATE_FULLSCREEN)); }},
      {"is_always_on_top", [state_is] { return ordered_json(state_is(GDK_WINDOW_STATE_ABOVE)); }},
      {"is_focused", [gtk] { return ordered_json(static_cast<bool>(gtk_window_is_active(gtk()))); }},
      {"is_visible", [window] { return ordered_json(static_cast<bool>(gtk_widget_get_visible(*window))); }},
      {"is_enabled", [window] { return ordered_json(static_cast<bool>(gtk_widget_get_sensitive(*window))); }},
      {"is_resizable", [gtk] { return ordered_json(static_cast<bool>(gtk_window_get_resizable(gtk()))); }},
      // GTK 3 keeps no switch of its own for these: a window that cannot be resized cannot be maximised,
      // and every normal window can be minimised.
      {"is_maximizable", [gtk] { return ordered_json(static_cast<bool>(gtk_window_get_resizable(gtk()))); }},
      {"is_minimizable", [] { return ordered_json(true); }},
      {"is_closable", [gtk] { return ordered_json(static_cast<bool>(gtk_window_get_deletable(gtk()))); }},
      {"is_decorated", [gtk] { return ordered_json(static_cast<bool>(gtk_window_get_decorated(gtk()))); }},
      {"theme", [window] { return ordered_json(theme_of(*window)); }},
      {"current_monitor",
       [window, display] {
         GdkWindow* gdk = gtk_widget_get_window(*window);
         // When the window is not realized, monitor_json receives null and answers null.
         return monitor_json(gdk ? gdk_display_get_monitor_at_window(display(), gdk) : nullptr);
       }},
      {"primary_monitor", [display] { return monitor_json(gdk_display_get_primary_monitor(display())); }},
      {"available_monitors",
       [display] {
         ordered_json monitors = ordered_json::array();
         for (int i = 0; i < gdk_display_get_n_monitors(display()); ++i) {
           monitors.push_back(monitor_json(gdk_display_get_monitor(display(), i)));
         }
         return monitors;
       }},
      {"cursor_position",
       [display, scale] {
         int x = 0, y = 0;
         if (GdkSeat* seat = gdk_display_get_default_seat(display())) {
           // The pointer position is scaled by the window's scale factor, not by the factor of the
           // monitor it lies on.
           if (GdkDevice* pointer = gdk_seat_get_pointer(seat)) gdk_device_get_position(pointer, nullptr, &x, &y);
         }
         return point(x, y, scale());
       }},
      {"get_all_windows", [label = queried.label] { return ordered_json::array({label}); }},
  };
  for (const auto& [name, query] : queries) {
    // The query runs anew on each call, so answers always reflect the current state.
    bridge.add_command("plugin:window|" + name, [query](PluginCall call) { call.reply(query()); });
  }
  bridge.add_command("plugin:window|monitor_from_point", [display](PluginCall call) {
    auto x = number_arg(call.args, "x", "monitor_from_point");
    // The arguments are checked in order, x before y, and only the first bad one is reported.
    if (!x) return call.reply(std::unexpected(x.error()));
    auto y = number_arg(call.args, "y", "monitor_from_point");
    if (!y) return call.reply(std::unexpected(y.error()));
    // x and y are compared against scaled monitor geometry, so they must be physical pixels. A
    // point on no monitor answers null.
    call.reply(monitor_json(monitor_at(display(), *x, *y)));
  });

  // This build comes from no installer, and it keeps no app-level listeners.
  for (const char* name : {"plugin:app|bundle_type", "plugin:app|register_listener", "plugin:app|remove_listener"}) {
    // All three commands reply null and ignore their arguments.
    bridge.add_command(name, [](PluginCall call) { call.reply(ordered_json(nullptr)); });
  }
}

}  // namespace orvanel
