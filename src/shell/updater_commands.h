#pragma once
// The updater's page commands (plugin:updater|check and plugin:updater|download_and_install). Both wait on
// the network, so each call runs on a thread of its own.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shell/bridge.h"
#include "shell/updater.h"

namespace orvanel {

// check answers null or the offer. download_and_install sends Started, one Progress per piece and Finished on
// the page's channel `onEvent`; once the verified release has replaced the program file it calls `installed`
// (any thread) and never answers, since the program ends. A failure answers with its one line and leaves the
// program file as it was.
std::vector<std::pair<std::string, PluginCommand>> updater_commands(std::shared_ptr<UpdaterService> service,
                                                                    std::function<void()> installed);

}  // namespace orvanel
