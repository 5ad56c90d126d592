// The upload and file commands: both record forms, the bytes apart, and uploads at once or waiting for a piece.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "command_bodies_fixture.h"
#include "host/upload_args.h"

namespace orvanel {
namespace {

namespace fs = std::filesystem;

// A source whose bytes are all at hand: each read gives what `bytes` gives, and its 0 ends the content.
PieceSource at_hand(ByteSource bytes) {
  return PieceSource{
      .read = [bytes = std::move(bytes)](std::span<uint8_t> into) -> Result<PieceSource::Got> {
        auto got = bytes(into);
        if (!got) return std::unexpected(got.error());
        return PieceSource::Got{.bytes = *got, .end = *got == 0};
      },
      .when_more = [](std::function<void()>) { ADD_FAILURE() << "a source with every byte at hand was waited for"; },
  };
}

TEST_F(CommandBodies, UploadsInBothRecordFormsAndTheirFolders) {
  ok("initialize_app");
  ordered_json folder = ok("create_folder_cmd", R"({"name":"Deeds","parentId":null,"category":"property"})");
  const std::string folder_id = std::to_string(folder["id"].get<int64_t>());
  ordered_json by_object =
      ok("save_upload", R"({"args":{"fileBytes":[1,2,3],"fileName":"a.txt","kind":"document","mime":"text/plain","folderId":)" +
                            folder_id + "}}");
  ordered_json by_position = ok("save_upload", R"({"args":[[1,2,3],"a.txt","document",null,null]})");
  EXPECT_EQ(by_object["size"], 3);
  EXPECT_EQ(by_position["size"], 3);
  EXPECT_EQ(by_position["mime"], nullptr);
  EXPECT_EQ(by_position["folder_id"], nullptr);
  EXPECT_EQ(by_object["folder_id"], folder["id"]);
  std::vector<std::string> keys;
  for (auto it = by_object.begin(); it != by_object.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "kind", "original_name", "stored_path", "mime", "size", "created_at",
                                            "folder_id"}));
  EXPECT_EQ(fs::file_size(paths_.data_dir / by_object["stored_path"].get<std::string>()), 3u + 28u);

  EXPECT_EQ(ok("list_files_cmd", "{\"folderId\":" + folder_id + "}").size(), 1u);
  EXPECT_EQ(ok("list_files_cmd", R"({"limit":1})").size(), 1u);
  EXPECT_EQ(ok("list_files_cmd").size(), 2u);
  EXPECT_EQ(ok("count_files_cmd"), 2);
  // folderId absent or null files the upload out of every folder.
  const std::string file_id = std::to_string(by_object["id"].get<int64_t>());
  EXPECT_EQ(ok("move_file_cmd", "{\"fileId\":" + file_id + "}"), nullptr);
  EXPECT_EQ(ok("list_files_cmd", "{\"folderId\":" + folder_id + "}").size(), 0u);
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
  auto stored = upload(record, 3 * 1024 * 1024 + 1);
  ASSERT_TRUE(stored) << stored.error().message;
  EXPECT_EQ((*stored)["size"], 3 * 1024 * 1024 + 1);
  EXPECT_EQ(fs::file_size(paths_.data_dir / (*stored)["stored_path"].get<std::string>()), 3u * 1024 * 1024 + 1 + 28);
  auto largest = upload(record, kMaxUploadBytes);
  ASSERT_TRUE(largest) << largest.error().message;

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
    auto given = std::make_shared<size_t>(0);
    const ByteSource source = [given](std::span<uint8_t> into) -> Result<size_t> {
      const size_t n = std::min<size_t>(into.size(), (size_t{1} << 20) - *given);
      std::fill_n(into.data(), n, uint8_t{9});
      *given += n;
      return n;
    };
    const std::string record =
        R"({"args":{"fileName":"f)" + std::to_string(i) + R"(.bin","kind":"document","mime":null,"folderId":null}})";
    ASSERT_TRUE(dispatcher_->dispatch_upload(record, at_hand(source), {}, [&answers, i](Result<ordered_json> result) {
      answers[i].set_value(std::move(result));
    }));
  }
  for (int save = 0; save < 20; ++save) {
    ok("save_profile_data", R"({"profileJson":"{\"n\":)" + std::to_string(save) + R"(}"})");
  }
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
  const auto missing_a_piece = [waiting] {
    auto first = std::make_shared<bool>(true);
    return PieceSource{
        .read = [waiting, first](std::span<uint8_t> into) -> Result<PieceSource::Got> {
          std::lock_guard lock(waiting->mutex);
          if (waiting->failed) return fail("failed to read the upload: its next piece did not arrive");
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
  ASSERT_TRUE(dispatcher_->dispatch("encrypt_section_for_storage", "{}",
                                    [&](Result<ordered_json> result) { section.set_value(std::move(result)); }));
  auto given = std::make_shared<bool>(false);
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
  std::vector<std::function<void()>> wakes;
  {
    std::lock_guard lock(waiting->mutex);
    waiting->failed = true;
    wakes.swap(waiting->wakes);
  }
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
  EXPECT_EQ(ok("list_files_cmd").size(), 1u);
  // A failed upload's file goes with its last step, just after its answer.
  const auto files = [&] { return std::distance(fs::directory_iterator(paths_.documents_dir), {}); };
  for (int i = 0; i < 3000 && files() != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(files(), 1) << "a failed upload leaves no file";
}

}  // namespace
}  // namespace orvanel
