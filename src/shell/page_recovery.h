#pragma once
// What the window does when its web process ends under it (killed for memory, a graphics fault): the
// start page again, unless the last end was a short while ago, when a page of our own that needs no
// bundle offers to reload.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace orvanel {

enum class Recovery { reload, error_page };

// A web process that ends again within this time of the last end gets the error page.
inline constexpr std::chrono::seconds kRepeatedCrashWindow{30};

class CrashPolicy {
 public:
  Recovery on_crash(std::chrono::steady_clock::time_point now);

 private:
  std::optional<std::chrono::steady_clock::time_point> last_;
};

// The error page: its text and a "Reload" button that goes to `start_url`.
std::string crash_page_html(std::string_view start_url);

}  // namespace orvanel
