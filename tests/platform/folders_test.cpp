/*
 * Checks the platform folder lookups against HOME and the XDG variables, and the text shown for
 * paths whose bytes are not valid UTF-8. Each result is compared as a plain string, with a failure
 * turned into a message that starts with "error: ". That way one table row can hold either
 * outcome.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/folders.h"
#include "test_support/scoped_env.h"

namespace orvanel::platform {
namespace {

// Folds success and failure into one string, so the expected values in a table can be either.
std::string text_or_error(const Result<std::filesystem::path>& dir) {
  return dir ? dir->string() : "error: " + dir.error().message;
}

TEST(Folders, XdgVariableCountsOnlyWhenAbsolute) {
  struct Case {
    const char* home;
    const char* xdg;
    const char* data;
    const char* config;
    const char* cache;
  };
  // Each row gives HOME and one value used for all three XDG variables; a null pointer means the
  // variable is unset. An empty or relative XDG value falls back to HOME, and an empty HOME counts
  // as missing.
  const Case cases[] = {
      {"/h", nullptr, "/h/.local/share", "/h/.config", "/h/.cache"},
      {"/h", "/x", "/x", "/x", "/x"},
      {"/h", "relative/dir", "/h/.local/share", "/h/.config", "/h/.cache"},
      {"/h", "", "/h/.local/share", "/h/.config", "/h/.cache"},
      {nullptr, "/x", "/x", "/x", "/x"},
      {nullptr, nullptr, "error: failed to resolve app data dir", "error: failed to resolve config dir",
       "error: failed to resolve cache dir"},
      {"", nullptr, "error: failed to resolve app data dir", "error: failed to resolve config dir",
       "error: failed to resolve cache dir"},
      // A relative home would put the data wherever the program happens to start.
      {"home", nullptr, "error: failed to resolve app data dir", "error: failed to resolve config dir",
       "error: failed to resolve cache dir"},
  };
  for (const auto& c : cases) {
    // A fresh ScopedEnv for each row, so no variable set for one row leaks into the next.
    ScopedEnv env;
    ScopedEnv::set("HOME", c.home);
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) ScopedEnv::set(name, c.xdg);
    SCOPED_TRACE(std::string("HOME=") + (c.home ? c.home : "(unset)") + " XDG=" + (c.xdg ? c.xdg : "(unset)"));
    EXPECT_EQ(text_or_error(roaming_data_dir()), c.data);
    EXPECT_EQ(text_or_error(config_dir()), c.config);
    EXPECT_EQ(text_or_error(cache_dir()), c.cache);
  }
}

TEST(Folders, AppIdentifierDirIsBesideTheDataTree) {
  ScopedEnv env;
  ScopedEnv::set("HOME", "/h");
  // The identifier folder sits directly in .local/share, beside the Orvanel data tree rather than
  // inside it. Without HOME it fails with the data dir's message.
  EXPECT_EQ(text_or_error(app_identifier_dir()), "/h/.local/share/com.orvanel.app");
  ScopedEnv::set("HOME", nullptr);
  EXPECT_EQ(text_or_error(app_identifier_dir()), "error: failed to resolve app data dir");
}

TEST(Folders, DisplayTextReplacesEachMaximalInvalidSubpart) {
  // The replacement sequence; each row shows how many of them stand in for a bad run of bytes.
  const std::string r = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {"/home/ann", "/home/ann"},
      {"/caf\xC3\xA9/\xE2\x82\xAC/\xF0\x9F\x98\x80", "/caf\xC3\xA9/\xE2\x82\xAC/\xF0\x9F\x98\x80"},
      {"/caf\xFF", "/caf" + r},
      {"/\x80\x80", "/" + r + r},                        // lone continuation bytes, one each
      {"/\xE2\x82/x", "/" + r + "/x"},                   // a cut sequence is one replacement
      {"/\xF0\x9F\x98", "/" + r},                        // cut at the very end
      {"/\xC0\xAF", "/" + r + r},                        // overlong
      {"/\xED\xA0\x80", "/" + r + r + r},                // a surrogate
      {"/\xF4\x90\x80\x80", "/" + r + r + r + r},        // above U+10FFFF
      {"/\xE0\x9F\x80", "/" + r + r + r},                // overlong three-byte form
      {"/\xC3\xA9\xC3", "/\xC3\xA9" + r},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(path_to_display_text(std::filesystem::path(bytes)), text) << bytes;
  }
}

}  // namespace
}  // namespace orvanel::platform
