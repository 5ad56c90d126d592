#include "shell/window_control.h"

#include <gtk/gtk.h>

namespace orvanel {

void focus_main_window(Shell& shell, const std::string& activation_token) {
  auto* window = static_cast<GtkWidget*>(shell.main_window());
  if (!window || !gtk_widget_get_visible(window) || gtk_window_is_active(GTK_WINDOW(window))) return;
  GdkWindow* gdk = gtk_widget_get_window(window);
  if (!gdk || (gdk_window_get_state(gdk) & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN)) != 0) return;
  // The token carries the time of the user's action that started the later start: with it, a window
  // manager that prevents focus stealing lets the window come forward over the one the user is in.
  if (!activation_token.empty()) gtk_window_set_startup_id(GTK_WINDOW(window), activation_token.c_str());
  gtk_window_present(GTK_WINDOW(window));
}

void close_main_window(Shell& shell) {
  if (auto* window = static_cast<GtkWidget*>(shell.main_window())) gtk_widget_destroy(window);
}

}  // namespace orvanel
