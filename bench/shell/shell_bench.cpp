// shell_bench: start-up to the first painted page, the program's window against a bare WebKitGTK window
// loading one static page (the platform's floor); the round trip of a trivial command from the page to the
// host and back; the page server's lookup. Run under `xvfb-run -a -s "-screen 0 1920x1080x24"`.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "context/application_context.h"
#include "shell/shell.h"

// Declared here so posix_spawn can hand each child the parent's environment, including the XDG
// variables that run_child sets just before spawning.
extern char** environ;

namespace {

using namespace orvanel;

// Absolute path of this executable, set first thing in main; run_child starts it again with
// "--child" and a mode.
std::string self_path;

// The first frame drawn after the page finished loading ends the child; its exit tells the parent.
void exit_on_first_paint(GtkWidget* window, WebKitWebView* view) {
  // The unary plus turns the captureless lambda into a plain function pointer that G_CALLBACK
  // accepts, and the window travels as user data. Once the load finishes, a tick callback goes on
  // the window, so the child ends at the window's next frame-clock tick. _exit skips destructors
  // and atexit handlers, which keeps teardown out of the measured time; its status 0 is what the
  // parent checks.
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer w) {
                     // The earlier load events (started, committed) pass without arming the tick.
                     if (event != WEBKIT_LOAD_FINISHED) return;
                     gtk_widget_add_tick_callback(
                         GTK_WIDGET(w),
                         [](GtkWidget*, GdkFrameClock*, gpointer) -> gboolean { _exit(0); },
                         nullptr, nullptr);
                   }),
                   window);
}

// The platform's floor: a window of the same default size around a bare view with a static page,
// with no application context and no dispatcher.
int child_bare(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1400, 900);
  WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  exit_on_first_paint(window, view);
  webkit_web_view_load_html(view, "<!doctype html><html><body><h1>Orvanel</h1><p>One static page.</p></body></html>",
                            "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  // Reached only if the main loop quits before the first paint; the non-zero status makes
  // run_child report a failure.
  return 1;
}

// Answers noop_cmd at once; report_cmd carries the page's measurement back and ends the child.
class BenchDispatcher final : public CommandDispatcher {
 public:
  // Returns true for the two known names and false for any other. noop_cmd answers null before
  // returning; report_cmd never replies, because the process ends.
  bool dispatch(std::string_view name, std::string_view args, ReplySink reply) override {
    if (name == "noop_cmd") {
      reply(nlohmann::json(nullptr));
      return true;
    }
    if (name == "report_cmd") {
      // args is the page's report, for example {"us_per_call":14.2}; the parent parses the number
      // after the first colon. The fflush is needed because _exit does not flush stdio buffers.
      std::printf("%s\n", std::string(args).c_str());
      std::fflush(stdout);
      _exit(0);
    }
    return false;
  }
};

int child_shell(int argc, char** argv, bool round_trip) {
  // Static, so the dispatcher whose address the shell holds outlives every use until the process
  // exits.
  static BenchDispatcher dispatcher;
  auto ctx = build_context();
  // The return codes 2, 3 and 4 tell the stages apart in the raw status that run_child prints on
  // failure.
  if (!ctx) return 2;
  ShellComponents components;
  components.dispatcher = &dispatcher;
  components.setup_hook = [round_trip](Shell& shell) -> Result<void> {
    auto* window = static_cast<GtkWidget*>(shell.main_window());
    // The main window's single child is taken to be the web view.
    auto* view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window)));
    if (!round_trip) {
      exit_on_first_paint(window, view);
      return {};
    }
    // For the round trip, the script makes 200 untimed calls, then times 2000. For example, 30 ms
    // over 2000 calls gives 30 * 1000 / 2000 = 15 microseconds per call, sent through report_cmd.
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer) {
                       if (event != WEBKIT_LOAD_FINISHED) return;
                       const char* script = R"((async () => {
                         const invoke = window.__ORVANEL__.core.invoke;
                         for (let i = 0; i < 200; i++) await invoke("noop_cmd");
                         const n = 2000, start = performance.now();
                         for (let i = 0; i < n; i++) await invoke("noop_cmd");
                         await invoke("report_cmd", { us_per_call: (performance.now() - start) * 1000 / n });
                       })();)";
                       // No result callback: the child ends inside report_cmd, not here.
                       webkit_web_view_evaluate_javascript(v, script, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
                     }),
                     nullptr);
    return {};
  };
  auto shell = Shell::build(std::move(*ctx), std::move(components), argc, argv);
  if (!shell) return 3;
  (void)(*shell)->run();
  // run is expected never to return, because one of the _exit paths ends the child first.
  return 4;
}

// One cache folder for the whole run: a user's font and shader caches are warm after the first start.
const std::filesystem::path& shared_cache() {
  // Created once for the whole run and removed by main after all benchmarks.
  static const std::filesystem::path dir = [] {
    char dir_template[] = "/tmp/orvanel-bench-cache.XXXXXX";
    return std::filesystem::path(mkdtemp(dir_template));
  }();
  return dir;
}

// One start of a child in a fresh set of XDG data folders; the wall time until it exits.
double run_child(const char* mode, std::string* output = nullptr) {
  // Fresh data, config and runtime folders for each start, so no start sees an earlier start's
  // state; only the cache is shared.
  char dir_template[] = "/tmp/orvanel-bench.XXXXXX";
  const std::filesystem::path dir = mkdtemp(dir_template);
  for (const char* name : {"data", "config", "runtime"}) std::filesystem::create_directories(dir / name);
  // These setenv calls change the parent's own environment too; each call overwrites the values
  // left by the previous start.
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", shared_cache().c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (dir / "runtime").c_str(), 1);
  // The child's stdout is the pipe's write end. Its copy of the read end is closed, so EOF arrives
  // once every writer is gone.
  int out[2];
  if (pipe(out) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char* argv[] = {self_path.data(), const_cast<char*>("--child"), const_cast<char*>(mode), nullptr};
  // The clock spans spawn to waitpid: exec, start-up, load, first paint and process exit.
  const auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawn(&pid, self_path.c_str(), &actions, nullptr, argv, environ) != 0) std::abort();
  // The parent must close its write end, otherwise read would never see EOF.
  close(out[1]);
  std::string text;
  char buf[256];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  std::filesystem::remove_all(dir);
  // A failed child is only reported; its time is still returned and counted.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "child %s failed: %d\n", mode, status);
  if (output) *output = text;
  return seconds;
}

void BM_StartupBareWebKitWindow(benchmark::State& state) {
  // Two untimed starts warm the shared cache and the system's page cache before any timed start,
  // and this also serves BM_StartupOrvanel.
  run_child("bare");  // warm-up: caches and the page cache of the libraries
  run_child("shell");
  // With manual time, each iteration counts the child's wall time, not the loop's.
  for (auto _ : state) state.SetIterationTime(run_child("bare"));
}
BENCHMARK(BM_StartupBareWebKitWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_StartupOrvanel(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(run_child("shell"));
}
BENCHMARK(BM_StartupOrvanel)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_TrivialCommandRoundTrip(benchmark::State& state) {
  double total = 0;
  int runs = 0;
  for (auto _ : state) {
    std::string report;
    run_child("roundtrip", &report);
    const size_t at = report.find(':');
    // A report without a colon counts as 0. Dividing by 1e6 turns microseconds into the seconds
    // that SetIterationTime takes.
    const double us = at == std::string::npos ? 0 : std::atof(report.c_str() + at + 1);
    state.SetIterationTime(us / 1e6);
    total += us;
    ++runs;
  }
  // The mean over the runs, three with Iterations(3).
  state.counters["us_per_call"] = total / runs;
}
BENCHMARK(BM_TrivialCommandRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3);

void BM_PageLookupLargestScript(benchmark::State& state) {
  auto ctx = build_context();
  const AssetEntry* largest = nullptr;
  // The entry with the largest value wins; on a tie, the first one found stays.
  for (const AssetEntry& e : ctx->assets.entries()) {
    if (!largest || e.value.size() > largest->value.size()) largest = &e;
  }
  const std::string key(largest->key);
  size_t bytes = 0;
  for (auto _ : state) {
    // The key is looked up with a query suffix attached.
    auto asset = ctx->assets.lookup(key + "?v=1");
    bytes += asset->body.size();
    benchmark::DoNotOptimize(asset);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.SetLabel(key);
}
BENCHMARK(BM_PageLookupLargestScript);

}  // namespace

int main(int argc, char** argv) {
  self_path = std::filesystem::canonical("/proc/self/exe").string();
  // Only exactly "--child <mode>" starts a child. "bare" gets the floor window, and every other
  // mode gets the real shell, with "roundtrip" adding the timing script.
  if (argc == 3 && std::strcmp(argv[1], "--child") == 0) {
    if (std::strcmp(argv[2], "bare") == 0) return child_bare(argc, argv);
    return child_shell(argc, argv, std::strcmp(argv[2], "roundtrip") == 0);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(shared_cache());
  return 0;
}
