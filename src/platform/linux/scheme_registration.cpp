// The desktop's form of a URL-scheme registration: a hidden desktop entry that takes the link as %u, and the
// user's default handler for x-scheme-handler/<scheme>. Checked at every start, so that both follow the
// program when it has moved; a file already as it should be is not written again, so that a full disk does
// not stop a start whose registration is in place.
#include "platform/scheme_registration.h"

#include <system_error>

#include "common/atomic_file.h"
#include "common/os_error.h"
#include "platform/folders.h"

namespace orvanel::platform {
namespace {

constexpr std::string_view kDefaultGroup = "[Default Applications]";

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// Writes `content` atomically unless the file holds it already.
Result<void> write_if_changed(const std::filesystem::path& path, std::string_view content) {
  if (auto held = read_file(path); held && *held == content) return {};
  return write_file_atomic(path, content, 0644);
}

}  // namespace

Result<std::string> desktop_exec_argument(std::string_view argument) {
  // Quoted whole; inside the quotes ", `, $ and \ take a backslash; then the string-value rule doubles every
  // backslash; a literal % is written %%.
  std::string quoted = "\"";
  for (const char c : argument) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return fail("the path holds a control character");
    if (c == '"' || c == '`' || c == '$') {
      quoted += "\\\\";
      quoted += c;
    } else if (c == '\\') {
      quoted += "\\\\\\\\";
    } else if (c == '%') {
      quoted += "%%";
    } else {
      quoted += c;
    }
  }
  quoted += '"';
  return quoted;
}

std::string with_default_application(std::string_view existing, std::string_view mime, std::string_view desktop_id) {
  const std::string entry = std::string(mime) + "=" + std::string(desktop_id);
  std::string out;
  bool in_group = false, written = false;
  auto finish_group = [&] {
    if (in_group && !written) {
      // Before the blank lines that end the group, so that the entry stays inside it.
      size_t end = out.size();
      while (end >= 2 && out[end - 1] == '\n' && out[end - 2] == '\n') --end;
      out.insert(end, entry + "\n");
      written = true;
    }
  };
  std::string_view rest = existing;
  while (!rest.empty()) {
    const size_t newline = rest.find('\n');
    const std::string_view line = rest.substr(0, newline);
    rest = newline == std::string_view::npos ? std::string_view{} : rest.substr(newline + 1);
    const std::string_view bare = trim(line);
    if (!bare.empty() && bare.front() == '[') {
      finish_group();
      in_group = bare == kDefaultGroup;
    } else if (in_group) {
      const size_t eq = bare.find('=');
      if (eq != std::string_view::npos && trim(bare.substr(0, eq)) == mime) {
        if (!written) out += entry + "\n";
        written = true;
        continue;
      }
    }
    out += line;
    out += '\n';
  }
  finish_group();
  if (!written) {
    if (!out.empty() && !out.ends_with("\n\n")) out += '\n';
    out += std::string(kDefaultGroup) + "\n" + entry + "\n";
  }
  return out;
}

Result<void> register_url_scheme(std::string_view scheme, std::string_view desktop_id, std::string_view name,
                                 const std::filesystem::path& executable, const AppIcons& icons) {
  const std::string phrase = "failed to register the " + std::string(scheme) + " URL scheme: ";
  auto data = roaming_data_dir();
  if (!data) return fail(phrase, data.error());
  auto config = config_dir();
  if (!config) return fail(phrase, config.error());
  auto exec = desktop_exec_argument(executable.native());
  if (!exec) return fail(phrase, exec.error());

  const std::string mime = "x-scheme-handler/" + std::string(scheme);
  std::string entry = "[Desktop Entry]\nType=Application\nName=" + std::string(name) +
                      "\nNoDisplay=true\nExec=" + *exec + " %u\nMimeType=" + mime + ";\nStartupNotify=true\n";
  if (!icons.name.empty()) entry += "Icon=" + icons.name + "\n";
  std::error_code ec;
  // The icons only adorn the entry: one that cannot be written leaves the scheme registered all the same.
  for (const auto& [size, png] : icons.pngs) {
    const auto folder = *data / "icons" / "hicolor" / size / "apps";
    std::filesystem::create_directories(folder, ec);
    const std::string_view bytes(reinterpret_cast<const char*>(png.data()), png.size());
    if (!ec) (void)write_if_changed(folder / (icons.name + ".png"), bytes);
  }
  const auto applications = *data / "applications";
  std::filesystem::create_directories(applications, ec);
  if (ec) return fail(phrase + applications.string() + ": " + os_error_text(ec));
  if (auto written = write_if_changed(applications / desktop_id, entry); !written) {
    return fail(phrase, written.error());
  }

  std::filesystem::create_directories(*config, ec);
  if (ec) return fail(phrase + config->string() + ": " + os_error_text(ec));
  const auto list = *config / "mimeapps.list";
  std::string existing;
  if (auto text = read_file(list)) {
    existing = std::move(*text);
  } else if (std::error_code status; std::filesystem::exists(std::filesystem::symlink_status(list, status))) {
    return fail(phrase + list.string() + ": ", text.error());
  }
  if (auto written = write_if_changed(list, with_default_application(existing, mime, desktop_id)); !written) {
    return fail(phrase, written.error());
  }
  return {};
}

}  // namespace orvanel::platform
