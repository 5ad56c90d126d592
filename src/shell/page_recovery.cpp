/*
 * Decides how the window recovers when its web process ends, and builds the fallback page shown
 * after repeated ends. CrashPolicy only compares each end with the one before it, and
 * crash_page_html embeds the start URL into a self-contained page whose button goes back to it.
 */
#include "shell/page_recovery.h"

#include <nlohmann/json.hpp>

namespace orvanel {

Recovery CrashPolicy::on_crash(std::chrono::steady_clock::time_point now) {
  // Each end is measured from the previous end only. For example, ends at 0 s, 20 s and 70 s give
  // reload, error_page, reload, because 70 − 20 = 50 is not under 30.
  const bool repeated = last_ && now - *last_ < kRepeatedCrashWindow;
  last_ = now;
  return repeated ? Recovery::error_page : Recovery::reload;
}

std::string crash_page_html(std::string_view start_url) {
  // The URL goes into a script as a JSON string; "</" cannot end the script element early.
  std::string target = nlohmann::json(std::string(start_url)).dump();
  // For example, a URL containing "a</b" is written as "a<\/b", which is still the same JSON
  // string. The search resumes at the replaced spot, which no longer matches, so the loop moves
  // forward.
  for (size_t at = target.find("</"); at != std::string::npos; at = target.find("</", at)) target.replace(at, 2, "<\\/");
  return R"(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>Orvanel</title>
<style>
  body { font-family: sans-serif; margin: 0; height: 100vh; display: flex; align-items: center;
         justify-content: center; background: #f6f7f9; color: #1f2933; }
  main { max-width: 28rem; text-align: center; }
  h1 { font-size: 1.4rem; font-weight: 600; }
  p { line-height: 1.5; }
  button { font: inherit; padding: 0.5rem 1.5rem; border: 0; border-radius: 6px; background: #1f4f8f;
           color: white; cursor: pointer; }
</style></head>
<body><main>
  <h1>The page stopped working</h1>
  <p>It ended unexpectedly twice in a short time. What you had saved is kept.</p>
  <button type="button" id="reload">Reload</button>
</main>
<script>document.getElementById("reload").addEventListener("click", () => location.replace()" +
         target + R"());</script>
</body></html>
)";
}

}  // namespace orvanel
