// Bodies of the profile export commands: each writes its file, optionally hands it to the desktop, and
// answers its path.
#include "export/csv.h"
#include "export/pdf.h"
#include "host/command_answers.h"

namespace orvanel::commands {

namespace {

using nlohmann::ordered_json;

// Runs an export, then optionally hands its file to the desktop; answers the file's path.
template <typename Export>
Answer export_and_maybe_open(CommandContext& context, Export&& run_export, bool open) {
  return with_paths(context, [&](const AppPaths& paths) -> Answer {
    Result<std::string> file = run_export(paths);
    if (!file) return pass(file.error());
    if (open) {
      auto opened = context.services.open_with_shell(*file);
      if (!opened) return pass(opened.error());
    }
    return ordered_json(*file);
  });
}

}  // namespace

Answer export_profile_csv(CommandContext& context, std::string_view, std::string_view) {
  return export_and_maybe_open(context, [](const AppPaths& paths) { return orvanel::export_profile_csv(paths); }, false);
}
Answer open_profile_csv(CommandContext& context, std::string_view, std::string_view) {
  return export_and_maybe_open(context, [](const AppPaths& paths) { return orvanel::export_profile_csv(paths); }, true);
}
Answer export_profile_pdf(CommandContext& context, std::string_view, std::string_view) {
  return export_and_maybe_open(context, [](const AppPaths& paths) { return build_profile_pdf(paths); }, false);
}
Answer open_profile_pdf(CommandContext& context, std::string_view, std::string_view) {
  return export_and_maybe_open(context, [](const AppPaths& paths) { return build_profile_pdf(paths); }, true);
}

}  // namespace orvanel::commands
