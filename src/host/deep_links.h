#pragma once
// Links of the program's URL scheme: the current links the pages may ask for, what a later start's
// arguments turn into, and the start's own registration and emission. The window is reached only through
// the seams, so the rules run in tests without a display.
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
  // The current links as a JSON array, or null when there are none (plugin:deep-link|get_current).
  nlohmann::json current() const;

 private:
  std::vector<std::string> schemes_;
  mutable std::mutex mutex_;
  std::vector<std::string> current_;
};

// What the link rules use of the window shell.
struct ShellSeams {
  // Sends an event to the pages; its failure is the shell's to ignore.
  std::function<void(std::string_view event, const nlohmann::json& payload)> emit;
  // Brings window "main" to the front when it exists, is visible and is not minimised; else nothing.
  std::function<void()> focus_main;
};

// A later start's hand-over, on the main loop: the component's rule, then the first argument that begins
// with "orvanel://" as it came, then the focus. The working directory is not used.
void on_second_instance(DeepLinks& links, const std::vector<std::string>& args, const std::string& working_dir,
                        const ShellSeams& seams);

// Once the window exists: registers the scheme (its error ends the start), then emits the current links.
Result<void> setup_hook(const DeepLinks& links, const std::function<Result<void>()>& register_scheme,
                        const ShellSeams& seams);

}  // namespace orvanel
