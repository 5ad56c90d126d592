// Links of the program's scheme from any web page: nothing ends the program; a link is kept in GLib's written
// form, which is a link of the scheme and its own written form; a later start's arguments (the input's
// NUL-separated pieces) are handled as a hand-over is.
#include <vector>

#include "fuzz_check.h"
#include "host/deep_links.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using orvanel::parse_scheme_link;
  static const std::vector<std::string> schemes{"orvanel"};
  const std::string_view text = orvanel::fuzz::as_text(data, size);

  if (auto link = parse_scheme_link(text, schemes)) {
    FUZZ_CHECK(link->starts_with("orvanel:"));
    FUZZ_CHECK(parse_scheme_link(*link, schemes) == link);
  }

  std::vector<std::string> args{"/opt/orvanel"};
  for (size_t start = 0; start <= text.size();) {
    const size_t end = std::min(text.find('\0', start), text.size());
    args.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  orvanel::DeepLinks links(schemes);
  size_t emitted = 0;
  std::vector<std::function<void()>> later;
  const orvanel::ShellSeams seams{[&](std::string_view, const nlohmann::json&) {
                                    ++emitted;
                                    return std::optional<std::uint64_t>(1);
                                  },
                                  [] {},
                                  [&](std::chrono::milliseconds, std::function<void()> task) { later.push_back(std::move(task)); }};
  orvanel::on_second_instance(links, args, "/", seams);
  FUZZ_CHECK(emitted == 0 && later.size() <= 1);
  for (auto& task : later) task();
  FUZZ_CHECK(emitted <= 2);
  const auto current = links.current();
  FUZZ_CHECK(current.is_null() || (current.size() == 1 && current[0].get<std::string>().starts_with("orvanel:")));
  return 0;
}
