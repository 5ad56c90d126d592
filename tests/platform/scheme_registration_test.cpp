/*
 * Tests registering the app as the current user's handler of a URL scheme. Registration writes a
 * desktop entry under the data home, icons into its hicolor theme, and a default in mimeapps.list
 * under the config home. Results are checked by reading files back, by running
 * desktop-file-validate and by parsing the Exec line as GLib does. Inode numbers show which files
 * a repeated registration wrote again. with_default_application is tested on its own for the text
 * merge of mimeapps.list.
 */
#include "platform/scheme_registration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <glib.h>

#include "common/atomic_file.h"
#include "test_support/run_tool.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

namespace orvanel::platform {
namespace {

// What the desktop makes of an Exec line: GLib reads the string value, splits it as a command line and then
// expands the field codes ("%%" to "%"), in that order.
std::vector<std::string> desktop_argv(const std::filesystem::path& desktop_file) {
  // Every GLib object taken here is freed on each path; a file that fails to load or parse yields
  // an empty argv.
  GKeyFile* file = g_key_file_new();
  std::vector<std::string> argv;
  if (g_key_file_load_from_file(file, desktop_file.c_str(), G_KEY_FILE_NONE, nullptr)) {
    gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
    gchar** parts = nullptr;
    if (exec != nullptr && g_shell_parse_argv(exec, nullptr, &parts, nullptr)) {
      for (gchar** p = parts; *p != nullptr; ++p) {
        std::string arg;
        for (const char* c = *p; *c != '\0'; ++c) {
          arg += *c;
          // Copies the first % of a %% pair and skips the second, so %% becomes % while a lone %u
          // stays as written.
          if (c[0] == '%' && c[1] == '%') ++c;
        }
        argv.push_back(arg);
      }
      g_strfreev(parts);
    }
    g_free(exec);
  }
  g_key_file_free(file);
  return argv;
}

class SchemeRegistrationTest : public ::testing::Test {
 protected:
  // HOME and both XDG homes point inside the temporary folder, so registration writes nothing
  // outside it.
  void SetUp() override {
    ScopedEnv::set("HOME", tmp.path().c_str());
    ScopedEnv::set("XDG_DATA_HOME", data.c_str());
    ScopedEnv::set("XDG_CONFIG_HOME", config.c_str());
  }
  ScopedEnv env;
  TempDir tmp;
  std::filesystem::path data = tmp.path() / "data";
  std::filesystem::path config = tmp.path() / "config";
  // Where the entry is expected: the applications folder under the data home, named by the file
  // name passed to registration.
  std::filesystem::path desktop_file = data / "applications" / "com.orvanel.app.desktop";
};

TEST_F(SchemeRegistrationTest, DesktopEntryIsValidAndNamesTheExecutableWhole) {
  // The second path carries a space, a percent sign, double quotes, a dollar sign, a backslash and
  // backticks. Each must survive quoting and field-code escaping, so the whole path comes back as
  // one argument.
  const std::string paths[] = {"/opt/orvanel/orvanel", R"(/opt/my apps/100% "real" $HOME\orvanel`x`)"};
  for (const auto& exe : paths) {
    ASSERT_TRUE(register_url_scheme("orvanel", "com.orvanel.app.desktop", "Orvanel", exe));
    auto validated = run_tool({"desktop-file-validate", desktop_file.string()});
    EXPECT_EQ(validated.exit_code, 0) << exe << "\n" << validated.out;
    // The executable comes back whole as one argument, followed by the %u field code for the URL.
    EXPECT_EQ(desktop_argv(desktop_file), (std::vector<std::string>{exe, "%u"}));
    auto text = read_file(desktop_file);
    ASSERT_TRUE(text);
    for (const char* line : {"[Desktop Entry]\n", "\nType=Application\n", "\nName=Orvanel\n", "\nNoDisplay=true\n",
                             "\nMimeType=x-scheme-handler/orvanel;\n", "\nStartupNotify=true\n"}) {
      EXPECT_NE(text->find(line), std::string::npos) << line;
    }
  }
  struct stat st{};
  ASSERT_EQ(::stat(desktop_file.c_str(), &st), 0);
  // After both registrations, the entry is readable by all and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // A newline cannot appear in an Exec argument, so it is refused.
  EXPECT_FALSE(desktop_exec_argument("/opt/new\nline"));
}

TEST_F(SchemeRegistrationTest, IconsGoToTheUsersHicolorThemeAndTheEntryNamesThem) {
  const unsigned char small[] = {1, 2, 3}, large[] = {4, 5};
  // Each size pairs an icon name with its byte content and becomes its own apps folder under the
  // hicolor theme.
  const AppIcons icons{"com.orvanel.app", {{"32x32", small}, {"256x256", large}}};
  ASSERT_TRUE(register_url_scheme("orvanel", "com.orvanel.app.desktop", "Orvanel", "/opt/orvanel", icons));
  EXPECT_EQ(read_file(data / "icons/hicolor/32x32/apps/com.orvanel.app.png").value_or(""), "\x01\x02\x03");
  EXPECT_EQ(read_file(data / "icons/hicolor/256x256/apps/com.orvanel.app.png").value_or(""), "\x04\x05");
  // The entry names the icon by its name, not by a file path.
  EXPECT_NE(read_file(desktop_file).value_or("").find("\nIcon=com.orvanel.app\n"), std::string::npos);
  EXPECT_EQ(run_tool({"desktop-file-validate", desktop_file.string()}).exit_code, 0);
}

// A start on a full disk writes nothing when the registration is in place: only a file whose content changed
// is written again (a new file by its rename), and an icon that cannot be written stops nothing.
TEST_F(SchemeRegistrationTest, OnlyWhatChangedIsWrittenAndIconsStopNothing) {
  const unsigned char png[] = {1, 2, 3};
  const AppIcons icons{"com.orvanel.app", {{"32x32", png}}};
  const std::filesystem::path files[] = {desktop_file, config / "mimeapps.list",
                                         data / "icons/hicolor/32x32/apps/com.orvanel.app.png"};
  // Inode numbers of the three files; an atomic rewrite replaces a file and so changes its number.
  const auto inodes = [&] {
    std::vector<ino_t> numbers;
    for (const auto& file : files) {
      struct stat st {};
      EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
      numbers.push_back(st.st_ino);
    }
    return numbers;
  };
  ASSERT_TRUE(register_url_scheme("orvanel", "com.orvanel.app.desktop", "Orvanel", "/opt/orvanel", icons));
  const auto first = inodes();
  ASSERT_TRUE(register_url_scheme("orvanel", "com.orvanel.app.desktop", "Orvanel", "/opt/orvanel", icons));
  // Registering again with the same input keeps every inode, so nothing was rewritten.
  EXPECT_EQ(inodes(), first);

  ASSERT_TRUE(register_url_scheme("orvanel", "com.orvanel.app.desktop", "Orvanel", "/opt/moved/orvanel", icons));
  const auto moved = inodes();
  // Moving the executable rewrites only the desktop entry; mimeapps.list and the icon keep their
  // inodes.
  EXPECT_NE(moved[0], first[0]);
  EXPECT_EQ(std::vector(moved.begin() + 1, moved.end()), std::vector(first.begin() + 1, first.end()));
  EXPECT_EQ(desktop_argv(desktop_file), (std::vector<std::string>{"/opt/moved/orvanel", "%u"}));

  // A file where an icon's folder should be.
  const AppIcons blocked{"com.orvanel.app", {{"48x48", png}}};
  // A plain file where the 48x48 folder should be means that icon cannot be written.
  ASSERT_TRUE(write_file_atomic(data / "icons/hicolor/48x48", std::string_view("not a folder")));
  auto registered = register_url_scheme("orvanel", "com.orvanel.app.desktop", "Orvanel", "/opt/orvanel", blocked);
  // Registration still succeeds, and the entry is updated back to /opt/orvanel.
  EXPECT_TRUE(registered) << registered.error().message;
  EXPECT_EQ(desktop_argv(desktop_file), (std::vector<std::string>{"/opt/orvanel", "%u"}));
}

TEST_F(SchemeRegistrationTest, MimeappsKeepsOtherLinesAndHoldsOneDefault) {
  std::filesystem::create_directories(config);
  // Other sections, blank lines and unrelated defaults must survive; only the scheme's existing
  // default is replaced.
  ASSERT_TRUE(write_file_atomic(config / "mimeapps.list",
                                std::string_view("[Added Associations]\ntext/plain=editor.desktop;\n\n"
                                                 "[Default Applications]\nx-scheme-handler/orvanel=old.desktop\n"
                                                 "text/html=browser.desktop\n")));
  ASSERT_TRUE(register_url_scheme("orvanel", "com.orvanel.app.desktop", "Orvanel", "/opt/orvanel"));
  // Run twice, so a repeated run must not add a second line.
  ASSERT_TRUE(register_url_scheme("orvanel", "com.orvanel.app.desktop", "Orvanel", "/opt/orvanel"));
  auto text = read_file(config / "mimeapps.list");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "[Added Associations]\ntext/plain=editor.desktop;\n\n"
            "[Default Applications]\nx-scheme-handler/orvanel=com.orvanel.app.desktop\ntext/html=browser.desktop\n");
}

TEST(MimeappsMerge, AddsTheGroupOrTheEntryWhereMissing) {
  struct Case {
    std::string_view existing, expected;
  } cases[] = {
      {"", "[Default Applications]\nx=a.desktop\n"},
      {"[Added Associations]\ny=b.desktop;\n", "[Added Associations]\ny=b.desktop;\n\n[Default Applications]\nx=a.desktop\n"},
      {"[Default Applications]\ny=b.desktop\n\n[Other]\nx=c\n",
       "[Default Applications]\ny=b.desktop\nx=a.desktop\n\n[Other]\nx=c\n"},
      {"# mine\n[Default Applications]\n x = old.desktop\nx=dup.desktop", "# mine\n[Default Applications]\nx=a.desktop\n"},
      {"[Default Applications]\ny=b.desktop", "[Default Applications]\ny=b.desktop\nx=a.desktop\n"},
  };
  // Empty text gets the group. A missing group is added after a blank line, and a missing key
  // joins the end of its group before the next section. An old key written with spaces and a
  // duplicate of it are both replaced by one line, with comments kept. Text without a final
  // newline gets one before the new line.
  for (const auto& c : cases) {
    EXPECT_EQ(with_default_application(c.existing, "x", "a.desktop"), c.expected) << c.existing;
  }
}

TEST_F(SchemeRegistrationTest, UnwritableDataFolderFails) {
  // A file where the data folder should be stops even root.
  ASSERT_TRUE(write_file_atomic(data, std::string_view("not a folder")));
  auto result = register_url_scheme("orvanel", "com.orvanel.app.desktop", "Orvanel", "/opt/orvanel");
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message.starts_with("failed to register the orvanel URL scheme: ")) << result.error().message;
}

}  // namespace
}  // namespace orvanel::platform
