// Bodies of the upload and file commands of the documents' store.
#include "host/command_answers.h"
#include "host/command_args.h"
#include "host/upload_args.h"
#include "storage/uploads.h"

namespace orvanel::commands {

// The whole content comes inside the JSON arguments, and the reader stops past kMaxUploadBytes.
// Any reading failure is returned unchanged, before the paths are asked for.
Answer save_upload(CommandContext& context, std::string_view command, std::string_view args_json) {
  auto args = read_save_upload_call(command, args_json);
  if (!args) return pass(args.error());
  return with_paths(context, [&](const AppPaths& paths) {
    return record_answer(add_file(paths, args->file_bytes, args->file_name, args->kind, args->mime, args->folder_id));
  });
}

// Reads the arguments with the bytes kept apart, so `fileBytes` may be absent. Arguments, then
// paths, then the writer for `kind`: the first failure is returned, and a call with bad arguments
// fails before any writer is opened.
Result<StreamedUpload> StreamedUpload::open(CommandContext& context, std::string_view command,
                                            std::string_view args_json) {
  auto args = read_save_upload_call(command, args_json, UploadBytes::apart);
  if (!args) return pass(args.error());
  auto paths = paths_of(context);
  if (!paths) return pass(paths.error());
  auto writer = UploadWriter::open(*paths, args->kind);
  if (!writer) return pass(writer.error());
  return StreamedUpload(std::move(*args), std::move(*writer));
}

// Reads pieces until the source reports its end, which finishes the file and gives the answer, or
// a piece of no bytes before the end, which gives no answer yet and keeps the writer for a later
// call.
std::optional<Answer> StreamedUpload::step(const PieceSource& source, const UploadProgress& taken) {
  // The content passes through one buffer of this size, sealed in place.
  constexpr size_t kStepBuffer = size_t{1} << 20;
  Bytes buffer(kStepBuffer);
  for (;;) {
    // Past the limit the upload ends at once; what was written goes with the writer.
    const uint64_t room = kMaxUploadBytes + 1 - writer_.taken();
    auto got = source.read(std::span(buffer.data(), std::min<uint64_t>(buffer.size(), room)));
    if (!got) return pass(got.error());
    if (got->bytes > 0) {
      if (writer_.taken() + got->bytes > kMaxUploadBytes) return fail(file_too_large_text());
      if (auto written = writer_.write(std::span(buffer.data(), got->bytes)); !written) return pass(written.error());
      if (taken) taken(writer_.taken());
    }
    // The last piece may carry bytes as well as the end; they are written above before finishing.
    if (got->end) return record_answer(writer_.finish(args_.file_name, args_.mime, args_.folder_id));
    if (got->bytes == 0) return std::nullopt;
  }
}

// folderId is checked before limit, and the first failure is returned. Either may be absent and is
// passed on as it is.
Answer list_files(CommandContext& context, std::string_view command, std::string_view args_json) {
  auto args = CommandArgs::parse(command, args_json);
  auto folder = args.optional_integer("folderId");
  if (!folder) return pass(folder.error());
  auto limit = args.optional_integer("limit");
  if (!limit) return pass(limit.error());
  return with_paths(context, [&](const AppPaths& paths) { return list_answer(orvanel::list_files(paths, *folder, *limit)); });
}

// Takes no arguments; the command and its text are ignored.
Answer count_files(CommandContext& context, std::string_view, std::string_view) {
  return with_paths(context, [&](const AppPaths& paths) { return record_answer(orvanel::count_files(paths)); });
}

// fileId is required and folderId may be absent; they are checked in that order.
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
