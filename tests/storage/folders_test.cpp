/*
 * Exercises folder storage through calls that take the AppPaths and StoreEnv: creating, listing,
 * renaming and deleting folders, per-category folders, and each folder's share list. The fixture
 * initialises the database before every test. Its helpers record a failure with its message and
 * fall back to an empty value, so a test keeps running after an error. Timestamps come from the
 * fixture clock now, so moving the clock shows which calls restamp rows. Foreign keys, uniqueness
 * and cascades are checked through the exact error texts SQLite returns.
 */
#include "storage/folders.h"

#include <gtest/gtest.h>

#include "storage/store_fixture.h"

namespace orvanel {
namespace {

class FoldersTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    init();
  }
  // On failure, records the error and returns a default FolderRecord, so later assertions fail
  // rather than the test stopping.
  FolderRecord make(std::string_view name, std::optional<int64_t> parent = std::nullopt,
                    std::optional<std::string> category = std::nullopt) {
    auto made = create_folder(paths, name, parent, category, env);
    EXPECT_TRUE(made) << made.error().message;
    return made.value_or(FolderRecord{});
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    auto folders = list_folders(paths, env);
    EXPECT_TRUE(folders) << folders.error().message;
    for (const FolderRecord& f : folders.value_or(std::vector<FolderRecord>{})) out.push_back(f.name);
    return out;
  }
  std::vector<std::string> principals(int64_t folder) {
    std::vector<std::string> out;
    auto shares = list_folder_shares(paths, folder, env);
    EXPECT_TRUE(shares) << shares.error().message;
    for (const FolderShareRecord& s : shares.value_or(std::vector<FolderShareRecord>{})) out.push_back(s.principal);
    return out;
  }
  // The table name is pasted into the SQL, so only fixed names from these tests are passed.
  int64_t count(const char* table) {
    Database db = connect();
    auto select = db.prepare(std::string("SELECT count(*) FROM ") + table);
    EXPECT_TRUE(select && select->step().value_or(false));
    return select ? select->column_int64(0) : -1;
  }
};

TEST_F(FoldersTest, CreatedFoldersListByNameWithoutCase) {
  const FolderRecord beta = make("beta");
  make("Alpha");
  make("alpha2", beta.id);
  EXPECT_EQ(names(), (std::vector<std::string>{"Alpha", "alpha2", "beta"}));
  EXPECT_EQ(beta.created_at, "2026-03-01T09:05:07Z");
  EXPECT_EQ(beta.updated_at, beta.created_at);
  EXPECT_EQ(beta.parent_id, std::nullopt);
  // Index 1 is alpha2, the only child, and the listing carries its parent's id.
  EXPECT_EQ(list_folders(paths, env).value()[1].parent_id, std::optional<int64_t>(beta.id));

  // ordered_json keeps the field order the serializer writes, so the dump checks both the key
  // order and that empty optionals come out as null.
  nlohmann::ordered_json json = beta;
  EXPECT_EQ(json.dump(), "{\"id\":" + std::to_string(beta.id) +
                             ",\"name\":\"beta\",\"parent_id\":null,\"category\":null,\"created_at\":"
                             "\"2026-03-01T09:05:07Z\",\"updated_at\":\"2026-03-01T09:05:07Z\"}");
}

TEST_F(FoldersTest, RenameKeepsCreationTimeAndUnknownIdsCreateNothing) {
  const FolderRecord folder = make("old");
  // With the clock a minute later, only updated_at should move.
  now.seconds += 60;
  auto renamed = rename_folder(paths, folder.id, "new", env);
  ASSERT_TRUE(renamed) << renamed.error().message;
  EXPECT_EQ(renamed->name, "new");
  EXPECT_EQ(renamed->created_at, folder.created_at);
  EXPECT_EQ(renamed->updated_at, "2026-03-01T09:06:07Z");

  auto unknown = rename_folder(paths, folder.id + 100, "ghost", env);
  ASSERT_FALSE(unknown);
  // An unknown id fails with the no-rows error and, as names() shows, adds no folder.
  EXPECT_EQ(unknown.error().message, "Query returned no rows");
  EXPECT_EQ(names(), std::vector<std::string>{"new"});
}

TEST_F(FoldersTest, DeletingATreeTakesItsSubfoldersAndSharesUnlessAFileIsInside) {
  const FolderRecord top = make("top");
  const FolderRecord middle = make("middle", top.id);
  const FolderRecord bottom = make("bottom", middle.id);
  ASSERT_TRUE(set_folder_shares(paths, top.id, {{"ann", "read"}}, env));
  ASSERT_TRUE(set_folder_shares(paths, bottom.id, {{"bob", "write"}}, env));
  // A file two levels below top, tied to its folder through folder_id.
  exec(("INSERT INTO files (kind, original_name, stored_path, size, created_at, folder_id) VALUES "
        "('document', 'a', 'uploads/documents/a.bin', 1, 'x', " + std::to_string(bottom.id) + ")").c_str());

  // Deleting top would reach the file in bottom through the subfolder cascade. The foreign key
  // refuses it, and the counts show that nothing of the tree or its shares went.
  auto refused = delete_folder(paths, top.id, env);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "FOREIGN KEY constraint failed");
  EXPECT_EQ(count("folders"), 3);
  EXPECT_EQ(count("folder_shares"), 2);

  exec("DELETE FROM files");
  // With the file gone, the delete cascades: all three folders and both share rows are removed.
  ASSERT_TRUE(delete_folder(paths, top.id, env));
  EXPECT_EQ(count("folders"), 0);
  EXPECT_EQ(count("folder_shares"), 0);
  EXPECT_TRUE(delete_folder(paths, top.id, env)) << "an unknown id is no error";
}

TEST_F(FoldersTest, CategoryFoldersAreUniqueAndEnsuredOnce) {
  auto first = ensure_category_folder(paths, "legal", "Legal", env);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->category, std::optional<std::string>("legal"));
  // A second ensure for the same category returns the existing folder unchanged and ignores the
  // new name.
  auto second = ensure_category_folder(paths, "legal", "Other name", env);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
  // A category that differs only in case gets a folder of its own.
  EXPECT_NE(ensure_category_folder(paths, "Legal", "Legal", env)->id, first->id) << "categories compare exactly";

  auto duplicate = create_folder(paths, "again", std::nullopt, std::string("legal"), env);
  ASSERT_FALSE(duplicate);
  EXPECT_EQ(duplicate.error().message, "UNIQUE constraint failed: folders.category");
  // Folder names may repeat; only category must be unique.
  make("plain");
  make("plain");
  // Parent 9999 names no folder, so the foreign key refuses the insert.
  auto orphan = create_folder(paths, "orphan", 9999, std::nullopt, env);
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error().message, "FOREIGN KEY constraint failed");
}

TEST_F(FoldersTest, ShareListsAreReplacedWholeOrNotAtAll) {
  const FolderRecord folder = make("shared");
  auto shares = set_folder_shares(paths, folder.id, {{"bob", "read"}, {"Ann", "write"}, {"ann", "read"}}, env);
  ASSERT_TRUE(shares) << shares.error().message;
  ASSERT_EQ(shares->size(), 3u);
  // Index 2 is bob although bob was given first, so the returned list is not in input order.
  EXPECT_EQ((*shares)[2], (FolderShareRecord{folder.id, "bob", "read", "2026-03-01T09:05:07Z"}));
  EXPECT_EQ(principals(folder.id)[2], "bob");
  nlohmann::ordered_json json = (*shares)[2];
  EXPECT_EQ(json.dump(), "{\"folder_id\":" + std::to_string(folder.id) +
                             ",\"principal\":\"bob\",\"permission\":\"read\",\"created_at\":\"2026-03-01T09:05:07Z\"}");

  // A new list stamps every row anew, kept principals included.
  now.seconds += 1;
  // An empty principal and an empty permission are stored like any other values.
  shares = set_folder_shares(paths, folder.id, {{"bob", "write"}, {"", ""}}, env);
  ASSERT_TRUE(shares);
  ASSERT_EQ(shares->size(), 2u);
  for (const auto& share : *shares) EXPECT_EQ(share.created_at, "2026-03-01T09:05:08Z");

  // The second carl breaks the unique pair of folder and principal. As principals() shows, the
  // list set before stays whole.
  auto duplicate = set_folder_shares(paths, folder.id, {{"carl", "read"}, {"carl", "write"}}, env);
  ASSERT_FALSE(duplicate);
  EXPECT_EQ(duplicate.error().message,
            "UNIQUE constraint failed: folder_shares.folder_id, folder_shares.principal");
  // The empty principal sorts before bob.
  EXPECT_EQ(principals(folder.id), (std::vector<std::string>{"", "bob"}));

  auto unknown = set_folder_shares(paths, folder.id + 100, {{"ann", "read"}}, env);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "FOREIGN KEY constraint failed");
  // For an unknown folder an empty list succeeds, because there is no row to insert that could
  // trip the foreign key.
  EXPECT_TRUE(set_folder_shares(paths, folder.id + 100, {}, env).value().empty());

  // An empty list clears the folder's shares.
  EXPECT_TRUE(set_folder_shares(paths, folder.id, {}, env).value().empty());
  EXPECT_TRUE(principals(folder.id).empty());
}

}  // namespace
}  // namespace orvanel
