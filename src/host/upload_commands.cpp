// Bodies of the upload and file commands of the documents' store.
#include "host/command_answers.h"
#include "host/command_args.h"
#include "host/upload_args.h"
#include "storage/uploads.h"

namespace orvanel::commands {

Answer save_upload(CommandContext& context, std::string_view command, std::string_view args_json) {
  auto args = read_save_upload_call(command, args_json);
  if (!args) return pass(args.error());
  return with_paths(context, [&](const AppPaths& paths) {
    return record_answer(add_file(paths, args->file_bytes, args->file_name, args->kind, args->mime, args->folder_id));
  });
}

Answer save_upload_streamed(CommandContext& context, std::string_view command, std::string_view args_json,
                            const UploadSource& source, const UploadProgress& taken) {
  auto args = read_save_upload_call(command, args_json, UploadBytes::apart);
  if (!args) return pass(args.error());
  // Past the limit the upload ends at once, before anything is stored.
  uint64_t read = 0;
  const UploadSource bounded = [&](std::span<uint8_t> into) -> Result<size_t> {
    auto got = source(into.first(std::min<size_t>(into.size(), kMaxUploadBytes + 1 - read)));
    if (!got) return got;
    read += *got;
    if (read > kMaxUploadBytes) return fail(file_too_large_text());
    return got;
  };
  return with_paths(context, [&](const AppPaths& paths) {
    return record_answer(
        add_file_streamed(paths, bounded, args->file_name, args->kind, args->mime, args->folder_id, {}, taken));
  });
}

Answer list_files(CommandContext& context, std::string_view command, std::string_view args_json) {
  auto args = CommandArgs::parse(command, args_json);
  auto folder = args.optional_integer("folderId");
  if (!folder) return pass(folder.error());
  auto limit = args.optional_integer("limit");
  if (!limit) return pass(limit.error());
  return with_paths(context, [&](const AppPaths& paths) { return list_answer(orvanel::list_files(paths, *folder, *limit)); });
}

Answer move_file(CommandContext& context, std::string_view command, std::string_view args_json) {
  auto args = CommandArgs::parse(command, args_json);
  auto file = args.integer("fileId");
  if (!file) return pass(file.error());
  auto folder = args.optional_integer("folderId");
  if (!folder) return pass(folder.error());
  return with_paths(context, [&](const AppPaths& paths) { return null_answer(orvanel::move_file(paths, *file, *folder)); });
}

Answer delete_file(CommandContext& context, std::string_view command, std::string_view args_json) {
  auto file = CommandArgs::parse(command, args_json).integer("fileId");
  if (!file) return pass(file.error());
  return with_paths(context, [&](const AppPaths& paths) { return null_answer(orvanel::delete_file(paths, *file)); });
}

}  // namespace orvanel::commands
