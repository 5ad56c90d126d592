#pragma once
// The first step of every start: one running instance per user. The first start keeps the lock and listens
// for hand-overs; a later start hands its working directory and arguments over and ends.
#include <chrono>
#include <functional>
#include <memory>

#include "common/result.h"
#include "platform/instance_channel.h"

namespace orvanel {

struct SingleInstance {
  platform::InstanceLock lock;
  std::unique_ptr<platform::InstanceServer> server;
};

// How long a later start keeps trying to reach a lock holder that has not bound its socket yet.
inline constexpr std::chrono::milliseconds kHandOverPatience{10000};

// Takes the lock ($XDG_DATA_HOME/com.orvanel.app/instance.lock). Held: binds the socket (see
// platform::instance_socket_path) and returns the instance, whose handler gets each later start. Held elsewhere: hands
// `self` over and returns null (the start ends with 0). Any error (runtime folder refused, no answer) ends
// the start with 101; a later start never runs as a second full instance.
Result<std::unique_ptr<SingleInstance>> claim_single_instance(const platform::HandOver& self,
                                                              platform::InstanceServer::Handler handler,
                                                              std::chrono::milliseconds patience = kHandOverPatience);

// This process's own working directory, arguments and activation token.
platform::HandOver this_start(int argc, char** argv);

// A handler that runs `on_main` on the default GLib main context (queued until the loop runs) and answers
// the later start after it has run.
platform::InstanceServer::Handler on_main_loop(std::function<void(const platform::HandOver&)> on_main);

}  // namespace orvanel
