// The command bodies through the dispatcher, on a data tree of the test's own and an in-memory credential
// store: what each command stores and answers, and the texts of its failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include "host/upload_args.h"
#include "host/commands.h"
#include "keychain/memory_store.h"
#include "security/base64.h"
#include "security/cipher.h"
#include "security/keys.h"
#include "security/signing_key.h"
#include "platform/instance_channel.h"
#include "storage/owner.h"
#include "storage/profile.h"
#include "test_support/fake_user_verifier.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

namespace orvanel {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using keychain::MemoryStore;
using keychain::Operation;

// Each test gets a fresh temporary data tree, a fresh in-memory store installed as the process
// store, and a dispatcher over state_; the shell opener only records its target and fails with
// opener_error_ when that is set.
class CommandBodies : public ::testing::Test {
 protected:
  CommandBodies() {
    keychain::use_process_store(store_);
    paths_ = app_paths_for(dir_.path() / "data");
    CommandServices services;
    services.resolve_paths = [this] { return Result<AppPaths>(paths_); };
    services.open_with_shell = [this](const std::string& target) -> Result<void> {
      opened_.push_back(target);
      if (opener_error_) return fail(*opener_error_);
      return {};
    };
    services.verifier = std::make_shared<FakeUserVerifier>();
    dispatcher_ = make_command_dispatcher(state_, std::move(services));
  }
  ~CommandBodies() override {
    // The dispatcher goes first, while the memory store is still the process store; unsetting the
    // store comes last.
    dispatcher_.reset();
    keychain::use_process_store(nullptr);
  }

  // The answer of one call, waiting for it when the command runs on a worker.
  Result<ordered_json> call(std::string_view name, const std::string& args = "{}") {
    // The callback may run on a worker thread, so the answer travels through a promise and the
    // caller blocks on its future.
    std::promise<Result<ordered_json>> answer;
    auto future = answer.get_future();
    int answers = 0;
    bool handled = dispatcher_->dispatch(name, args, [&](Result<ordered_json> result) {
      ++answers;
      answer.set_value(std::move(result));
    });
    // An unknown command never calls back, so the wait is skipped and a not-found failure is made
    // here.
    if (!handled) return fail("Command " + std::string(name) + " not found");
    auto result = future.get();
    EXPECT_EQ(answers, 1);
    return result;
  }
  // Yields a null JSON on failure so the test goes on after the recorded failure.
  ordered_json ok(std::string_view name, const std::string& args = "{}") {
    auto result = call(name, args);
    EXPECT_TRUE(result) << name << ": " << result.error().message;
    return result ? *result : ordered_json();
  }
  // Yields an empty text on success, after the failed expectation has been recorded.
  std::string error(std::string_view name, const std::string& args = "{}") {
    auto result = call(name, args);
    EXPECT_FALSE(result) << name << " answered " << result->dump();
    return result ? "" : result.error().message;
  }

  TempDir dir_;
  AppPaths paths_;
  std::shared_ptr<MemoryStore> store_ = std::make_shared<MemoryStore>();
  std::vector<std::string> opened_;
  std::optional<std::string> opener_error_;
  AppState state_;
  std::unique_ptr<CommandDispatcher> dispatcher_;
};

// A source whose bytes are all at hand: each read gives what `bytes` gives, and its 0 ends the content.
PieceSource at_hand(ByteSource bytes) {
  // Adapts a plain ByteSource to a PieceSource: each read passes the count through and marks the
  // end when it is 0, and a read error passes unchanged. Since every byte is at hand, a call to
  // when_more fails the test.
  return PieceSource{
      .read = [bytes = std::move(bytes)](std::span<uint8_t> into) -> Result<PieceSource::Got> {
        auto got = bytes(into);
        if (!got) return std::unexpected(got.error());
        return PieceSource::Got{.bytes = *got, .end = *got == 0};
      },
      .when_more = [](std::function<void()>) { ADD_FAILURE() << "a source with every byte at hand was waited for"; },
  };
}

// A fresh call answers an object whose first key is data_dir, and a 44-character base64 public key
// (32 bytes encode to 4 × ceil(32 / 3) = 44 characters). It writes a 32-byte public key file and a
// 60-byte private key file, the database and an empty backups folder, and marks the keys loaded.
TEST_F(CommandBodies, InitializeAppOnAFreshAccountMakesTheTreeKeysAndDatabase) {
  ordered_json answer = ok("initialize_app");
  ASSERT_TRUE(answer.is_object());
  EXPECT_EQ(answer.begin().key(), "data_dir");
  EXPECT_EQ(answer["data_dir"], paths_.data_dir.string());
  ASSERT_EQ(answer["public_key_b64"].get<std::string>().size(), 44u);
  EXPECT_EQ(fs::file_size(paths_.public_key_path), 32u);
  EXPECT_EQ(fs::file_size(paths_.private_key_path), 60u);
  EXPECT_TRUE(fs::exists(paths_.db_path));
  EXPECT_TRUE(fs::is_empty(paths_.backups_dir));  // the profile has only just been stamped
  EXPECT_TRUE(state_.keys_loaded);
  // get_public_key answers the very text initialize_app gave.
  EXPECT_EQ(ok("get_public_key"), answer["public_key_b64"]);
}

TEST_F(CommandBodies, ASecondInitializeAppLoadsNoKeyUnlessItMadeANewPair) {
  ordered_json first = ok("initialize_app");
  // A damaged private key file would fail any load: the second call must not load.
  fs::resize_file(paths_.private_key_path, 11);
  EXPECT_EQ(ok("initialize_app"), first);

  // A deleted private key file makes a new pair, which the slot must then hold.
  fs::remove(paths_.private_key_path);
  ordered_json renewed = ok("initialize_app");
  EXPECT_NE(renewed["public_key_b64"], first["public_key_b64"]);
  // The signing key slot must hold the new pair: its public half, encoded, is the key just
  // answered.
  auto pair = get_private_signing_key();
  ASSERT_TRUE(pair);
  EXPECT_EQ(base64_encode(pair->public_key), renewed["public_key_b64"]);
}

// Making the tree alone touches neither the database nor the key files, and makes no read, write
// or removal on the store.
TEST_F(CommandBodies, GetDataDirMakesTheTreeAndTouchesNeitherKeysNorDatabase) {
  EXPECT_EQ(ok("get_data_dir_cmd"), paths_.data_dir.string());
  EXPECT_TRUE(fs::is_directory(paths_.uploads_dir));
  EXPECT_FALSE(fs::exists(paths_.db_path));
  EXPECT_FALSE(fs::exists(paths_.public_key_path));
  for (auto op : {Operation::read, Operation::write, Operation::remove}) EXPECT_EQ(store_->calls(op), 0);

  // Opening the data folder hands its path to the shell opener exactly once and answers that path.
  EXPECT_EQ(ok("open_data_dir_cmd"), paths_.data_dir.string());
  EXPECT_EQ(opened_, std::vector<std::string>{paths_.data_dir.string()});
}

TEST_F(CommandBodies, OnlyThreeBodiesSetUpTheDatabase) {
  ok("get_data_dir_cmd");
  // With the tree but no database, listing folders fails; after load_profile_data sets the
  // database up, the same call answers an empty array.
  EXPECT_FALSE(error("list_folders_cmd").empty());
  EXPECT_TRUE(ok("load_profile_data").is_string());  // init_db seeds the profile row
  EXPECT_EQ(ok("list_folders_cmd"), ordered_json::array());
}

// The profile text comes back as saved. maybe_snapshot answers null when no snapshot is due and
// the snapshot's path when one is taken.
TEST_F(CommandBodies, ProfileAndSnapshotRule) {
  ok("initialize_app");
  EXPECT_EQ(ok("save_profile_data", R"({"profileJson":"{\"a\":1}"})"), nullptr);
  EXPECT_EQ(ok("load_profile_data"), "{\"a\":1}");
  // Absent or null stableDays means three days, so a profile saved just now is not due.
  EXPECT_EQ(ok("maybe_snapshot_profile_cmd"), nullptr);
  EXPECT_EQ(ok("maybe_snapshot_profile_cmd", R"({"stableDays":null})"), nullptr);
  // stableDays 0 makes a profile saved just now due at once, so a snapshot file is written and its
  // path answered.
  ordered_json snapshot = ok("maybe_snapshot_profile_cmd", R"({"stableDays":0})");
  ASSERT_TRUE(snapshot.is_string());
  EXPECT_TRUE(fs::exists(snapshot.get<std::string>()));
  // A string stableDays is refused with the same text as any integer argument given a string.
  EXPECT_EQ(error("maybe_snapshot_profile_cmd", R"({"stableDays":"3"})"),
            "invalid args `stableDays` for command `maybe_snapshot_profile_cmd`: invalid type: string \"3\", expected "
            "i64");
}

TEST_F(CommandBodies, UploadsInBothRecordFormsAndTheirFolders) {
  ok("initialize_app");
  // A folder to file one upload in; its id is spliced into the later argument texts.
  ordered_json folder = ok("create_folder_cmd", R"({"name":"Deeds","parentId":null,"category":"property"})");
  const std::string folder_id = std::to_string(folder["id"].get<int64_t>());
  ordered_json by_object =
      ok("save_upload", R"({"args":{"fileBytes":[1,2,3],"fileName":"a.txt","kind":"document","mime":"text/plain","folderId":)" +
                            folder_id + "}}");
  // The positional form with null mime and folder answers nulls for both, like the object form
  // with those fields left out.
  ordered_json by_position = ok("save_upload", R"({"args":[[1,2,3],"a.txt","document",null,null]})");
  EXPECT_EQ(by_object["size"], 3);
  EXPECT_EQ(by_position["size"], 3);
  EXPECT_EQ(by_position["mime"], nullptr);
  EXPECT_EQ(by_position["folder_id"], nullptr);
  EXPECT_EQ(by_object["folder_id"], folder["id"]);
  std::vector<std::string> keys;
  for (auto it = by_object.begin(); it != by_object.end(); ++it) keys.push_back(it.key());
  // The answer keeps its keys in this fixed order, which the ordered JSON type preserves.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "kind", "original_name", "stored_path", "mime", "size", "created_at",
                                            "folder_id"}));
  // The stored file is the 3 bytes plus 28 more, 31 in all; the bytes-apart test checks the same
  // overhead on a larger file.
  EXPECT_EQ(fs::file_size(paths_.data_dir / by_object["stored_path"].get<std::string>()), 3u + 28u);

  // list_files_cmd filters by folderId and caps by limit; with neither it lists both uploads.
  EXPECT_EQ(ok("list_files_cmd", "{\"folderId\":" + folder_id + "}").size(), 1u);
  EXPECT_EQ(ok("list_files_cmd", R"({"limit":1})").size(), 1u);
  EXPECT_EQ(ok("list_files_cmd").size(), 2u);
  EXPECT_EQ(ok("count_files_cmd"), 2);
  // folderId absent or null files the upload out of every folder.
  const std::string file_id = std::to_string(by_object["id"].get<int64_t>());
  // With folderId left out the file leaves its folder, so the folder then lists nothing.
  EXPECT_EQ(ok("move_file_cmd", "{\"fileId\":" + file_id + "}"), nullptr);
  EXPECT_EQ(ok("list_files_cmd", "{\"folderId\":" + folder_id + "}").size(), 0u);
  // A string folderId is refused before anything moves.
  EXPECT_TRUE(error("move_file_cmd", R"({"fileId":7,"folderId":"3"})")
                  .starts_with("invalid args `folderId` for command `move_file_cmd`: "));
  EXPECT_EQ(ok("delete_file_cmd", "{\"fileId\":" + file_id + "}"), nullptr);
  EXPECT_EQ(ok("list_files_cmd").size(), 1u);
  EXPECT_EQ(ok("count_files_cmd"), 1);

  // Refused records store nothing.
  EXPECT_EQ(error("save_upload", R"({"args":[[256],"b.txt","document",null,null]})"),
            "invalid args `args` for command `save_upload`: invalid value: integer `256`, expected u8");
  EXPECT_EQ(ok("list_files_cmd").size(), 1u);
}

// The file's bytes read apart from the record: stored as the inline form stores them, the same limit and
// record texts, nothing stored when refused.
TEST_F(CommandBodies, UploadsWithTheBytesApart) {
  ok("initialize_app");
  // Sends the record with a source that fills every read with 7s until size bytes have gone; taken
  // collects the progress counts, and on success the last must equal size. given and source live
  // on this call's stack, and the call waits for the answer before it returns.
  const auto upload = [&](const std::string& args, size_t size) {
    std::promise<Result<ordered_json>> answer;
    auto future = answer.get_future();
    std::vector<uint64_t> taken;
    size_t given = 0;
    const ByteSource source = [&](std::span<uint8_t> into) -> Result<size_t> {
      const size_t n = std::min<size_t>(into.size(), size - given);
      std::fill_n(into.data(), n, uint8_t{7});
      given += n;
      return n;
    };
    const bool handled = dispatcher_->dispatch_upload(args, at_hand(source), [&](uint64_t n) { taken.push_back(n); },
                                                      [&](Result<ordered_json> result) { answer.set_value(std::move(result)); });
    EXPECT_TRUE(handled);
    auto result = future.get();
    if (result) {
      EXPECT_EQ(taken.back(), size);
    }
    return result;
  };
  const std::string record = R"({"args":{"fileName":"b.bin","kind":"document","mime":null,"folderId":null}})";
  // 3 MiB + 1 is 3,145,729 bytes; the stored file is that plus the same 28 bytes the inline form
  // adds.
  auto stored = upload(record, 3 * 1024 * 1024 + 1);
  ASSERT_TRUE(stored) << stored.error().message;
  EXPECT_EQ((*stored)["size"], 3 * 1024 * 1024 + 1);
  EXPECT_EQ(fs::file_size(paths_.data_dir / (*stored)["stored_path"].get<std::string>()), 3u * 1024 * 1024 + 1 + 28);
  // Exactly kMaxUploadBytes sent apart is accepted, as in the inline form.
  auto largest = upload(record, kMaxUploadBytes);
  ASSERT_TRUE(largest) << largest.error().message;

  // Every refused case sends kMaxUploadBytes + 1 bytes, yet the record faults are the answers, so
  // a bad record is reported ahead of the size. The size text alone carries no args prefix.
  const std::pair<std::string, std::string> refused[] = {
      {"File too large (limit 104857600 bytes)", record},
      {"invalid args `args` for command `save_upload`: missing field `fileName`", R"({"args":{"kind":"document"}})"},
      {"invalid args `args` for command `save_upload`: duplicate field `kind`",
       R"({"args":{"fileName":"a","kind":"document","kind":"image"}})"},
  };
  for (const auto& [text, args] : refused) {
    auto result = upload(args, kMaxUploadBytes + 1);
    ASSERT_FALSE(result) << args;
    EXPECT_EQ(result.error().message, text);
  }
  // Only the two accepted uploads are listed, and documents_dir holds exactly two files, so
  // refused uploads leave no file behind.
  EXPECT_EQ(ok("list_files_cmd").size(), 2u);
  EXPECT_EQ(std::distance(fs::directory_iterator(paths_.documents_dir), {}), 2);
}

// A page that uploads several files together makes its calls at once, on the pool, while the main thread
// saves the profile: none of them may be refused only because another write was under way.
TEST_F(CommandBodies, TenUploadsAndAProfileSaveAtOnceAllSucceed) {
  ok("initialize_app");
  constexpr size_t kUploads = 10;
  std::vector<std::promise<Result<ordered_json>>> answers(kUploads);
  for (size_t i = 0; i < kUploads; ++i) {
    // The count lives in a shared_ptr because the source outlives this loop pass; each source
    // gives 1 << 20 = 1,048,576 bytes of 9.
    auto given = std::make_shared<size_t>(0);
    const ByteSource source = [given](std::span<uint8_t> into) -> Result<size_t> {
      const size_t n = std::min<size_t>(into.size(), (size_t{1} << 20) - *given);
      std::fill_n(into.data(), n, uint8_t{9});
      *given += n;
      return n;
    };
    const std::string record =
        R"({"args":{"fileName":"f)" + std::to_string(i) + R"(.bin","kind":"document","mime":null,"folderId":null}})";
    // No progress callback is given; each answer lands in its own promise by index.
    ASSERT_TRUE(dispatcher_->dispatch_upload(record, at_hand(source), {}, [&answers, i](Result<ordered_json> result) {
      answers[i].set_value(std::move(result));
    }));
  }
  // Twenty saves on the calling thread run while the uploads are under way; the last, n 19, must
  // be what loads afterwards.
  for (int save = 0; save < 20; ++save) {
    ok("save_profile_data", R"({"profileJson":"{\"n\":)" + std::to_string(save) + R"(}"})");
  }
  // Every upload must succeed, whatever the saves were doing at the time.
  for (auto& answer : answers) {
    auto result = answer.get_future().get();
    EXPECT_TRUE(result) << result.error().message;
  }
  EXPECT_EQ(ok("list_files_cmd").size(), kUploads);
  EXPECT_EQ(ok("load_profile_data"), "{\"n\":19}");
}

// Uploads whose next piece has not come wait for it on no thread: a section command and another upload still
// answer while twelve of them wait, more than either pool has threads; then each waiting upload fails alone.
TEST_F(CommandBodies, UploadsWaitingForAPieceHoldUpNothing) {
  ok("initialize_app");
  // A source that gave its first piece and waits for the next, until the test ends it.
  struct Waiting {
    std::mutex mutex;
    std::vector<std::function<void()>> wakes;
    bool failed = false;
  };
  auto waiting = std::make_shared<Waiting>();
  // Each source gives one byte on its first read and then reports no bytes and no end, which makes
  // the upload call when_more; when_more only stores the wake. Once failed is set, a read answers
  // the failure text.
  const auto missing_a_piece = [waiting] {
    auto first = std::make_shared<bool>(true);
    return PieceSource{
        .read = [waiting, first](std::span<uint8_t> into) -> Result<PieceSource::Got> {
          std::lock_guard lock(waiting->mutex);
          if (waiting->failed) return fail("failed to read the upload: its next piece did not arrive");
          // An empty Got, zero bytes and no end, tells the upload nothing more has come yet.
          if (!std::exchange(*first, false)) return PieceSource::Got{};
          into[0] = 1;
          return PieceSource::Got{.bytes = 1, .end = false};
        },
        .when_more = [waiting](std::function<void()> wake) {
          std::lock_guard lock(waiting->mutex);
          waiting->wakes.push_back(std::move(wake));
        },
    };
  };
  const std::string record = R"({"args":{"fileName":"s.bin","kind":"document","mime":null,"folderId":null}})";
  constexpr size_t kWaiting = 12;
  std::vector<std::promise<Result<ordered_json>>> uploads(kWaiting);
  for (size_t i = 0; i < kWaiting; ++i) {
    ASSERT_TRUE(dispatcher_->dispatch_upload(record, missing_a_piece(), {}, [&uploads, i](Result<ordered_json> result) {
      uploads[i].set_value(std::move(result));
    }));
  }
  std::promise<Result<ordered_json>> section, complete;
  auto section_answered = section.get_future();
  auto complete_answered = complete.get_future();
  // The section command is sent with no sectionData, so it fails at once; what matters is that it
  // answers while the uploads wait, and its text is checked at the end.
  ASSERT_TRUE(dispatcher_->dispatch("encrypt_section_for_storage", "{}",
                                    [&](Result<ordered_json> result) { section.set_value(std::move(result)); }));
  auto given = std::make_shared<bool>(false);
  // A thirteenth upload whose source gives one byte, 7, and then 0 must finish while the twelve
  // wait.
  ASSERT_TRUE(dispatcher_->dispatch_upload(
      R"({"args":{"fileName":"c.bin","kind":"document","mime":null,"folderId":null}})",
      at_hand([given](std::span<uint8_t> into) -> Result<size_t> {
        if (std::exchange(*given, true)) return size_t{0};
        into[0] = 7;
        return size_t{1};
      }),
      {}, [&](Result<ordered_json> result) { complete.set_value(std::move(result)); }));
  // Liveness, not speed: the bounds only keep a held-up call from hanging the test.
  const bool section_in_time = section_answered.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  const bool complete_in_time = complete_answered.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  // Every waiting upload has asked to be woken; waking them with the piece gone fails each alone.
  for (int i = 0; i < 3000; ++i) {
    {
      std::lock_guard lock(waiting->mutex);
      if (waiting->wakes.size() == kWaiting) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The wakes are taken out under the lock and run after it is released, since a wake may call
  // read, which takes the same mutex.
  std::vector<std::function<void()>> wakes;
  {
    std::lock_guard lock(waiting->mutex);
    waiting->failed = true;
    wakes.swap(waiting->wakes);
  }
  // Exactly twelve wakes show each waiting upload asked to be woken, and none of them twice.
  EXPECT_EQ(wakes.size(), kWaiting);
  for (auto& wake : wakes) wake();
  wakes.clear();
  // Every answer is awaited before any verdict: none may arrive at a promise that is gone.
  for (auto& upload : uploads) {
    auto result = upload.get_future().get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "failed to read the upload: its next piece did not arrive");
  }
  const auto section_answer = section_answered.get();
  const auto complete_answer = complete_answered.get();
  EXPECT_TRUE(section_in_time) << "the section command waited for the uploads";
  EXPECT_TRUE(complete_in_time) << "the complete upload waited for the others";
  ASSERT_FALSE(section_answer);
  EXPECT_NE(section_answer.error().message.find("sectionData"), std::string::npos);
  ASSERT_TRUE(complete_answer) << complete_answer.error().message;
  // Only the complete upload is listed; none of the twelve stored a record.
  EXPECT_EQ(ok("list_files_cmd").size(), 1u);
  // A failed upload's file goes with its last step, just after its answer.
  const auto files = [&] { return std::distance(fs::directory_iterator(paths_.documents_dir), {}); };
  // Polls for up to 30 s for the failed uploads' files to go, since they are removed after the
  // answer is given.
  for (int i = 0; i < 3000 && files() != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(files(), 1) << "a failed upload leaves no file";
}

// Until the store's keys are cached (each start, and after a deletion) the main-thread commands leave the
// main thread: they still run one at a time in the order the page sent them.
TEST_F(CommandBodies, MainThreadCommandsKeepTheirOrderWhileTheKeysAreNotCached) {
  ok("initialize_app");
  // Both answers of a pair, in the order they arrived.
  const auto pair = [&](const std::string& first_name, const std::string& first_args, const std::string& second_name,
                        const std::string& second_args) {
    // Dropping the cached keys before each pair puts the dispatcher in the state this test is
    // about, every time.
    forget_cached_keys();
    std::promise<Result<ordered_json>> first, second;
    EXPECT_TRUE(dispatcher_->dispatch(first_name, first_args, [&](Result<ordered_json> r) { first.set_value(std::move(r)); }));
    EXPECT_TRUE(dispatcher_->dispatch(second_name, second_args, [&](Result<ordered_json> r) { second.set_value(std::move(r)); }));
    return std::pair(first.get_future().get(), second.get_future().get());
  };
  // 300 pairs: if the second save ever ran before the first, loading would answer "earlier"
  // instead of "later i".
  for (int i = 0; i < 300; ++i) {
    const auto [earlier, later] = pair("save_profile_data", R"({"profileJson":"earlier"})", "save_profile_data",
                                       R"({"profileJson":"later )" + std::to_string(i) + R"("})");
    ASSERT_TRUE(earlier && later);
    ASSERT_EQ(ok("load_profile_data"), "later " + std::to_string(i)) << "pair " << i;
  }
  // Two identical calls in order: the second must find the folder the first made, so both answers
  // are equal.
  for (int i = 0; i < 100; ++i) {
    const std::string ask = R"({"category":"c)" + std::to_string(i) + R"(","defaultName":"C"})";
    const auto [first, second] = pair("ensure_category_folder_cmd", ask, "ensure_category_folder_cmd", ask);
    ASSERT_TRUE(first) << "pair " << i << ": " << first.error().message;
    ASSERT_TRUE(second) << "pair " << i << ": " << second.error().message;
    ASSERT_EQ(*first, *second);
  }
}

TEST_F(CommandBodies, FoldersAndShares) {
  ok("initialize_app");
  EXPECT_EQ(error("create_folder_cmd", R"({"name":null,"parentId":"x"})"),
            "invalid args `name` for command `create_folder_cmd`: invalid type: null, expected a string");
  ordered_json folder = ok("ensure_category_folder_cmd", R"({"category":"wills","defaultName":"Wills"})");
  // A second call for the same category answers the same folder unchanged, even with another
  // default name.
  EXPECT_EQ(ok("ensure_category_folder_cmd", R"({"category":"wills","defaultName":"Other"})"), folder);
  const std::string id = std::to_string(folder["id"].get<int64_t>());
  EXPECT_EQ(ok("rename_folder_cmd", "{\"folderId\":" + id + ",\"name\":\"Testaments\"}")["name"], "Testaments");
  // The shares are sent in both forms, array first and object second.
  ordered_json shares = ok("set_folder_shares_cmd", "{\"folderId\":" + id +
                                                        R"(,"shares":[["bob","view"],{"principal":"Ann","permission":"edit"}]})");
  ASSERT_EQ(shares.size(), 2u);
  // The object-form share sent second comes back first, so the answer's order is not the order
  // sent.
  EXPECT_EQ(shares[0]["principal"], "Ann");
  EXPECT_EQ(ok("list_folder_shares_cmd", "{\"folderId\":" + id + "}"), shares);
  EXPECT_TRUE(error("set_folder_shares_cmd", "{\"folderId\":" + id + R"(,"shares":[{"principal":"x"}]})")
                  .ends_with("missing field `permission`"));
  // An empty list replaces every share and answers an empty array.
  EXPECT_EQ(ok("set_folder_shares_cmd", "{\"folderId\":" + id + R"(,"shares":[]})"), ordered_json::array());
  EXPECT_EQ(ok("delete_folder_cmd", "{\"folderId\":" + id + "}"), nullptr);
  EXPECT_EQ(ok("list_folders_cmd"), ordered_json::array());
  // Renaming an id that does not exist passes the database's no-rows text through unchanged.
  EXPECT_EQ(error("rename_folder_cmd", R"({"folderId":999,"name":"x"})"), "Query returned no rows");
}

TEST_F(CommandBodies, ExportsAnswerTheirFileAndKeepItWhenOpeningFails) {
  ok("initialize_app");
  // Exporting writes the CSV and answers its path without opening it; opening answers the same
  // path and hands it to the opener.
  ordered_json csv = ok("export_profile_csv_cmd");
  EXPECT_TRUE(fs::exists(csv.get<std::string>()));
  EXPECT_TRUE(opened_.empty());
  EXPECT_EQ(ok("open_profile_csv_cmd"), csv);
  EXPECT_EQ(opened_, std::vector<std::string>{csv.get<std::string>()});

  // With the opener failing and the PDF removed, the open command writes the PDF anew (it exists
  // afterwards) and answers the opener's text; the export command then answers its path.
  opener_error_ = "No such file or directory (os error 2)";
  fs::remove(paths_.pdf_path);
  EXPECT_EQ(error("open_profile_pdf_cmd"), "No such file or directory (os error 2)");
  EXPECT_TRUE(fs::exists(paths_.pdf_path));
  EXPECT_EQ(ok("export_profile_pdf_cmd"), paths_.pdf_path.string());
}

TEST_F(CommandBodies, CredentialsOfThePagesOnly) {
  const std::string token = R"({"service":"Orvanel:ov_access_token","account":"default_user")";
  // Each refused pair is turned away before the store is touched, as the zero call counts after
  // the loop show; get, delete and store give the same text.
  for (const char* refused : {R"({"service":"Orvanel","account":"device_key"})",
                              R"({"service":"Orvanel","account":"db_key"})",
                              R"({"service":"Orvanel:","account":"default_user"})",
                              R"({"service":"Orvanel:a.b","account":"default_user"})",
                              R"({"service":"Orvanel:ok","account":"refresh_token"})",
                              R"({"service":"orvanel","account":"default_user"})"}) {
    SCOPED_TRACE(refused);
    EXPECT_EQ(error("get_credential", refused), "Failed to create keychain entry: Entry not allowed");
    EXPECT_EQ(error("delete_credential", refused), "Failed to create keychain entry: Entry not allowed");
  }
  EXPECT_EQ(error("store_credential", R"({"service":"Orvanel","account":"device_key","password":"x"})"),
            "Failed to create keychain entry: Entry not allowed");
  for (auto op : {Operation::read, Operation::write, Operation::remove}) EXPECT_EQ(store_->calls(op), 0);

  // A missing entry is a retrieval failure, not a null answer.
  EXPECT_EQ(error("get_credential", token + "}"),
            "Failed to retrieve credential: No matching entry found in secure storage");
  // A non-ASCII password comes back byte for byte.
  EXPECT_EQ(ok("store_credential", token + R"(,"password":"Pässwörd ✓ 🎉"})"), nullptr);
  EXPECT_EQ(ok("get_credential", token + "}"), "Pässwörd ✓ 🎉");
  // Entries are kept in the store under "account.service".
  EXPECT_TRUE(store_->get("default_user.Orvanel:ov_access_token"));
  // This service and account pair is accepted here even though the same service with default_user
  // is refused above.
  EXPECT_EQ(ok("store_credential", R"({"service":"orvanel","account":"refresh_token","password":"r"})"), nullptr);
  EXPECT_TRUE(store_->get("refresh_token.orvanel"));
  EXPECT_EQ(ok("delete_credential", token + "}"), nullptr);
  // A second delete of the same entry fails, so deletion reports a missing entry instead of doing
  // nothing.
  EXPECT_EQ(error("delete_credential", token + "}"),
            "Failed to delete credential: No matching entry found in secure storage");

  // 1280 characters are stored and 1281 are refused with the platform-limit text.
  EXPECT_EQ(ok("store_credential", token + ",\"password\":\"" + std::string(1280, 'x') + "\"}"), nullptr);
  EXPECT_EQ(error("store_credential", token + ",\"password\":\"" + std::string(1281, 'x') + "\"}"),
            "Failed to store credential: Attribute 'password' is longer than platform limit of 2560 chars");
  // A missing account is an argument fault, found before the store is reached.
  EXPECT_EQ(error("get_credential", R"({"service":"Orvanel:x"})"),
            "invalid args `account` for command `get_credential`: command get_credential missing required key account");
}

TEST_F(CommandBodies, SectionsRoundTripAndReportFaultsInOrder) {
  // Even an empty section answers four base64 fields, in a fixed order, with fixed lengths.
  ordered_json empty = ok("encrypt_section_for_storage", R"({"sectionData":""})");
  std::vector<size_t> lengths;
  std::vector<std::string> keys;
  for (auto it = empty.begin(); it != empty.end(); ++it) {
    keys.push_back(it.key());
    lengths.push_back(it.value().get<std::string>().size());
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"encrypted_data", "nonce", "encrypted_dek", "dek_nonce"}));
  EXPECT_EQ(lengths, (std::vector<size_t>{24, 16, 64, 16}));
  // Maps the answer's snake_case keys to the camelCase argument keys; data_key lets
  // decrypt_suggestion use its own name for the data.
  auto args = [](const ordered_json& s, const std::string& data_key = "encryptedData") {
    ordered_json a;
    a[data_key] = s["encrypted_data"];
    a["nonce"] = s["nonce"];
    a["encryptedDek"] = s["encrypted_dek"];
    a["dekNonce"] = s["dek_nonce"];
    return a;
  };
  EXPECT_EQ(ok("decrypt_section_from_storage", args(empty).dump())["plaintext"], "");

  ordered_json one = ok("encrypt_section_for_storage", R"({"sectionData":"same"})");
  ordered_json two = ok("encrypt_section_for_storage", R"({"sectionData":"same"})");
  // Two sealings of the same text differ in wrapped key, nonce and ciphertext.
  EXPECT_NE(one["encrypted_dek"], two["encrypted_dek"]);
  EXPECT_NE(one["nonce"], two["nonce"]);
  EXPECT_NE(one["encrypted_data"], two["encrypted_data"]);
  EXPECT_EQ(ok("decrypt_suggestion", args(two, "encryptedSuggestion").dump())["plaintext"], "same");

  ordered_json bad = args(one);
  // 16 zero bytes encoded as base64 are refused by length, before any other field is read.
  bad["nonce"] = base64_encode(Bytes(16, 0));
  EXPECT_EQ(error("decrypt_section_from_storage", bad.dump()), "Invalid nonce length");
  bad = args(one);
  // With both the wrapped key and the data bad base64, the wrapped key is reported, so it is
  // decoded first.
  bad["encryptedDek"] = "abc";
  bad["encryptedData"] = "!!";
  EXPECT_EQ(error("decrypt_section_from_storage", bad.dump()), "Invalid base64 for encrypted DEK: Invalid padding");
  bad = args(one);
  bad["encryptedData"] = "!!";
  EXPECT_TRUE(error("decrypt_section_from_storage", bad.dump()).starts_with("Invalid base64 for encrypted data: "));
  bad = args(one);
  // Another section's ciphertext under this nonce and key fails with the cipher's failure text.
  bad["encryptedData"] = two["encrypted_data"];
  EXPECT_EQ(error("decrypt_section_from_storage", bad.dump()), "Decryption failed: " + std::string(kCipherFailure));
}

TEST_F(CommandBodies, ANextVersionIsSealedUnderTheKeptKeyThatRecipientsHold) {
  ordered_json first = ok("encrypt_section_for_storage", R"({"sectionData":"v1"})");
  ordered_json kept;
  kept["sectionData"] = "v2";
  kept["encryptedDek"] = first["encrypted_dek"];
  kept["dekNonce"] = first["dek_nonce"];
  // encrypt_section_with_key keeps the given wrapped key and its nonce and draws a new data nonce,
  // so whoever holds the first version's wrapped key opens the next one.
  ordered_json next = ok("encrypt_section_with_key", kept.dump());
  EXPECT_EQ(next["encrypted_dek"], first["encrypted_dek"]);
  EXPECT_EQ(next["dek_nonce"], first["dek_nonce"]);
  EXPECT_NE(next["nonce"], first["nonce"]);
  ordered_json open;
  open["encryptedData"] = next["encrypted_data"];
  open["nonce"] = next["nonce"];
  open["encryptedDek"] = first["encrypted_dek"];
  open["dekNonce"] = first["dek_nonce"];
  EXPECT_EQ(ok("decrypt_section_from_storage", open.dump())["plaintext"], "v2");

  // A bad wrapped key gives the same text here as when decrypting.
  kept["encryptedDek"] = "abc";
  EXPECT_EQ(error("encrypt_section_with_key", kept.dump()), "Invalid base64 for encrypted DEK: Invalid padding");
  // dekNonce is required even when encryptedDek is already malformed: the missing key is what gets
  // reported.
  EXPECT_EQ(error("encrypt_section_with_key", R"({"sectionData":"v2","encryptedDek":"x"})"),
            "invalid args `dekNonce` for command `encrypt_section_with_key`: command encrypt_section_with_key "
            "missing required key dekNonce");
}

TEST_F(CommandBodies, DecryptedBytesMustBeUtf8) {
  // Another client could seal bytes that are not text under a data key of ours.
  Key32 dek;
  random_bytes(dek.span());
  // A fresh data key wrapped under the device key directly, so each case seals raw bytes that no
  // command would seal.
  auto wrapped = wrap_dek(dek, device_key().value()).value();
  // Each row pairs the bytes to seal with the fault the decrypt command must report after its
  // fixed prefix, naming a sequence length and a starting index.
  const std::pair<const char*, const char*> cases[] = {
      {"\xff", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"a\xe2\x82", "incomplete utf-8 byte sequence from index 1"},
      {"\xe2\x82\x41", "invalid utf-8 sequence of 2 bytes from index 0"},
      {"\xed\xa0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xf0\x9f\x98", "incomplete utf-8 byte sequence from index 0"},
  };
  for (const auto& [bytes, fault] : cases) {
    auto sealed = aes_gcm_encrypt(as_bytes(bytes), dek).value();
    ordered_json a;
    a["encryptedData"] = base64_encode(sealed.ciphertext);
    a["nonce"] = base64_encode(sealed.nonce);
    a["encryptedDek"] = wrapped.encrypted_dek;
    a["dekNonce"] = wrapped.dek_nonce;
    EXPECT_EQ(error("decrypt_section_from_storage", a.dump()), std::string("Invalid UTF-8 in decrypted data: ") + fault);
  }
}

// The deletion of this computer's data and its claim by one account. The instance lock lives below a data
// folder of the test's own.
class LocalDataCommands : public CommandBodies {
 protected:
  // Points XDG_DATA_HOME into the test's folder, so the instance lock the commands check lives
  // there; env_ is held for the fixture's life.
  LocalDataCommands() { ScopedEnv::set("XDG_DATA_HOME", (dir_.path() / "xdg").c_str()); }

  // Everything a used account leaves: keys, a profile, an upload, an export and a page's token.
  void fill() {
    ok("initialize_app");
    ok("save_profile_data", R"({"profileJson":"{\"personal.fullName\":\"Ada\"}"})");
    ok("save_upload", R"({"args":[[1,2,3],"a.txt","document",null,null]})");
    ok("export_profile_csv_cmd");
    ok("store_credential", R"({"service":"Orvanel:ov_refresh_token","account":"default_user","password":"r"})");
  }
  // What the next start of the program finds: nothing decided yet, and no key held.
  void restart() {
    // Sets the data gate back to unknown and drops the cached keys, as a fresh process would find
    // them; files, store and dispatcher stay.
    state_.data_gate.store(AppState::DataGate::unknown);
    forget_cached_keys();
  }
  // Counts every entry below dir, folders included, and 0 when dir is absent.
  size_t files_below(const fs::path& dir) {
    if (!fs::exists(dir)) return 0;
    return std::distance(fs::recursive_directory_iterator(dir), fs::recursive_directory_iterator());
  }

  ScopedEnv env_;
};

TEST_F(LocalDataCommands, DeletionLeavesNoFileKeyOrCellAndTheNextAccountsDataIsSealedUnderNewKeys) {
  fill();
  const std::string first_public_key = ok("get_public_key");
  const std::string old_db_key = store_->get("db_key.Orvanel")->secret;
  // More than two entries under uploads, so the deletion has real content to remove.
  ASSERT_GT(files_below(paths_.uploads_dir), 2u);

  EXPECT_EQ(ok("delete_local_data_cmd"), nullptr);
  // Not only the files but the data folder itself goes.
  EXPECT_FALSE(fs::exists(paths_.data_dir)) << "every folder was left empty, so none stays";
  // The store is emptied, the keys are marked unloaded and no signing key is held.
  EXPECT_EQ(store_->size(), 0u);
  EXPECT_FALSE(state_.keys_loaded);
  EXPECT_FALSE(get_private_signing_key());

  // A sign-up in the same process: new keys everywhere, and the profile opens with the key now stored.
  ordered_json renewed = ok("initialize_app");
  EXPECT_NE(renewed["public_key_b64"], first_public_key);
  ok("save_profile_data", R"({"profileJson":"{\"personal.fullName\":\"Bob\"}"})");
  ASSERT_TRUE(store_->get("db_key.Orvanel"));
  EXPECT_NE(store_->get("db_key.Orvanel")->secret, old_db_key);
  // A fresh KeyCell reads the database key from the store as a new process would, so the profile
  // must open with the key stored after the deletion, not with one cached before it.
  KeyCell restarted("db_key");  // what the next start of the program reads
  StoreEnv next_start;
  next_start.db_key = [&] { return restarted.get(*store_); };
  auto profile = load_profile(paths_, next_start);
  ASSERT_TRUE(profile) << profile.error().message;
  EXPECT_EQ(*profile, std::optional<std::string>(R"({"personal.fullName":"Bob"})"));
}

TEST_F(LocalDataCommands, AFailedStepIsAnsweredWithItsTextAndTheNextCallFinishesTheDeletion) {
  fill();
  // With remove_all failing, the deletion stops after the database is gone but before the store is
  // cleared, and answers the store's text.
  store_->fail(Operation::remove_all, keychain::no_access("The keyring is locked"));
  EXPECT_EQ(error("delete_local_data_cmd"),
            "Could not remove the keyring items: Couldn't access platform secure storage: The keyring is locked");
  EXPECT_FALSE(fs::exists(paths_.db_path));
  EXPECT_GT(store_->size(), 0u);
  // Once the store works again, a second call finishes the deletion.
  store_->fail(Operation::remove_all, std::nullopt);
  EXPECT_EQ(ok("delete_local_data_cmd"), nullptr);
  EXPECT_EQ(store_->size(), 0u);
}

TEST_F(LocalDataCommands, NothingIsDeletedWhileAnotherProgramHoldsTheInstanceLock) {
  fill();
  // Takes the instance lock at the path the command checks under XDG_DATA_HOME, standing in as
  // another running program.
  auto other = platform::try_instance_lock(dir_.path() / "xdg" / "com.orvanel.app" / platform::kInstanceLockFile);
  ASSERT_TRUE(other && *other);
  EXPECT_EQ(error("delete_local_data_cmd"),
            "Another Orvanel program is using this computer's data. Close it and try again.");
  // While that lock is held elsewhere, neither the database nor the store entries are removed.
  EXPECT_TRUE(fs::exists(paths_.db_path));
  EXPECT_GT(store_->size(), 0u);
  // The program itself holds the lock for its whole life.
  state_.holds_instance_lock = true;
  EXPECT_EQ(ok("delete_local_data_cmd"), nullptr);
}

TEST_F(LocalDataCommands, AnotherAccountsClaimClosesTheDataUntilTheOwnerSignsInAgain) {
  // No owner yet answers null; the first claim makes its account the owner and answers ours true
  // with that owner's email.
  EXPECT_EQ(ok("local_data_owner_cmd"), nullptr);
  EXPECT_EQ(ok("claim_local_data_cmd", R"({"accountId":"a-1","email":"ada@example.com"})"),
            (ordered_json{{"ours", true}, {"owner_email", "ada@example.com"}}));
  fill();
  // Another account's claim answers ours false and closes the data: every data command,
  // initialize_app included, answers kDataRefused.
  EXPECT_EQ(ok("claim_local_data_cmd", R"({"accountId":"b-2","email":"bob@example.com"})"),
            (ordered_json{{"ours", false}, {"owner_email", "ada@example.com"}}));
  for (const char* command : {"load_profile_data", "list_files_cmd", "export_profile_csv_cmd", "initialize_app"}) {
    EXPECT_EQ(error(command), kDataRefused) << command;
  }
  // The owner query still answers while the data is closed.
  EXPECT_EQ(ok("local_data_owner_cmd"), "ada@example.com");
  // A new claim by the owner reopens the data with its profile intact.
  ok("claim_local_data_cmd", R"({"accountId":"a-1","email":"ada@example.com"})");
  EXPECT_EQ(ok("load_profile_data"), R"({"personal.fullName":"Ada"})");

  // Once the data is deleted, the other account claims a fresh store.
  ok("claim_local_data_cmd", R"({"accountId":"b-2","email":"bob@example.com"})");
  // After restart the refusal is still there, so it was stored, not only held in memory.
  restart();
  EXPECT_EQ(error("load_profile_data"), kDataRefused) << "the refusal outlives the process";
  // Deletion is still allowed while the data is closed; afterwards the other account's claim makes
  // it owner of an empty profile.
  EXPECT_EQ(ok("delete_local_data_cmd"), nullptr);
  EXPECT_EQ(ok("claim_local_data_cmd", R"({"accountId":"b-2","email":"bob@example.com"})")["ours"], true);
  EXPECT_EQ(ok("load_profile_data"), "{}");
}

// Only the owner's claim opens the data: one that could not be made keeps it closed, and at a start the
// last claim's outcome decides until the next.
TEST_F(LocalDataCommands, AClaimThatFailsOrWasRefusedLastKeepsTheDataClosed) {
  const std::string ada = R"({"accountId":"a-1","email":"ada@example.com"})";
  const std::string bob = R"({"accountId":"b-2","email":"bob@example.com"})";
  ok("claim_local_data_cmd", ada);
  fill();
  // One byte past kMaxAccountIdBytes; with it and with no id at all the claim fails, and the data
  // stays closed until the owner claims again.
  const std::string too_long = R"({"accountId":")" + std::string(kMaxAccountIdBytes + 1, 'i') + R"(","email":"x"})";
  const std::pair<const char*, std::string> failed[] = {{"an id that is too long", too_long}, {"no id", "{}"}};
  for (const auto& [what, args] : failed) {
    EXPECT_FALSE(call("claim_local_data_cmd", args)) << what;
    EXPECT_EQ(error("load_profile_data"), kDataRefused) << what;
    ok("claim_local_data_cmd", ada);
  }
  // With store reads failing the claim cannot be checked, so it fails and the data stays closed.
  store_->fail(Operation::read, keychain::no_access("The keyring is locked"));
  restart();
  EXPECT_FALSE(call("claim_local_data_cmd", ada));
  EXPECT_EQ(error("load_profile_data"), kDataRefused);
  restart();
  // A second start still cannot read the store; load fails with some text, not necessarily
  // kDataRefused.
  EXPECT_NE(error("load_profile_data"), "") << "a start whose check cannot be made opens nothing";
  store_->fail(Operation::read, std::nullopt);

  // With reads working again, the last claim was the owner's, so a start opens the data.
  restart();
  EXPECT_EQ(ok("load_profile_data"), R"({"personal.fullName":"Ada"})") << "the owner was the last to sign in";
  // The other account's claim keeps the data closed across two starts.
  ok("claim_local_data_cmd", bob);
  for (int start = 0; start < 2; ++start) {
    restart();
    for (const char* command : {"load_profile_data", "list_files_cmd", "export_profile_csv_cmd"}) {
      EXPECT_EQ(error(command), kDataRefused) << command;
    }
  }
  // The owner's claim reopens the data, and the next start keeps it open.
  ok("claim_local_data_cmd", ada);
  restart();
  EXPECT_EQ(ok("load_profile_data"), R"({"personal.fullName":"Ada"})");
}

}  // namespace
}  // namespace orvanel
