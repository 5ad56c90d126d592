#include "host/deep_links.h"

#include <glib.h>

namespace orvanel {

std::optional<std::string> parse_scheme_link(std::string_view text, const std::vector<std::string>& schemes) {
  const std::string owned(text);
  GUri* uri = g_uri_parse(owned.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (uri == nullptr) return std::nullopt;
  std::optional<std::string> written;
  // GLib gives the scheme in lower case, so this compares case-insensitively.
  const std::string scheme = g_uri_get_scheme(uri);
  for (const auto& configured : schemes) {
    if (scheme != configured) continue;
    // GLib parses some texts it cannot write back ("orvanel:/.//x"); such a text is no link either.
    if (char* form = g_uri_to_string(uri)) {
      written = form;
      g_free(form);
    }
    break;
  }
  g_uri_unref(uri);
  return written;
}

DeepLinks::DeepLinks(std::vector<std::string> schemes) : schemes_(std::move(schemes)) {}

std::optional<std::string> DeepLinks::accept(const std::vector<std::string>& args) {
  if (args.size() != 2) return std::nullopt;
  auto link = parse_scheme_link(args[1], schemes_);
  if (!link) return std::nullopt;
  std::lock_guard lock(mutex_);
  current_ = {*link};
  return link;
}

nlohmann::json DeepLinks::current() const {
  std::lock_guard lock(mutex_);
  if (current_.empty()) return nullptr;
  return current_;
}

void on_second_instance(DeepLinks& links, const std::vector<std::string>& args, const std::string&,
                        const ShellSeams& seams) {
  if (auto link = links.accept(args)) seams.emit(kDeepLinkEvent, nlohmann::json::array({*link}));
  for (const auto& arg : args) {
    if (arg.starts_with(kLinkPrefix)) {
      seams.emit(kDeepLinkEvent, nlohmann::json::array({arg}));
      break;
    }
  }
  seams.focus_main();
}

Result<void> setup_hook(const DeepLinks& links, const std::function<Result<void>()>& register_scheme,
                        const ShellSeams& seams) {
  if (auto registered = register_scheme(); !registered) return registered;
  const auto current = links.current();
  if (current.is_array() && !current.empty()) seams.emit(kDeepLinkEvent, current);
  return {};
}

}  // namespace orvanel
