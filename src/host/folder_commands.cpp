// Bodies of the folder and folder-share commands of the documents' store.
#include "host/command_answers.h"
#include "host/command_args.h"
#include "storage/folders.h"

namespace orvanel::commands {

// args_json is not read, so any arguments sent are ignored.
Answer list_folders(CommandContext& context, std::string_view, std::string_view) {
  return with_paths(context, [](const AppPaths& paths) { return list_answer(orvanel::list_folders(paths)); });
}

// Arguments are checked in the order name, parentId, category, so the answer names the first bad
// one. All of them are read before with_paths, so a malformed argument is refused without reaching
// the store.
Answer create_folder(CommandContext& context, std::string_view command, std::string_view args_json) {
  auto args = CommandArgs::parse(command, args_json);
  auto name = args.text("name");
  if (!name) return pass(name.error());
  // A missing parentId is not a refusal; the reader's optional value is passed to the store as it
  // is.
  auto parent = args.optional_integer("parentId");
  if (!parent) return pass(parent.error());
  auto category = args.optional_text("category");
  if (!category) return pass(category.error());
  return with_paths(context, [&](const AppPaths& paths) {
    return record_answer(orvanel::create_folder(paths, *name, *parent, *category));
  });
}

// folderId is checked before name, so a call with both wrong reports the folder.
Answer rename_folder(CommandContext& context, std::string_view command, std::string_view args_json) {
  auto args = CommandArgs::parse(command, args_json);
  auto folder = args.integer("folderId");
  if (!folder) return pass(folder.error());
  auto name = args.text("name");
  if (!name) return pass(name.error());
  return with_paths(context, [&](const AppPaths& paths) { return record_answer(orvanel::rename_folder(paths, *folder, *name)); });
}

Answer delete_folder(CommandContext& context, std::string_view command, std::string_view args_json) {
  // The parsed arguments are needed only for this one field, so they are not kept.
  auto folder = CommandArgs::parse(command, args_json).integer("folderId");
  if (!folder) return pass(folder.error());
  // Deleting answers null rather than a record; a store failure is passed on by null_answer.
  return with_paths(context, [&](const AppPaths& paths) { return null_answer(orvanel::delete_folder(paths, *folder)); });
}

// Both category and defaultName are required texts; the store either finds the category's folder
// or makes it with that name.
Answer ensure_category_folder(CommandContext& context, std::string_view command, std::string_view args_json) {
  auto args = CommandArgs::parse(command, args_json);
  auto category = args.text("category");
  if (!category) return pass(category.error());
  auto default_name = args.text("defaultName");
  if (!default_name) return pass(default_name.error());
  return with_paths(context, [&](const AppPaths& paths) {
    return record_answer(orvanel::ensure_category_folder(paths, *category, *default_name));
  });
}

Answer set_folder_shares(CommandContext& context, std::string_view command, std::string_view args_json) {
  auto args = CommandArgs::parse(command, args_json);
  auto folder = args.integer("folderId");
  if (!folder) return pass(folder.error());
  // A malformed shares list refuses the whole command before the store is reached, so no share is
  // changed.
  auto shares = args.share_principals("shares");
  if (!shares) return pass(shares.error());
  return with_paths(context, [&](const AppPaths& paths) {
    // The answer is the list the store gives back after setting the shares.
    return list_answer(orvanel::set_folder_shares(paths, *folder, *shares));
  });
}

// Reads only folderId, like delete_folder, and answers the store's list for that folder.
Answer list_folder_shares(CommandContext& context, std::string_view command, std::string_view args_json) {
  auto folder = CommandArgs::parse(command, args_json).integer("folderId");
  if (!folder) return pass(folder.error());
  return with_paths(context, [&](const AppPaths& paths) { return list_answer(orvanel::list_folder_shares(paths, *folder)); });
}

}  // namespace orvanel::commands
