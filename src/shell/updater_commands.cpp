/*
 * Turns an UpdaterService into the two page commands for the bridge. Each command moves its call
 * into a shared pointer and answers it from a detached thread, because both updater operations
 * block on the network. download_and_install also forwards the download's Started, Progress and
 * Finished events to the page channel named by `onEvent`, and on success calls `installed` instead
 * of answering.
 */
#include "shell/updater_commands.h"

#include <system_error>
#include <thread>

namespace orvanel {
namespace {

// Runs `task` on a detached thread; the call is answered with an error when no thread can be started.
void run_detached(const std::shared_ptr<PluginCall>& call, std::function<void()> task) {
  try {
    std::thread(std::move(task)).detach();
  } catch (const std::system_error& e) {
    call->reply(fail(std::string("cannot start the updater's thread: ") + e.what()));
  }
}

}  // namespace

std::vector<std::pair<std::string, PluginCommand>> updater_commands(std::shared_ptr<UpdaterService> service,
                                                                    std::function<void()> installed) {
  std::vector<std::pair<std::string, PluginCommand>> commands;
  commands.emplace_back("plugin:updater|check", [service](PluginCall call) {
    // Shared so that both the worker and run_detached's failure path can reply to the same call.
    auto shared = std::make_shared<PluginCall>(std::move(call));
    run_detached(shared, [service, shared] { shared->reply(service->check()); });
  });
  commands.emplace_back("plugin:updater|download_and_install", [service, installed](PluginCall call) {
    // Args that are not an object, or that lack onEvent, reach channel_id as a null value, so the
    // call is refused before any thread starts.
    const auto on_event = call.args.is_object() ? call.args.find("onEvent") : call.args.end();
    auto channel = channel_id(on_event != call.args.end() ? *on_event : nlohmann::json());
    if (!channel) {
      return call.reply(fail("invalid args `onEvent` for command `download_and_install`: ", channel.error()));
    }
    auto shared = std::make_shared<PluginCall>(std::move(call));
    run_detached(shared, [service, installed, shared, id = *channel] {
      // Events are dropped when the call has no page; the handlers below capture this lambda by
      // reference, which holds because download_and_install returns before the task does.
      const auto send = [&](nlohmann::json event) {
        if (shared->page) shared->page->deliver({id}, std::move(event));
      };
      const DownloadEvents events{
          .started = [&](std::optional<std::uint64_t> length) { send(started_event(length)); },
          .progress = [&](std::uint64_t length) { send(progress_event(length)); },
          .finished = [&] { send(finished_event()); },
      };
      auto replaced = service->download_and_install(shared->args, events);
      // Success is never answered: `installed` takes over from here.
      if (!replaced) return shared->reply(std::unexpected(replaced.error()));
      installed();
    });
  });
  return commands;
}

}  // namespace orvanel
