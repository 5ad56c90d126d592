#pragma once
// Links of the program's URL scheme: the current links the pages may ask for, what a later start's
// arguments turn into, and the start's own registration and emission. The window is reached only through
// the seams, so the rules run in tests without a display.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace orvanel {

inline constexpr std::string_view kDeepLinkEvent = "deep-link://new-url";
inline constexpr std::string_view kLinkPrefix = "orvanel://";

// Hand-overs can come far faster than a page takes their events (each one runs the page's link handling).
// Their events go to the page at most once per kLinkPace, the newest kKeptLinkEvents of them; older ones
// waiting then are dropped. The senders are answered as before, once their hand-over is handled.
inline constexpr std::chrono::milliseconds kLinkPace{250};
inline constexpr size_t kKeptLinkEvents = 4;

// `text` in the URL parser's written form (GLib's GUri, escapes kept; the scheme lower-cased) when it parses
// as a URL of one of `schemes`; nullopt otherwise.
std::optional<std::string> parse_scheme_link(std::string_view text, const std::vector<std::string>& schemes);

// The deep-link component: its current links and its rule for an argument list.
class DeepLinks {
 public:
  explicit DeepLinks(std::vector<std::string> schemes);

  // Only a list of exactly the program and one link of a configured scheme: that link becomes the current
  // links and is returned (to be emitted).
  std::optional<std::string> accept(const std::vector<std::string>& args);
  // The current links as a JSON array, or null when there are none.
  nlohmann::json current() const;
  // The current links for a page document (plugin:deep-link|get_current): as current(), but null for a
  // document after the one they first reached, by this answer or by an event, so that a reloaded page does
  // not apply a link of this program run again.
  nlohmann::json current_for(std::uint64_t document);

  // Queues an event's payload for the page, keeping the newest kKeptLinkEvents. True when no delivery is
  // pending: the caller then schedules one.
  bool queue(nlohmann::json payload);
  // The queued payloads, oldest first; the queue is empty afterwards and the next queue() schedules again.
  std::vector<nlohmann::json> take_queued();
  // A payload reached the listeners of `document`.
  void delivered(const nlohmann::json& payload, std::uint64_t document);

 private:
  std::vector<std::string> schemes_;
  mutable std::mutex mutex_;
  std::vector<std::string> current_;
  std::optional<std::uint64_t> current_reached_;  // the document the current links reached first
  std::deque<nlohmann::json> queued_;
  bool delivery_pending_ = false;
};

// What the link rules use of the window shell.
struct ShellSeams {
  // Sends an event to the pages; the number of the document whose listeners it reached, nothing when none
  // listens. Its failure is the shell's to ignore.
  std::function<std::optional<std::uint64_t>(std::string_view event, const nlohmann::json& payload)> emit;
  // Brings window "main" to the front when it exists, is visible and is not minimised; else nothing.
  std::function<void()> focus_main;
  // Runs `task` on the main loop once `delay` has passed.
  std::function<void(std::chrono::milliseconds delay, std::function<void()> task)> later;
};

// A later start's hand-over, on the main loop: the component's rule, then the first argument that begins
// with "orvanel://" as it came, each an event queued for the page (see kLinkPace), then the focus. The
// working directory is not used. `links` must outlive the delivery.
void on_second_instance(DeepLinks& links, const std::vector<std::string>& args, const std::string& working_dir,
                        const ShellSeams& seams);

// Once the window exists: registers the scheme (its error ends the start), then emits the current links.
Result<void> setup_hook(DeepLinks& links, const std::function<Result<void>()>& register_scheme,
                        const ShellSeams& seams);

}  // namespace orvanel
