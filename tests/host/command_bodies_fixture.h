/*
 * A fixture that wires a command dispatcher to a temporary data tree, an in-memory credential
 * store installed as the process store, a fake user verifier, and a shell opener that records each
 * target and fails with opener_error_ when it is set. call dispatches one command and blocks on a
 * promise until its answer comes, so a command that runs on a worker thread is awaited; ok and
 * error wrap call with an expectation on the outcome. The destructor drops the dispatcher before
 * it unsets the process store, so the store is still installed while the dispatcher is torn down.
 */
#pragma once
// The command bodies through the dispatcher, on a data tree of the test's own and an in-memory credential
// store: the fixture of each command file's test.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/commands.h"
#include "keychain/memory_store.h"
#include "test_support/fake_user_verifier.h"
#include "test_support/temp_dir.h"

namespace orvanel {

class CommandBodies : public ::testing::Test {
 protected:
  using ordered_json = nlohmann::ordered_json;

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
    dispatcher_.reset();
    keychain::use_process_store(nullptr);
  }

  // The answer of one call, waiting for it when the command runs on a worker.
  Result<ordered_json> call(std::string_view name, const std::string& args = "{}") {
    std::promise<Result<ordered_json>> answer;
    auto future = answer.get_future();
    int answers = 0;
    bool handled = dispatcher_->dispatch(name, args, [&](Result<ordered_json> result) {
      ++answers;
      answer.set_value(std::move(result));
    });
    if (!handled) return fail("Command " + std::string(name) + " not found");
    auto result = future.get();
    // The future is ready by now, so this counts the answers given up to the first one being read.
    EXPECT_EQ(answers, 1);
    return result;
  }
  ordered_json ok(std::string_view name, const std::string& args = "{}") {
    auto result = call(name, args);
    EXPECT_TRUE(result) << name << ": " << result.error().message;
    return result ? *result : ordered_json();
  }
  std::string error(std::string_view name, const std::string& args = "{}") {
    auto result = call(name, args);
    EXPECT_FALSE(result) << name << " answered " << result->dump();
    return result ? "" : result.error().message;
  }

  TempDir dir_;
  AppPaths paths_;
  std::shared_ptr<keychain::MemoryStore> store_ = std::make_shared<keychain::MemoryStore>();
  std::vector<std::string> opened_;
  std::optional<std::string> opener_error_;
  AppState state_;
  std::unique_ptr<CommandDispatcher> dispatcher_;
};

}  // namespace orvanel
