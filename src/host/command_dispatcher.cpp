// The command table and the dispatcher that runs it: main-thread commands at once on the caller's thread
// (in one ordered queue while the store's keys are not at hand), section and credential commands on a worker
// pool, uploads whose bytes come apart on a pool of their own (in steps, as their pieces arrive), user
// verification on a thread of its own per call.
#include <array>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include "host/command_args.h"
#include "host/command_bodies.h"
#include "host/commands.h"
#include "host/ordered_queue.h"
#include "security/keys.h"
#include "security/user_verification.h"

namespace orvanel {

namespace {

using commands::Answer;
using commands::Body;
using commands::CommandContext;

enum class Mode {
  main,          // on the caller's thread, answered before dispatch returns (until the store's keys are
                 // in memory: in the ordered queue, as fetching them may wait for the credential store)
  worker,        // on the section pool
  verification,  // waits for the user with no time-out: a thread of its own, so it holds up nothing else
};

struct CommandEntry {
  std::string_view name;
  Mode mode;
  Body body;
  bool reads_keys;  // false: the call's text is only checked to be JSON
};

// Grouped by name length, so that a name is compared only with the names of its own length.
constexpr CommandEntry kCommands[] = {
    {"save_upload", Mode::worker, commands::save_upload, true},                                        // 11
    {"move_file_cmd", Mode::main, commands::move_file, true},                                          // 13
    {"initialize_app", Mode::main, commands::initialize_app, false},                                   // 14
    {"list_files_cmd", Mode::main, commands::list_files, true},                                        //
    {"get_public_key", Mode::main, commands::get_public_key, false},                                   //
    {"get_credential", Mode::worker, commands::get_credential, true},                                  //
    {"delete_file_cmd", Mode::main, commands::delete_file, true},                                      // 15
    {"count_files_cmd", Mode::main, commands::count_files, false},                                     //
    {"list_folders_cmd", Mode::main, commands::list_folders, false},                                   // 16
    {"get_data_dir_cmd", Mode::main, commands::get_data_dir, false},                                   //
    {"store_credential", Mode::worker, commands::store_credential, true},                              //
    {"load_profile_data", Mode::main, commands::load_profile_data, false},                             // 17
    {"save_profile_data", Mode::main, commands::save_profile_data, true},                              //
    {"create_folder_cmd", Mode::main, commands::create_folder, true},                                  //
    {"rename_folder_cmd", Mode::main, commands::rename_folder, true},                                  //
    {"delete_folder_cmd", Mode::main, commands::delete_folder, true},                                  //
    {"open_data_dir_cmd", Mode::main, commands::open_data_dir, false},                                 //
    {"delete_credential", Mode::worker, commands::delete_credential, true},                            //
    {"encrypt_suggestion", Mode::worker, commands::encrypt_suggestion, true},                          // 18
    {"decrypt_suggestion", Mode::worker, commands::decrypt_suggestion, true},                          //
    {"open_profile_csv_cmd", Mode::main, commands::open_profile_csv, false},                           // 20
    {"open_profile_pdf_cmd", Mode::main, commands::open_profile_pdf, false},                           //
    {"claim_local_data_cmd", Mode::main, commands::claim_local_data, true},                            //
    {"local_data_owner_cmd", Mode::main, commands::local_data_owner, false},                           //
    {"set_folder_shares_cmd", Mode::main, commands::set_folder_shares, true},                          // 21
    {"delete_local_data_cmd", Mode::worker, commands::delete_local_data, false},                       //
    {"list_folder_shares_cmd", Mode::main, commands::list_folder_shares, true},                        // 22
    {"export_profile_csv_cmd", Mode::main, commands::export_profile_csv, false},                       //
    {"export_profile_pdf_cmd", Mode::main, commands::export_profile_pdf, false},                       //
    {"authenticate_biometric", Mode::verification, commands::authenticate_biometric, true},            //
    {"decrypt_shared_section", Mode::worker, commands::decrypt_shared_section, true},                  //
    {"encrypt_dek_for_sharing", Mode::worker, commands::encrypt_dek_for_sharing, true},                // 23
    {"encrypt_section_with_key", Mode::worker, commands::encrypt_section_with_key, true},              // 24
    {"maybe_snapshot_profile_cmd", Mode::main, commands::maybe_snapshot_profile, true},                // 26
    {"ensure_category_folder_cmd", Mode::main, commands::ensure_category_folder, true},                //
    {"encrypt_section_for_storage", Mode::worker, commands::encrypt_section_for_storage, true},        // 27
    {"check_biometric_availability", Mode::main, commands::check_biometric_availability, false},       // 28
    {"decrypt_section_from_storage", Mode::worker, commands::decrypt_section_from_storage, true},      //
};
constexpr size_t kCommandCount = std::size(kCommands);
static_assert(kCommandCount == 38);
// The page sends its uploads one after another; more at once only queue.
constexpr unsigned kUploadThreads = 4;

constexpr size_t kShortestName = 11;
constexpr size_t kLongestName = 28;

struct LengthRange {
  uint8_t begin = 0;
  uint8_t end = 0;
};

// For each name length, the slice of kCommands with that length; worked out by the compiler.
constexpr auto kByLength = [] {
  std::array<LengthRange, kLongestName + 1> ranges{};
  for (size_t i = 0; i < kCommandCount; ++i) {
    size_t length = kCommands[i].name.size();
    if (i > 0 && kCommands[i - 1].name.size() > length) throw "command table not grouped by length";
    if (ranges[length].end == 0) ranges[length].begin = static_cast<uint8_t>(i);
    ranges[length].end = static_cast<uint8_t>(i + 1);
  }
  return ranges;
}();

constexpr size_t max_names_of_one_length() {
  size_t most = 0;
  for (const auto& range : kByLength) most = std::max<size_t>(most, range.end - range.begin);
  return most;
}
static_assert(max_names_of_one_length() <= 7);

const CommandEntry* find_command(std::string_view name) {
  if (name.size() < kShortestName || name.size() > kLongestName) return nullptr;
  const LengthRange& range = kByLength[name.size()];
  for (size_t i = range.begin; i < range.end; ++i) {
    if (kCommands[i].name == name) return &kCommands[i];
  }
  return nullptr;
}

// The call's one answer, whoever gives it: a task, the dispatcher when the task cannot be started, or
// never twice.
class OnceReply {
 public:
  explicit OnceReply(ReplySink sink) : sink_(std::move(sink)) {}
  void send(Answer answer) {
    if (sent_.exchange(true)) return;
    try {
      sink_(std::move(answer));
    } catch (...) {
      // The sink belongs to the caller; its failure must not end the process or reach the body.
    }
  }

 private:
  ReplySink sink_;
  std::atomic<bool> sent_{false};
};

std::string exception_text(std::string_view command) {
  std::string text = "Command " + std::string(command) + " failed";
  try {
    throw;
  } catch (const std::exception& e) {
    text += ": ";
    text += e.what();
  } catch (...) {
  }
  return text;
}

Answer run_body(CommandContext& context, const CommandEntry& entry, std::string_view args_json) {
  try {
    if (!entry.reads_keys) {
      auto parsed = CommandArgs::parse(entry.name, args_json).check_parsed();
      if (!parsed) return std::unexpected(parsed.error());
    }
    return entry.body(context, entry.name, args_json);
  } catch (...) {
    return fail(exception_text(entry.name));
  }
}

class Dispatcher final : public CommandDispatcher {
 public:
  Dispatcher(AppState& state, CommandServices services)
      : context_(std::make_shared<CommandContext>(CommandContext{state, std::move(services)})) {}

  ~Dispatcher() override {
    ordered_.wait_idle();
    if (pool_) pool_->join();
    if (upload_pool_) upload_pool_->join();
  }

  void run_in_order(std::function<void()> task) override { ordered_.post(std::move(task), /*barrier=*/true); }

  bool dispatch_upload(std::string_view args_json, PieceSource source, ByteProgress taken,
                       ReplySink reply) override {
    auto once = std::make_shared<OnceReply>(std::move(reply));
    try {
      after_barriers(upload_pool(), [this, context = context_, args = std::string(args_json),
                                     source = std::move(source), taken = std::move(taken), once]() mutable {
        try {
          auto upload = commands::StreamedUpload::open(*context, "save_upload", args);
          if (!upload) return once->send(std::unexpected(upload.error()));
          step_upload(std::make_shared<RunningUpload>(std::move(*upload), std::move(source), std::move(taken), once));
        } catch (...) {
          once->send(fail(exception_text("save_upload")));
        }
      });
    } catch (...) {
      once->send(fail(exception_text("save_upload")));
    }
    return true;
  }

  bool dispatch(std::string_view name, std::string_view args_json, ReplySink reply) override {
    const CommandEntry* entry = find_command(name);
    if (!entry) return false;
    auto once = std::make_shared<OnceReply>(std::move(reply));
    try {
      switch (entry->mode) {
        case Mode::main:
          // Once a call went to the queue, every later one follows it there until the queue is empty.
          if (ordered_.busy() || !context_->services.keys_at_hand()) {
            ordered_.post([context = context_, entry, args = std::string(args_json), once] {
              once->send(run_body(*context, *entry, args));
            });
          } else {
            once->send(run_body(*context_, *entry, args_json));
          }
          break;
        case Mode::worker: {
          auto task = [context = context_, entry, args = std::string(args_json), once] {
            once->send(run_body(*context, *entry, args));
          };
          // Only an upload's sealed file could meet the start-up sweep; the rest go at once.
          if (entry->name == "save_upload") {
            after_barriers(pool(), std::move(task));
          } else {
            asio::post(pool(), std::move(task));
          }
          break;
        }
        case Mode::verification:
          // Never joined: the process may end while the user (or the credential store) has not answered.
          std::thread([context = context_, entry, args = std::string(args_json), once] {
            once->send(run_body(*context, *entry, args));
          }).detach();
          break;
      }
    } catch (...) {
      once->send(fail(exception_text(entry->name)));
    }
    return true;
  }

 private:
  // Made by the first worker command: a start that only hands over, or never calls one, makes no threads.
  asio::thread_pool& pool() {
    std::call_once(pool_made_, [this] { pool_.emplace(context_->services.worker_threads); });
    return *pool_;
  }

  // Uploads seal their pieces on threads of their own, so that a large one never holds up a section command;
  // one waiting for a piece holds none of them.
  asio::thread_pool& upload_pool() {
    std::call_once(upload_pool_made_, [this] { upload_pool_.emplace(kUploadThreads); });
    return *upload_pool_;
  }

  struct RunningUpload {
    RunningUpload(commands::StreamedUpload upload, PieceSource source, ByteProgress taken,
                  std::shared_ptr<OnceReply> once)
        : upload(std::move(upload)), source(std::move(source)), taken(std::move(taken)), once(std::move(once)) {}
    std::optional<commands::StreamedUpload> upload;  // gone, with any file it left, before its answer
    PieceSource source;
    ByteProgress taken;
    std::shared_ptr<OnceReply> once;
  };

  // Seals what the upload's source has at hand; while the next piece has not come, the upload waits on no
  // thread, and its source's wake puts the next step on the pool.
  void step_upload(const std::shared_ptr<RunningUpload>& running) {
    try {
      if (auto answer = running->upload->step(running->source, running->taken)) {
        running->upload.reset();
        return running->once->send(std::move(*answer));
      }
      running->source.when_more([this, running] {
        try {
          asio::post(upload_pool(), [this, running] { step_upload(running); });
        } catch (...) {
          running->once->send(fail(exception_text("save_upload")));
        }
      });
    } catch (...) {
      running->upload.reset();
      running->once->send(fail(exception_text("save_upload")));
    }
  }

  // A task posted to `pool` once every barrier posted before it (the start-up sweep, which takes sealed files
  // that no row names) has finished.
  template <typename Task>
  void after_barriers(asio::thread_pool& pool, Task task) {
    if (!ordered_.behind_barrier()) return asio::post(pool, std::move(task));
    ordered_.post([&pool, task = std::move(task)]() mutable { asio::post(pool, std::move(task)); });
  }

  std::shared_ptr<CommandContext> context_;
  OrderedQueue ordered_;
  std::once_flag pool_made_;
  std::optional<asio::thread_pool> pool_;
  std::once_flag upload_pool_made_;
  std::optional<asio::thread_pool> upload_pool_;
};

unsigned default_worker_threads() { return std::max(2u, std::thread::hardware_concurrency()); }

}  // namespace

std::unique_ptr<CommandDispatcher> make_command_dispatcher(AppState& state, CommandServices services) {
  if (!services.resolve_paths) services.resolve_paths = resolve_app_paths;
  if (!services.verifier) services.verifier = make_platform_user_verifier();
  if (!services.open_with_shell) services.open_with_shell = commands::desktop_opener();
  if (services.worker_threads == 0) services.worker_threads = default_worker_threads();
  if (!services.keys_at_hand) services.keys_at_hand = process_keys_cached;
  return std::make_unique<Dispatcher>(state, std::move(services));
}

}  // namespace orvanel
