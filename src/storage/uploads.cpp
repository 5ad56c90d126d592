/*
 * Stores uploads as sealed files under the data directory and keeps one row per file in the files
 * table. UploadWriter::open picks the folder, starts the sealer and writes the nonce to a
 * temporary file; write seals each piece in place and appends it; finish appends the tag, commits
 * the file and only then inserts the row, removing the file again if the insert fails.
 * add_file_streamed drives one writer from a pull source in 2 MiB pieces, and add_file wraps a
 * byte view as such a source. Listing, counting and moving touch only rows, while delete_file also
 * unlinks the stored file when its stored path has the relative form finish writes.
 */
#include "storage/uploads.h"

#include <algorithm>
#include <system_error>

#include "common/atomic_file.h"
#include "common/uuid.h"
#include "platform/folders.h"
#include "security/cipher.h"

namespace orvanel {
namespace {

// The written path as the row keeps it: relative to the data directory when it lies below it.
std::string stored_path_for(const std::filesystem::path& written, const std::filesystem::path& data_dir) {
  // lexically_relative works on the text alone, without touching the disk:
  // /data/uploads/images/x.bin under /data gives uploads/images/x.bin, /other/x.bin gives
  // ../other/x.bin, and the result is empty when the two paths cannot be related at all.
  const std::filesystem::path relative = written.lexically_relative(data_dir);
  // Either case means the file is not below the data directory, so the full path is kept instead.
  if (relative.empty() || *relative.begin() == "..") return platform::path_to_display_text(written);
  // generic_string uses '/' separators on every platform, which is the form own_upload_path splits
  // on.
  return platform::path_to_display_text(relative.generic_string());
}

// Only a path of the form the store itself writes may lead to a deletion: a record edited by anyone else
// must never make us unlink a file outside the uploads folders.
std::optional<std::filesystem::path> own_upload_path(std::string_view stored) {
  // Splits on every '/', keeping empty pieces: "uploads/documents/a.bin" gives three parts,
  // "/uploads/documents/a.bin" gives four with an empty first one, and "uploads/documents/" ends
  // in an empty part.
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t slash = stored.find('/', start);
    parts.push_back(stored.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // Exactly three parts with a known folder in the middle, so "uploads/images/x/../../f" fails
  // here on its count alone.
  if (parts.size() != 3 || parts[0] != "uploads" || (parts[1] != "documents" && parts[1] != "images")) {
    return std::nullopt;
  }
  // A last part of "." or ".." would name a folder rather than a file inside it.
  if (parts[2].empty() || parts[2] == "." || parts[2] == "..") return std::nullopt;
  // The path stays relative; delete_file joins it to the data directory.
  return std::filesystem::path(stored);
}

// The content passes through one buffer of this size, sealed in place, piece by piece.
constexpr size_t kSealPiece = size_t{2} << 20;

// Fills `piece` from the source, short only at the end of the content.
Result<size_t> fill(const UploadSource& source, std::span<uint8_t> piece) {
  // Keeps asking the source for the rest of the piece, because one call may return fewer bytes
  // than asked; a return of 0 is taken as the end of the content.
  size_t filled = 0;
  while (filled < piece.size()) {
    auto got = source(piece.subspan(filled));
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;
    filled += *got;
  }
  // A count below piece.size() therefore means the content is over, which is how add_file_streamed
  // knows to stop.
  return filled;
}

// Reads every row of a select whose columns come in the order id, kind, original_name,
// stored_path, mime, size, created_at, folder_id, as both queries in list_files give them; a NULL
// text column becomes an empty string, except mime, which stays absent.
Result<std::vector<FileRecord>> read_files(Statement& select) {
  std::vector<FileRecord> files;
  for (;;) {
    auto row = select.step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return files;
    FileRecord file{
        .id = select.column_int64(0),
        .kind = select.column_text(1).value_or(""),
        .original_name = select.column_text(2).value_or(""),
        .stored_path = select.column_text(3).value_or(""),
        .mime = select.column_text(4),
        .size = select.column_int64(5),
        .created_at = select.column_text(6).value_or(""),
        .folder_id = std::nullopt,
    };
    // A NULL folder_id, including the literal NULL of the old-schema query, leaves the file
    // unfiled.
    if (!select.is_null(7)) file.folder_id = select.column_int64(7);
    files.push_back(std::move(file));
  }
}

}  // namespace

// ordered_json keeps the keys in the order they are set here, and an absent mime or folder_id is
// written as JSON null rather than left out.
void to_json(nlohmann::ordered_json& out, const FileRecord& file) {
  out = nlohmann::ordered_json::object();
  out["id"] = file.id;
  out["kind"] = file.kind;
  out["original_name"] = file.original_name;
  out["stored_path"] = file.stored_path;
  out["mime"] = file.mime ? nlohmann::ordered_json(*file.mime) : nullptr;
  out["size"] = file.size;
  out["created_at"] = file.created_at;
  out["folder_id"] = file.folder_id ? nlohmann::ordered_json(*file.folder_id) : nullptr;
}

// Wraps the whole content as a pull source, so in-memory and streamed uploads share one storage
// path.
Result<FileRecord> add_file(const AppPaths& paths, ByteView content, std::string_view file_name, std::string_view kind,
                            const std::optional<std::string>& mime, std::optional<int64_t> folder_id,
                            const StoreEnv& env) {
  // The lambda holds its own view and moves its start forward on each call: asking for 2 MiB of a
  // 5 MiB content copies 2 MiB, and once the view is empty every call returns 0, which ends fill.
  const UploadSource source = [content](std::span<uint8_t> into) mutable -> Result<size_t> {
    const size_t n = std::min(into.size(), content.size());
    std::copy_n(content.data(), n, into.data());
    content = content.subspan(n);
    return n;
  };
  return add_file_streamed(paths, source, file_name, kind, mime, folder_id, env);
}

// Everything a writer holds between open and finish; behind a pointer, the whole writer moves as
// one pointer.
struct UploadWriter::State {
  AppPaths paths;
  bool image;
  std::filesystem::path target;
  AtomicFileWriter writer;
  StreamSealer sealer;
  // Counts the bytes passed to write; sealing is in place, so the same count goes to the file as
  // ciphertext.
  uint64_t taken = 0;
};

UploadWriter::UploadWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
UploadWriter::UploadWriter(UploadWriter&&) noexcept = default;
UploadWriter& UploadWriter::operator=(UploadWriter&&) noexcept = default;
UploadWriter::~UploadWriter() = default;
uint64_t UploadWriter::taken() const { return state_->taken; }

// The key, nonce and sealer all come before any file is made, so a failure in those steps leaves
// nothing on disk.
Result<UploadWriter> UploadWriter::open(const AppPaths& paths, std::string_view kind, const StoreEnv& env) {
  // Both "image" and "images" count as image; every other kind, an empty one included, is stored
  // as a document.
  const bool image = kind == "image" || kind == "images";
  auto key = env.upload_key();
  if (!key) return std::unexpected(key.error());
  // The nonce is the first randomness taken: without it nothing is named or written, and its error is the answer.
  auto nonce = fresh_nonce();
  if (!nonce) return std::unexpected(nonce.error());
  auto sealer = StreamSealer::start(*key, *nonce);
  if (!sealer) return fail("file encrypt: ", sealer.error());
  // A fresh UUID gives each upload its own name, e.g. documents_dir/<uuid>.bin.
  std::filesystem::path target = (image ? paths.images_dir : paths.documents_dir) / (new_uuid_v4() + ".bin");
  auto writer = AtomicFileWriter::open(target);
  if (!writer) return std::unexpected(writer.error());
  // The nonce leads the file, so the stored file reads nonce, then ciphertext, then tag.
  if (auto written = writer->write(std::as_bytes(std::span(sealer->nonce()))); !written) {
    return std::unexpected(written.error());
  }
  return UploadWriter(std::make_unique<State>(
      State{paths, image, std::move(target), std::move(*writer), std::move(*sealer)}));
}

// The caller's buffer is overwritten with ciphertext and no longer holds the plaintext after the
// call.
Result<void> UploadWriter::write(std::span<uint8_t> bytes) {
  State& s = *state_;
  if (auto sealed = s.sealer.update(bytes, bytes.data()); !sealed) return fail("file encrypt: ", sealed.error());
  if (auto written = s.writer.write(std::as_bytes(bytes)); !written) return written;
  // taken grows only once both sealing and writing succeeded, so progress never counts a piece
  // that failed.
  s.taken += bytes.size();
  return {};
}

// Appends the tag after all ciphertext, commits the file, then inserts its row; a failed commit or
// insert removes the stored file before the error is returned.
Result<FileRecord> UploadWriter::finish(std::string_view file_name, const std::optional<std::string>& mime,
                                        std::optional<int64_t> folder_id, const StoreEnv& env) {
  State& s = *state_;
  auto tag = s.sealer.finish();
  if (!tag) return fail("file encrypt: ", tag.error());
  if (auto written = s.writer.write(std::as_bytes(std::span(*tag))); !written) return std::unexpected(written.error());
  // Taken now so the failed-insert path below can sync this folder after removing the file.
  const std::filesystem::path folder = s.target.parent_path();
  if (auto committed = s.writer.commit(); !committed) {
    // A new entry whose folder was not synced may not survive a crash, so it is not reported and must not stay.
    std::error_code ignored;
    // A removal error is ignored; the commit error is the one reported.
    std::filesystem::remove(s.target, ignored);
    return std::unexpected(committed.error());
  }

  // id stays 0 until the insert yields the row id, and size is the plaintext byte count.
  FileRecord record{
      .id = 0,
      .kind = s.image ? "image" : "document",
      .original_name = std::string(file_name),
      .stored_path = stored_path_for(s.target, s.paths.data_dir),
      .mime = mime,
      .size = static_cast<int64_t>(s.taken),
      .created_at = env.now_text(),
      .folder_id = folder_id,
  };
  // Running the insert in a lambda sends every failure, from opening the database to the commit,
  // to the single cleanup below.
  auto inserted = [&]() -> Result<int64_t> {
    auto db = open_db(s.paths.db_path, env);
    if (!db) return std::unexpected(db.error());
    auto written = WriteTransaction::begin(*db);
    if (!written) return std::unexpected(written.error());
    auto insert = db->prepare(
        "INSERT INTO files (kind, original_name, stored_path, mime, size, created_at, folder_id)\n"
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    if (!insert) return std::unexpected(insert.error());
    // All seven binds run, left to right as written, before any result is checked, and the first
    // failure in that order is returned.
    for (auto bound : {insert->bind(1, std::string_view(record.kind)),
                       insert->bind(2, std::string_view(record.original_name)),
                       insert->bind(3, std::string_view(record.stored_path)), insert->bind(4, record.mime),
                       insert->bind(5, record.size), insert->bind(6, std::string_view(record.created_at)),
                       insert->bind(7, record.folder_id)}) {
      if (!bound) return std::unexpected(bound.error());
    }
    if (auto ran = insert->run(); !ran) return std::unexpected(ran.error());
    // The id is read before the commit but returned only if the commit succeeds.
    const int64_t id = db->last_insert_rowid();
    if (auto committed = written->commit(); !committed) return std::unexpected(committed.error());
    return id;
  }();
  if (!inserted) {
    // No row will ever name the file: take it back rather than leave an orphan.
    std::error_code gone_already;
    // The folder is synced after the unlink so the removal itself lasts; its result is ignored
    // because the insert error is what gets reported.
    std::filesystem::remove(s.target, gone_already);
    (void)sync_directory(folder);
    return std::unexpected(inserted.error());
  }
  record.id = *inserted;
  return record;
}

Result<FileRecord> add_file_streamed(const AppPaths& paths, const UploadSource& source, std::string_view file_name,
                                     std::string_view kind, const std::optional<std::string>& mime,
                                     std::optional<int64_t> folder_id, const StoreEnv& env,
                                     const UploadProgress& progress) {
  auto writer = UploadWriter::open(paths, kind, env);
  if (!writer) return std::unexpected(writer.error());
  // One buffer of kSealPiece bytes is reused for every piece, each sealed in it in place.
  Bytes piece(kSealPiece);
  for (;;) {
    auto filled = fill(source, piece);
    if (!filled) return std::unexpected(filled.error());
    if (auto written = writer->write(std::span(piece.data(), *filled)); !written) return std::unexpected(written.error());
    // Reports the running total after each non-empty piece; an empty piece reports nothing.
    if (progress && *filled > 0) progress(writer->taken());
    // A short piece ends the loop: content of exactly 2 MiB fills the first piece, the next fill
    // returns 0, an empty write follows and the loop stops, while empty content goes straight to
    // finish with size 0.
    if (*filled < piece.size()) break;
  }
  return writer->finish(file_name, mime, folder_id, env);
}

Result<std::vector<FileRecord>> list_files(const AppPaths& paths, std::optional<int64_t> folder_id,
                                           std::optional<int64_t> limit, const StoreEnv& env) {
  auto db = open_db(paths.db_path, env);
  if (!db) return std::unexpected(db.error());
  auto has_column = has_folder_id_column(*db);
  if (!has_column) return std::unexpected(has_column.error());
  // A files table from before folders existed has no folder_id: list everything, unfiled.
  auto select = db->prepare(
      *has_column ? "SELECT id, kind, original_name, stored_path, mime, size, created_at, folder_id\n"
                    "FROM files\n"
                    "WHERE (?1 IS NULL OR folder_id IS ?1)\n"
                    "ORDER BY id DESC\n"
                    "LIMIT COALESCE(?2, -1)"
                  : "SELECT id, kind, original_name, stored_path, mime, size, created_at, NULL AS folder_id\n"
                    "FROM files\n"
                    "ORDER BY id DESC\n"
                    "LIMIT COALESCE(?2, -1)");
  if (!select) return std::unexpected(select.error());
  // Only the folder query has ?1; the old-schema query returns every row whatever folder_id was
  // asked for.
  if (*has_column) {
    // When ?1 is NULL the first test holds for every row, so all files are listed; otherwise IS
    // matches that folder id exactly.
    if (auto bound = select->bind(1, folder_id); !bound) return std::unexpected(bound.error());
  }
  // In SQLite a negative LIMIT means no limit, so an absent limit becomes -1 and -5 also lists
  // everything, while a limit of 3 gives the three highest ids.
  if (auto bound = select->bind(2, limit.value_or(-1)); !bound) return std::unexpected(bound.error());
  return read_files(*select);
}

// COUNT(*) spans every row whatever its folder_id, so it works on either schema.
Result<int64_t> count_files(const AppPaths& paths, const StoreEnv& env) {
  auto db = open_db(paths.db_path, env);
  if (!db) return std::unexpected(db.error());
  auto select = db->prepare("SELECT COUNT(*) FROM files");
  if (!select) return std::unexpected(select.error());
  auto row = select->step();
  if (!row) return std::unexpected(row.error());
  // COUNT(*) always yields one row; the 0 only covers a step that returns none.
  return *row ? select->column_int64(0) : 0;
}

Result<void> move_file(const AppPaths& paths, int64_t file_id, std::optional<int64_t> folder_id,
                       const StoreEnv& env) {
  auto db = open_db(paths.db_path, env);
  if (!db) return std::unexpected(db.error());
  auto written = WriteTransaction::begin(*db);
  if (!written) return std::unexpected(written.error());
  auto update = db->prepare("UPDATE files SET folder_id=?1 WHERE id=?2");
  if (!update) return std::unexpected(update.error());
  // The folder id is written as given and not checked against any folder here.
  if (auto bound = update->bind(1, folder_id); !bound) return bound;
  if (auto bound = update->bind(2, file_id); !bound) return bound;
  // An id with no row updates nothing, and the commit still reports success.
  if (auto ran = update->run(); !ran) return ran;
  return written->commit();
}

Result<void> delete_file(const AppPaths& paths, int64_t file_id, const StoreEnv& env) {
  auto db = open_db(paths.db_path, env);
  if (!db) return std::unexpected(db.error());
  auto written = WriteTransaction::begin(*db);
  if (!written) return std::unexpected(written.error());
  std::string stored;
  {
    auto select = db->prepare("SELECT stored_path FROM files WHERE id=?1");
    if (!select) return std::unexpected(select.error());
    if (auto bound = select->bind(1, file_id); !bound) return bound;
    auto row = select->step();
    if (!row) return std::unexpected(row.error());
    // An unknown id is not an error: nothing is deleted and no commit is made.
    if (!*row) return {};
    stored = select->column_text(0).value_or("");
  }

  // The row goes first: should its delete fail, the file it names is still there.
  auto remove = db->prepare("DELETE FROM files WHERE id=?1");
  if (!remove) return std::unexpected(remove.error());
  if (auto bound = remove->bind(1, file_id); !bound) return bound;
  if (auto ran = remove->run(); !ran) return ran;
  if (auto committed = written->commit(); !committed) return committed;

  // A file already gone or not removable is no reason to report the delete as failed.
  std::error_code not_removable;
  // Only a path accepted by own_upload_path is removed, joined to the data directory, so
  // uploads/images/a.bin becomes data_dir/uploads/images/a.bin; any other stored path leaves its
  // file where it is, though the row is already gone.
  if (auto relative = own_upload_path(stored)) std::filesystem::remove(paths.data_dir / *relative, not_removable);
  return {};
}

}  // namespace orvanel
