/*
 * Folder and folder-share storage in the encrypted database. Each public operation opens its own
 * connection with open_db, and each write runs inside a WriteTransaction that rolls back when it
 * is dropped uncommitted, so any early error return leaves the old rows. Create and rename read
 * the changed row back on the same connection before committing. read_folder maps query columns to
 * FolderRecord by position, and the to_json overloads turn records into JSON objects whose fields
 * keep a fixed order.
 */
#include "storage/folders.h"

namespace orvanel {
namespace {

// Same columns in the same order as read_folder reads them by position; a change to one must
// follow the other.
constexpr std::string_view kSelectFolderById =
    "SELECT id, name, parent_id, category, created_at, updated_at FROM folders WHERE id=?1";

// Checks for NULL first, because column_int64 alone gives 0 for a NULL and a top-level folder
// would seem to have parent 0.
std::optional<int64_t> optional_int(const Statement& row, int column) {
  if (row.is_null(column)) return std::nullopt;
  return row.column_int64(column);
}

// A NULL name or timestamp becomes "", but category stays nullopt, so to_json can write null for
// it.
FolderRecord read_folder(const Statement& row) {
  return FolderRecord{
      .id = row.column_int64(0),
      .name = row.column_text(1).value_or(""),
      .parent_id = optional_int(row, 2),
      .category = row.column_text(3),
      .created_at = row.column_text(4).value_or(""),
      .updated_at = row.column_text(5).value_or(""),
  };
}

// The first row of a folder query with one id or text parameter, or nullopt.
template <typename Param>
Result<std::optional<FolderRecord>> find_folder(Database& db, std::string_view sql, const Param& param) {
  // Param is int64_t or string_view, and bind picks the matching overload. Only the first row is
  // read, and the statement is finalized on return.
  auto select = db.prepare(sql);
  if (!select) return std::unexpected(select.error());
  if (auto bound = select->bind(1, param); !bound) return std::unexpected(bound.error());
  auto row = select->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<FolderRecord>();
  return std::optional<FolderRecord>(read_folder(*select));
}

// The answer for an id with no row is the error kNoRows, not an empty value. Rename relies on
// this, because an UPDATE of an unknown id changes nothing and raises no error.
Result<FolderRecord> folder_by_id(Database& db, int64_t id) {
  auto found = find_folder(db, kSelectFolderById, id);
  if (!found) return std::unexpected(found.error());
  if (!*found) return fail(std::string(kNoRows));
  return std::move(**found);
}

// Sorted by principal, ignoring case. An unknown folder id gives an empty list, not an error.
Result<std::vector<FolderShareRecord>> list_shares_on(Database& db, int64_t folder_id) {
  auto select = db.prepare(
      "SELECT folder_id, principal, permission, created_at FROM folder_shares WHERE folder_id=?1 "
      "ORDER BY principal COLLATE NOCASE");
  if (!select) return std::unexpected(select.error());
  if (auto bound = select->bind(1, folder_id); !bound) return std::unexpected(bound.error());
  std::vector<FolderShareRecord> shares;
  for (;;) {
    auto row = select->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return shares;
    shares.push_back({select->column_int64(0), select->column_text(1).value_or(""),
                      select->column_text(2).value_or(""), select->column_text(3).value_or("")});
  }
}

// Replaces the whole list: every old row is deleted and the new rows are inserted, so an empty
// list clears all shares. A principal that appears twice breaks the (folder_id, principal) primary
// key; the caller's transaction then rolls back the delete too.
Result<void> replace_shares(Database& db, int64_t folder_id, const std::vector<SharePrincipal>& shares,
                            const std::string& created_at) {
  auto remove = db.prepare("DELETE FROM folder_shares WHERE folder_id=?1");
  if (!remove) return std::unexpected(remove.error());
  if (auto bound = remove->bind(1, folder_id); !bound) return bound;
  if (auto ran = remove->run(); !ran) return ran;
  for (const SharePrincipal& share : shares) {
    auto insert = db.prepare(
        "INSERT INTO folder_shares (folder_id, principal, permission, created_at) VALUES (?1, ?2, ?3, ?4)");
    if (!insert) return std::unexpected(insert.error());
    if (auto bound = insert->bind(1, folder_id); !bound) return bound;
    if (auto bound = insert->bind(2, std::string_view(share.principal)); !bound) return bound;
    if (auto bound = insert->bind(3, std::string_view(share.permission)); !bound) return bound;
    if (auto bound = insert->bind(4, std::string_view(created_at)); !bound) return bound;
    if (auto ran = insert->run(); !ran) return ran;
  }
  return {};
}

}  // namespace

// ordered_json keeps insertion order, so the keys always come out as id, name, parent_id,
// category, created_at, updated_at.
void to_json(nlohmann::ordered_json& out, const FolderRecord& folder) {
  out = nlohmann::ordered_json::object();
  out["id"] = folder.id;
  out["name"] = folder.name;
  out["parent_id"] = folder.parent_id ? nlohmann::ordered_json(*folder.parent_id) : nullptr;
  out["category"] = folder.category ? nlohmann::ordered_json(*folder.category) : nullptr;
  out["created_at"] = folder.created_at;
  out["updated_at"] = folder.updated_at;
}

void to_json(nlohmann::ordered_json& out, const FolderShareRecord& share) {
  out = nlohmann::ordered_json::object();
  out["folder_id"] = share.folder_id;
  out["principal"] = share.principal;
  out["permission"] = share.permission;
  out["created_at"] = share.created_at;
}

// Lists every folder as one flat list, with no transaction; the nesting shows only through
// parent_id.
Result<std::vector<FolderRecord>> list_folders(const AppPaths& paths, const StoreEnv& env) {
  auto db = open_db(paths.db_path, env);
  if (!db) return std::unexpected(db.error());
  auto select = db->prepare(
      "SELECT id, name, parent_id, category, created_at, updated_at FROM folders ORDER BY name COLLATE NOCASE");
  if (!select) return std::unexpected(select.error());
  std::vector<FolderRecord> folders;
  for (;;) {
    auto row = select->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return folders;
    folders.push_back(read_folder(*select));
  }
}

Result<FolderRecord> create_folder(const AppPaths& paths, std::string_view name, std::optional<int64_t> parent_id,
                                   const std::optional<std::string>& category, const StoreEnv& env) {
  const std::string now = env.now_text();
  auto db = open_db(paths.db_path, env);
  if (!db) return std::unexpected(db.error());
  auto written = WriteTransaction::begin(*db);
  if (!written) return std::unexpected(written.error());
  // ?4 is bound once and used for both stamps, so a new folder's created_at equals its updated_at.
  auto insert = db->prepare(
      "INSERT INTO folders (name, parent_id, category, created_at, updated_at)\n"
      "VALUES (?1, ?2, ?3, ?4, ?4)");
  if (!insert) return std::unexpected(insert.error());
  if (auto bound = insert->bind(1, name); !bound) return std::unexpected(bound.error());
  if (auto bound = insert->bind(2, parent_id); !bound) return std::unexpected(bound.error());
  if (auto bound = insert->bind(3, category); !bound) return std::unexpected(bound.error());
  if (auto bound = insert->bind(4, std::string_view(now)); !bound) return std::unexpected(bound.error());
  if (auto ran = insert->run(); !ran) return std::unexpected(ran.error());
  // last_insert_rowid belongs to this connection, so it is this insert's id. If the read-back
  // fails, returning drops `written`, and the rollback undoes the insert.
  auto folder = folder_by_id(*db, db->last_insert_rowid());
  if (!folder) return folder;
  if (auto committed = written->commit(); !committed) return std::unexpected(committed.error());
  return folder;
}

Result<FolderRecord> rename_folder(const AppPaths& paths, int64_t folder_id, std::string_view name,
                                   const StoreEnv& env) {
  const std::string now = env.now_text();
  auto db = open_db(paths.db_path, env);
  if (!db) return std::unexpected(db.error());
  auto written = WriteTransaction::begin(*db);
  if (!written) return std::unexpected(written.error());
  auto update = db->prepare("UPDATE folders SET name=?1, updated_at=?2 WHERE id=?3");
  if (!update) return std::unexpected(update.error());
  if (auto bound = update->bind(1, name); !bound) return std::unexpected(bound.error());
  if (auto bound = update->bind(2, std::string_view(now)); !bound) return std::unexpected(bound.error());
  if (auto bound = update->bind(3, folder_id); !bound) return std::unexpected(bound.error());
  if (auto ran = update->run(); !ran) return std::unexpected(ran.error());
  // For an unknown id this fails with kNoRows, and the transaction is rolled back without a
  // commit.
  auto folder = folder_by_id(*db, folder_id);
  if (!folder) return folder;
  if (auto committed = written->commit(); !committed) return std::unexpected(committed.error());
  return folder;
}

Result<void> delete_folder(const AppPaths& paths, int64_t folder_id, const StoreEnv& env) {
  auto db = open_db(paths.db_path, env);
  if (!db) return std::unexpected(db.error());
  auto written = WriteTransaction::begin(*db);
  if (!written) return std::unexpected(written.error());
  // An unknown id deletes nothing and still commits successfully.
  auto remove = db->prepare("DELETE FROM folders WHERE id=?1");
  if (!remove) return std::unexpected(remove.error());
  if (auto bound = remove->bind(1, folder_id); !bound) return bound;
  if (auto ran = remove->run(); !ran) return ran;
  return written->commit();
}

Result<FolderRecord> ensure_category_folder(const AppPaths& paths, std::string_view category,
                                            std::string_view default_name, const StoreEnv& env) {
  {
    auto db = open_db(paths.db_path, env);
    if (!db) return std::unexpected(db.error());
    // The lookup and the create are not one transaction, so two callers may both find nothing. The
    // unique index on category then refuses the second insert, and its error is returned.
    auto found = find_folder(
        *db, "SELECT id, name, parent_id, category, created_at, updated_at FROM folders WHERE category=?1 LIMIT 1",
        category);
    if (!found) return std::unexpected(found.error());
    if (*found) return std::move(**found);
  }  // this connection closes before the creating one opens
  // The new folder is created at the top level, named default_name and tagged with the category.
  return create_folder(paths, default_name, std::nullopt, std::string(category), env);
}

Result<std::vector<FolderShareRecord>> set_folder_shares(const AppPaths& paths, int64_t folder_id,
                                                         const std::vector<SharePrincipal>& shares,
                                                         const StoreEnv& env) {
  auto db = open_db(paths.db_path, env);
  if (!db) return std::unexpected(db.error());
  auto written = WriteTransaction::begin(*db);
  if (!written) return std::unexpected(written.error());
  // One stamp for the whole list, old principals included.
  if (auto replaced = replace_shares(*db, folder_id, shares, env.now_text()); !replaced) {
    return std::unexpected(replaced.error());
  }
  if (auto committed = written->commit(); !committed) return std::unexpected(committed.error());
  // The list is read on a fresh connection after the commit. If that read fails, the shares are
  // already saved even though an error is returned.
  return list_folder_shares(paths, folder_id, env);
}

Result<std::vector<FolderShareRecord>> list_folder_shares(const AppPaths& paths, int64_t folder_id,
                                                          const StoreEnv& env) {
  auto db = open_db(paths.db_path, env);
  if (!db) return std::unexpected(db.error());
  // A read without a write transaction, on a connection of its own.
  return list_shares_on(*db, folder_id);
}

}  // namespace orvanel
