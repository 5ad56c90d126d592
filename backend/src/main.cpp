// orvanel-backend: accounts, encrypted sections, shares and activity for the Orvanel desktop program.
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include "crypto.h"
#include "service.h"
#include "settings.h"
#include "stop_signals.h"
#include "store.h"

using namespace orvanel::backend;

namespace {

// Each open connection is a file descriptor; idle ones cost nothing else, so take all the system allows.
void raise_open_file_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

// The allocator's default of eight arenas per core keeps freed request buffers in many of them; a few arenas
// shared by the worker threads give memory back after a burst. Four made the threads queue for the arenas'
// locks (a listing at half its rate); sixteen spend less time in the allocator than eight and, with the fixed
// thresholds below, keep about as little after a burst.
constexpr int kMallocArenas = 16;
// By default a freed block above the mmap threshold raises the threshold to its size: after one large body,
// every later one was carved from the arenas and their freed pages stayed resident. A fixed threshold keeps
// large bodies in mappings of their own, unmapped when freed, and a fixed trim threshold gives a heap's free top
// back soon.
constexpr int kMmapThreshold = 128 * 1024;
constexpr int kTrimThreshold = 256 * 1024;

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(settings_usage().c_str(), stdout);
      return 0;
    }
  }
  auto settings = parse_settings(argc, argv);
  if (!settings) {
    std::fprintf(stderr, "orvanel-backend: %s\n", settings.error().message.c_str());
    return 2;
  }
  // Before any thread starts (see stop_signals.h).
  sigset_t stop_signals = block_stop_signals();
  raise_open_file_limit();
  mallopt(M_ARENA_MAX, kMallocArenas);
  mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
  try {
    init_crypto();
    std::unique_ptr<Database> db;
    if (!settings->postgres.empty()) {
      db = open_postgres(settings->postgres, settings->db_pool, settings->database_wait);
    } else if (!settings->sqlite_path.empty()) {
      db = open_sqlite(settings->sqlite_path, settings->db_pool, settings->database_wait);
    } else {
      std::fprintf(stderr, "orvanel-backend: give --sqlite FILE or --postgres CONNECTION\n");
      return 2;
    }
    migrate(*db);
    Store store(*db, orvanel::system_now);
    store.check_writable();  // a read-only database is a failed start, not a service that answers 503
    Service service(*settings, store);
    auto port = service.bind();
    if (!port) {
      std::fprintf(stderr, "orvanel-backend: %s\n", port.error().message.c_str());
      return 1;
    }
    std::thread stopper([&] {
      int signal = 0;
      sigwait(&stop_signals, &signal);
      service.stop();
    });
    stopper.detach();  // the process ends after run() returns, with or without a signal
    std::fprintf(stderr, "orvanel-backend: serving %s on port %d (%s)\n", settings->listen.c_str(), *port,
                 db->engine().c_str());
    service.run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orvanel-backend: %s\n", e.what());
    return 1;
  }
  return 0;
}
