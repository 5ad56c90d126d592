// Bodies of the storage, export, key and data-folder commands, and initialize_app.
#include "host/command_bodies.h"

#include "host/command_args.h"
#include "platform/open_with.h"

namespace orvanel::commands {

namespace {

Answer not_yet(std::string_view command) { return fail("Command " + std::string(command) + " is not available"); }

}  // namespace

std::function<Result<void>(const std::string&)> desktop_opener() { return platform::open_with_shell; }

Answer initialize_app(CommandContext&, std::string_view c, std::string_view) { return not_yet(c); }
Answer load_profile_data(CommandContext&, std::string_view c, std::string_view) { return not_yet(c); }
Answer save_profile_data(CommandContext&, std::string_view c, std::string_view) { return not_yet(c); }
Answer maybe_snapshot_profile(CommandContext&, std::string_view c, std::string_view) { return not_yet(c); }
Answer save_upload(CommandContext&, std::string_view c, std::string_view a) {
  auto args = read_save_upload_call(c, a);
  if (!args) return std::unexpected(args.error());
  return not_yet(c);
}
Answer list_files(CommandContext&, std::string_view c, std::string_view) { return not_yet(c); }
Answer move_file(CommandContext&, std::string_view c, std::string_view) { return not_yet(c); }
Answer delete_file(CommandContext&, std::string_view c, std::string_view) { return not_yet(c); }
Answer list_folders(CommandContext&, std::string_view c, std::string_view) { return not_yet(c); }
Answer create_folder(CommandContext&, std::string_view c, std::string_view) { return not_yet(c); }
Answer rename_folder(CommandContext&, std::string_view c, std::string_view) { return not_yet(c); }
Answer delete_folder(CommandContext&, std::string_view c, std::string_view) { return not_yet(c); }
Answer ensure_category_folder(CommandContext&, std::string_view c, std::string_view) { return not_yet(c); }
Answer set_folder_shares(CommandContext&, std::string_view c, std::string_view) { return not_yet(c); }
Answer list_folder_shares(CommandContext&, std::string_view c, std::string_view) { return not_yet(c); }
Answer get_public_key(CommandContext&, std::string_view c, std::string_view) { return not_yet(c); }
Answer get_data_dir(CommandContext&, std::string_view c, std::string_view) { return not_yet(c); }
Answer open_data_dir(CommandContext&, std::string_view c, std::string_view) { return not_yet(c); }
Answer export_profile_csv(CommandContext&, std::string_view c, std::string_view) { return not_yet(c); }
Answer open_profile_csv(CommandContext&, std::string_view c, std::string_view) { return not_yet(c); }
Answer export_profile_pdf(CommandContext&, std::string_view c, std::string_view) { return not_yet(c); }
Answer open_profile_pdf(CommandContext&, std::string_view c, std::string_view) { return not_yet(c); }

}  // namespace orvanel::commands
