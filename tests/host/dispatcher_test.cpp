// The dispatcher's contract: which names it handles, one answer per call, on which thread, and that no
// failure or waiting verification gets in the way of other calls.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "command_bodies_fixture.h"
#include "host/commands.h"
#include "keychain/memory_store.h"
#include "security/keys.h"
#include "test_support/fake_user_verifier.h"

namespace orvanel {
namespace {

using nlohmann::ordered_json;

// Collects every answer with the thread it came from.
class Answers {
 public:
  // The lambda holds only a pointer to this object, so the object must outlive every answer a
  // dispatcher may still send. Each answer and its thread id are appended under the same lock, so
  // index i in both vectors always describes the same answer. Every waiter is then woken to
  // recheck its count.
  ReplySink sink() {
    return [this](Result<ordered_json> answer) {
      std::lock_guard lock(mutex_);
      answers_.push_back(std::move(answer));
      threads_.push_back(std::this_thread::get_id());
      arrived_.notify_all();
    };
  }
  // Liveness, not speed: a generous bound so that a lost answer fails the test instead of hanging it.
  bool wait_for(size_t n) {
    std::unique_lock lock(mutex_);
    // The predicate guards against spurious wakeups and counts at least n, so extra answers do not
    // fail a wait. The result is false only when the minute runs out with fewer than n answers.
    return arrived_.wait_for(lock, std::chrono::seconds(60), [&] { return answers_.size() >= n; });
  }
  // Read under the lock, because pool threads may be appending at the same moment.
  size_t count() {
    std::lock_guard lock(mutex_);
    return answers_.size();
  }
  // Returns a copy, which stays valid after later appends reallocate the vector. Throws
  // std::out_of_range if answer i has not arrived yet.
  Result<ordered_json> at(size_t i) {
    std::lock_guard lock(mutex_);
    return answers_.at(i);
  }
  std::thread::id thread_of(size_t i) {
    std::lock_guard lock(mutex_);
    return threads_.at(i);
  }

 private:
  // Guards both vectors and is the mutex that arrived_ waits with.
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Result<ordered_json>> answers_;
  std::vector<std::thread::id> threads_;
};

class DispatcherTest : public ::testing::Test {
 protected:
  // Path resolution and the shell opener always fail here, so any body that needs the data tree
  // answers with an error. keys_at_hand is read through the atomic on each call, so a test may
  // flip it after the dispatcher is built. The verifier is shared with the fixture, so tests can
  // change its behaviour afterwards.
  std::unique_ptr<CommandDispatcher> make(unsigned worker_threads = 2) {
    CommandServices services;
    services.verifier = verifier_;
    services.worker_threads = worker_threads;
    services.resolve_paths = [] { return Result<AppPaths>(fail("failed to resolve app data dir")); };
    services.open_with_shell = [](const std::string&) -> Result<void> { return fail("not in tests"); };
    services.keys_at_hand = [this] { return keys_at_hand_.load(); };
    return make_command_dispatcher(state_, std::move(services));
  }

  AppState state_;
  // Atomic because the dispatcher may read it from another thread while the test writes it.
  std::atomic<bool> keys_at_hand_{true};
  std::shared_ptr<FakeUserVerifier> verifier_ = std::make_shared<FakeUserVerifier>();
  Answers answers_;
};

// Only exact names count: other case, a trailing space, a suffix or the empty name make dispatch
// return false, and the sink is never called.
TEST_F(DispatcherTest, NamesOutsideTheTableAreNotHandled) {
  auto dispatcher = make();
  for (const char* name : {"get_user", "Initialize_app", "initialize_app ", "", "save_uploads", "x",
                           "check_biometric_availabilityX", "decrypt_section_from_storagE"}) {
    EXPECT_FALSE(dispatcher->dispatch(name, "{}", answers_.sink())) << name;
  }
  EXPECT_EQ(answers_.count(), 0u);
}

// No wait before each count check: a main-thread command must have answered by the time dispatch
// returns. A missing key and unparsable JSON are both answered with an error rather than refused.
TEST_F(DispatcherTest, MainThreadCommandsAnswerOnceOnTheCallersThreadBeforeReturning) {
  auto dispatcher = make();
  ASSERT_TRUE(dispatcher->dispatch("check_biometric_availability", "{}", answers_.sink()));
  ASSERT_EQ(answers_.count(), 1u);
  EXPECT_EQ(answers_.thread_of(0), std::this_thread::get_id());
  EXPECT_EQ(answers_.at(0).value(), ordered_json(true));

  ASSERT_TRUE(dispatcher->dispatch("delete_file_cmd", "{}", answers_.sink()));
  ASSERT_EQ(answers_.count(), 2u);
  EXPECT_EQ(answers_.at(1).error().message,
            "invalid args `fileId` for command `delete_file_cmd`: command delete_file_cmd missing required key fileId");

  ASSERT_TRUE(dispatcher->dispatch("list_folders_cmd", "{not json", answers_.sink()));
  ASSERT_EQ(answers_.count(), 3u);
  EXPECT_FALSE(answers_.at(2));
}

// Linux only: /proc/self/task holds one entry per thread of this process.
size_t threads_of_this_process() {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"), {}));
}

// The pool starts lazily. A main-thread command adds no thread, while the worker commands add
// exactly the three requested. With "{}" as arguments, each of the seven fails on a missing key.
TEST_F(DispatcherTest, WorkerCommandsAnswerOnceFromThePoolThatTheFirstOneStarts) {
  const size_t before = threads_of_this_process();
  auto dispatcher = make(3);
  Answers main_thread;
  dispatcher->dispatch("check_biometric_availability", "{}", main_thread.sink());
  EXPECT_EQ(threads_of_this_process(), before);
  for (const char* name : {"encrypt_section_for_storage", "decrypt_section_from_storage", "decrypt_suggestion",
                           "encrypt_dek_for_sharing", "decrypt_shared_section", "encrypt_suggestion",
                           "encrypt_section_with_key"}) {
    ASSERT_TRUE(dispatcher->dispatch(name, "{}", answers_.sink())) << name;
  }
  ASSERT_TRUE(answers_.wait_for(7));
  EXPECT_EQ(threads_of_this_process(), before + 3);
  dispatcher.reset();  // joins the pool: any second answer would have arrived by now
  ASSERT_EQ(answers_.count(), 7u);
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_NE(answers_.thread_of(i), std::this_thread::get_id());
    ASSERT_FALSE(answers_.at(i));
    EXPECT_NE(answers_.at(i).error().message.find("missing required key"), std::string::npos);
  }
}

// encryptedData reads fine; the integer nonce is the first unreadable key, and the error names
// only it.
TEST_F(DispatcherTest, FirstUnreadableKeyOfAWorkerCommandEndsTheCall) {
  auto dispatcher = make();
  ASSERT_TRUE(dispatcher->dispatch("decrypt_section_from_storage", R"({"encryptedData":"x","nonce":5})",
                                   answers_.sink()));
  ASSERT_TRUE(answers_.wait_for(1));
  EXPECT_EQ(answers_.at(0).error().message,
            "invalid args `nonce` for command `decrypt_section_from_storage`: invalid type: integer `5`, expected a "
            "string");
}

// A throw inside a body becomes the answer "Command <name> failed: <what>". authenticate_biometric
// answers from another thread, hence the wait. The last check reads at(2) without waiting because
// it answers synchronously.
TEST_F(DispatcherTest, AThrowingBodyIsAnsweredWithAnErrorAndTheDispatcherGoesOn) {
  auto dispatcher = make();
  verifier_->throw_on_check = true;
  ASSERT_TRUE(dispatcher->dispatch("check_biometric_availability", "{}", answers_.sink()));
  ASSERT_EQ(answers_.count(), 1u);
  EXPECT_EQ(answers_.at(0).error().message, "Command check_biometric_availability failed: verifier exploded");

  verifier_->throw_on_request = true;
  ASSERT_TRUE(dispatcher->dispatch("authenticate_biometric", R"({"message":"m"})", answers_.sink()));
  ASSERT_TRUE(answers_.wait_for(2));
  EXPECT_EQ(answers_.at(1).error().message, "Command authenticate_biometric failed: prompt exploded");

  verifier_->throw_on_check = false;
  ASSERT_TRUE(dispatcher->dispatch("check_biometric_availability", "{}", answers_.sink()));
  EXPECT_EQ(answers_.at(2).value(), ordered_json(true));
}

// Even though the sink throws, dispatch still reports the name as handled, and the sink is not
// called a second time with that error.
TEST_F(DispatcherTest, ASinkThatThrowsIsCalledOnceAndEndsNothing) {
  auto dispatcher = make();
  int calls = 0;
  ReplySink throwing = [&](Result<ordered_json>) {
    ++calls;
    throw std::runtime_error("page gone");
  };
  EXPECT_TRUE(dispatcher->dispatch("check_biometric_availability", "{}", throwing));
  EXPECT_EQ(calls, 1);
}

// The single worker thread must stay free while three verifications are held. Otherwise the
// section command below could not be answered until release.
TEST_F(DispatcherTest, WaitingVerificationsHoldUpNeitherMainThreadNorSectionCommands) {
  auto dispatcher = make(1);
  verifier_->hold();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(dispatcher->dispatch("authenticate_biometric", R"({"message":"Unlock Orvanel"})", answers_.sink()));
  }
  // Go on only once all three requests are waiting in the verifier, so the checks that follow run
  // while they are held.
  verifier_->wait_for_waiting(3);

  ASSERT_TRUE(dispatcher->dispatch("check_biometric_availability", "{}", answers_.sink()));
  // The held verifications have not answered yet, so the synchronous check is the only answer.
  ASSERT_EQ(answers_.count(), 1u);
  ASSERT_TRUE(dispatcher->dispatch("encrypt_section_for_storage", "{}", answers_.sink()));
  ASSERT_TRUE(answers_.wait_for(2));
  // "{}" lacks sectionData, and the error text names it.
  EXPECT_NE(answers_.at(1).error().message.find("sectionData"), std::string::npos);

  verifier_->release();
  ASSERT_TRUE(answers_.wait_for(5));
  // Indices 2 to 4 are the three released verifications.
  for (size_t i = 2; i < 5; ++i) EXPECT_EQ(answers_.at(i).value(), ordered_json(true));
  EXPECT_EQ(verifier_->last_message(), "Unlock Orvanel");
}

// A credential store whose reads wait until the test lets them go, as one with its unlock prompt up.
class HeldStore : public keychain::MemoryStore {
 public:
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 protected:
  // Every read blocks until release. The lock is dropped before delegating so the base read runs
  // outside this mutex. released_ is never reset, so later reads pass at once.
  keychain::KeychainResult<void> read_raw(const keychain::Entry& entry, const keychain::SecretSink& take) override {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return released_; });
    lock.unlock();
    return MemoryStore::read_raw(entry, take);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
};

// The credential read is held, so the check dispatched after it answers first, at index 0. The
// held read is answered on another thread only after release.
TEST_F(DispatcherTest, AWaitingCredentialStoreHoldsUpNoMainThreadCommand) {
  auto store = std::make_shared<HeldStore>();
  store->put("refresh_token.orvanel", "token");
  keychain::use_process_store(store);
  auto dispatcher = make();
  ASSERT_TRUE(dispatcher->dispatch("get_credential", R"({"service":"orvanel","account":"refresh_token"})",
                                   answers_.sink()));
  ASSERT_TRUE(dispatcher->dispatch("check_biometric_availability", "{}", answers_.sink()));
  ASSERT_EQ(answers_.count(), 1u);
  EXPECT_EQ(answers_.at(0).value(), ordered_json(true));
  store->release();
  ASSERT_TRUE(answers_.wait_for(2));
  EXPECT_EQ(answers_.at(1).value(), ordered_json("token"));
  EXPECT_NE(answers_.thread_of(1), std::this_thread::get_id());
  // Undo the process-wide store set above before the test goes on.
  keychain::use_process_store(nullptr);

  // Until the store's keys are in memory, a main-thread command may have to fetch them: it runs elsewhere.
  keys_at_hand_ = false;
  ASSERT_TRUE(dispatcher->dispatch("check_biometric_availability", "{}", answers_.sink()));
  ASSERT_TRUE(answers_.wait_for(3));
  EXPECT_NE(answers_.thread_of(2), std::this_thread::get_id());
  EXPECT_EQ(answers_.at(2).value(), ordered_json(true));
}

// Each outcome maps to one answer: only verified gives true. Failures are worded by their stage;
// for example, Stage::request with "Element not found." answers "Failed to request biometric
// verification: Element not found.".
TEST_F(DispatcherTest, VerificationOutcomes) {
  using Failure = UserVerifier::Failure;
  struct Case {
    std::expected<VerificationResult, Failure> outcome;
    const char* answer;
  };
  const Case cases[] = {
      {VerificationResult::verified, "true"},
      {VerificationResult::canceled, "false"},
      {VerificationResult::retries_exhausted, "false"},
      {VerificationResult::device_not_present, "false"},
      {std::unexpected(Failure{Failure::Stage::request, "Element not found. (0x80070490)"}),
       "Failed to request biometric verification: Element not found. (0x80070490)"},
      {std::unexpected(Failure{Failure::Stage::wait, "Unspecified error (0x80004005)"}),
       "Biometric authentication failed: Unspecified error (0x80004005)"},
  };
  auto dispatcher = make();
  for (size_t i = 0; i < std::size(cases); ++i) {
    verifier_->outcome = cases[i].outcome;
    ASSERT_TRUE(dispatcher->dispatch("authenticate_biometric", R"({"message":"m"})", answers_.sink()));
    ASSERT_TRUE(answers_.wait_for(i + 1));
    auto answer = answers_.at(i);
    // Successes are compared as JSON text (true dumps as "true") and failures by message, so one
    // column holds both.
    EXPECT_EQ(answer ? answer->dump() : answer.error().message, cases[i].answer);
  }

  // Only available answers true. The check is a main-thread command, so at(0) is read without
  // waiting.
  for (auto [availability, answer] : {std::pair{VerifierAvailability::available, true},
                                      std::pair{VerifierAvailability::device_busy, false},
                                      std::pair{VerifierAvailability::not_configured_for_user, false}}) {
    verifier_->availability = availability;
    Answers one;
    dispatcher->dispatch("check_biometric_availability", "{}", one.sink());
    EXPECT_EQ(one.at(0).value(), ordered_json(answer));
  }
  // An availability that cannot be read is answered false, not with an error.
  verifier_->availability = fail("Class not registered (0x80040154)");
  Answers failed;
  dispatcher->dispatch("check_biometric_availability", "{}", failed.sink());
  EXPECT_EQ(failed.at(0).value(), ordered_json(false));
}

// Until the store's keys are cached (each start, and after a deletion) the main-thread commands leave the
// main thread: they still run one at a time in the order the page sent them.
TEST_F(CommandBodies, MainThreadCommandsKeepTheirOrderWhileTheKeysAreNotCached) {
  // Creates the database and keys before the pairs run.
  ok("initialize_app");
  // Both answers of a pair, in the order they arrived.
  const auto pair = [&](const std::string& first_name, const std::string& first_args, const std::string& second_name,
                        const std::string& second_args) {
    // Forgetting the keys before each pair sends both commands off the main thread, where their
    // order is at stake.
    forget_cached_keys();
    // The sinks capture the promises by reference, so the lambda blocks on both futures before
    // returning while they are still alive.
    std::promise<Result<ordered_json>> first, second;
    EXPECT_TRUE(dispatcher_->dispatch(first_name, first_args, [&](Result<ordered_json> r) { first.set_value(std::move(r)); }));
    EXPECT_TRUE(dispatcher_->dispatch(second_name, second_args, [&](Result<ordered_json> r) { second.set_value(std::move(r)); }));
    return std::pair(first.get_future().get(), second.get_future().get());
  };
  // If the two saves ran out of order, the load would answer "earlier" instead of "later <i>".
  for (int i = 0; i < 300; ++i) {
    const auto [earlier, later] = pair("save_profile_data", R"({"profileJson":"earlier"})", "save_profile_data",
                                       R"({"profileJson":"later )" + std::to_string(i) + R"("})");
    ASSERT_TRUE(earlier && later);
    ASSERT_EQ(ok("load_profile_data"), "later " + std::to_string(i)) << "pair " << i;
  }
  for (int i = 0; i < 100; ++i) {
    const std::string ask = R"({"category":"c)" + std::to_string(i) + R"(","defaultName":"C"})";
    // Two identical requests in a row must both succeed and name the same folder, so the second
    // has to see the one the first made.
    const auto [first, second] = pair("ensure_category_folder_cmd", ask, "ensure_category_folder_cmd", ask);
    ASSERT_TRUE(first) << "pair " << i << ": " << first.error().message;
    ASSERT_TRUE(second) << "pair " << i << ": " << second.error().message;
    ASSERT_EQ(*first, *second);
  }
}

// The default services on Linux report no verifier, and a verification request is answered false
// rather than with an error.
TEST(LinuxVerifier, ReportsNotAvailableAndVerifiesNobody) {
  AppState state;
  auto dispatcher = make_command_dispatcher(state);
  Answers answers;
  dispatcher->dispatch("check_biometric_availability", "{}", answers.sink());
  dispatcher->dispatch("authenticate_biometric", R"({"message":"m"})", answers.sink());
  ASSERT_TRUE(answers.wait_for(2));
  EXPECT_EQ(answers.at(0).value(), ordered_json(false));
  EXPECT_EQ(answers.at(1).value(), ordered_json(false));
}

}  // namespace
}  // namespace orvanel
