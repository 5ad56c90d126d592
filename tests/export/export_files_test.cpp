// The two exports from the stored profile to the files in the data tree.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "export/csv.h"
#include "export/pdf.h"
#include "export/pdf_reader.h"
#include "storage/profile.h"
#include "storage/store_fixture.h"

namespace orvanel {
namespace {

using namespace pdf_check;

// Fixture built on StoreTest, using its paths, env, init, exec and file_bytes for a store in a
// temporary data tree.
class ExportFiles : public StoreTest {
 protected:
  std::filesystem::path csv_path() const { return paths.exports_dir / "information_profile.csv"; }

  // A failed ASSERT_TRUE returns only from this helper, since gtest fatal assertions leave the
  // current function; the calling test goes on.
  void save(const std::string& profile) {
    auto saved = save_profile(paths, profile, env);
    ASSERT_TRUE(saved) << saved.error().message;
  }

  // What the exports folder holds: the export files only, never a temporary one left behind.
  std::vector<std::string> exports_folder() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(paths.exports_dir)) {
      names.push_back(entry.path().filename().string());
    }
    // directory_iterator gives no set order, so the names are sorted before comparison.
    std::sort(names.begin(), names.end());
    return names;
  }

  static unsigned mode_of(const std::filesystem::path& path) {
    struct stat st {};
    // 07777 keeps the permission, setuid, setgid and sticky bits. A failed stat gives 0, which
    // matches no expected mode.
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
  }
};

TEST_F(ExportFiles, CsvIsReplacedWholeByEachExport) {
  init();
  // Stored keys with dots are written as they are, and the rows come out in byte order of keys.
  save(R"({"personal.fullName":"Ada Lovelace","personal.address":"12 High St, London","_lastModified":1})");
  auto path = export_profile_csv(paths, env);
  ASSERT_TRUE(path) << path.error().message;
  EXPECT_EQ(*path, csv_path().string());
  EXPECT_EQ(file_bytes(csv_path()),
            "key,value\n_lastModified,1\npersonal.address,\"12 High St, London\"\npersonal.fullName,Ada Lovelace\n");
  // 0600: readable and writable by the owner only.
  EXPECT_EQ(mode_of(csv_path()), 0600u);

  // A shorter second export leaves no tail of the first.
  save(R"({"a":"b"})");
  ASSERT_TRUE(export_profile_csv(paths, env));
  // The whole file is compared, so any leftover bytes of the longer first export would fail here.
  // The folder listing then shows that no temporary file remains.
  EXPECT_EQ(file_bytes(csv_path()), "key,value\na,b\n");
  EXPECT_EQ(exports_folder(), std::vector<std::string>{"information_profile.csv"});
}

TEST_F(ExportFiles, PdfIsReplacedWholeByEachExport) {
  init();
  nlohmann::json big;
  // 300 fields make the pretty-printed body run past two pages, so the later one-field export must
  // shrink the file to a single page.
  for (int i = 0; i < 300; ++i) big["field" + std::to_string(i)] = "value " + std::to_string(i);
  save(big.dump());
  auto path = build_profile_pdf(paths, env);
  ASSERT_TRUE(path) << path.error().message;
  EXPECT_EQ(*path, paths.pdf_path.string());
  EXPECT_GT(PdfReader(paths.pdf_path).pages(), 2);
  EXPECT_EQ(mode_of(paths.pdf_path), 0600u);

  save(R"({"only":"this"})");
  ASSERT_TRUE(build_profile_pdf(paths, env));
  PdfReader second(paths.pdf_path);
  EXPECT_EQ(second.pages(), 1);
  // normalise_spaces collapses the JSON indentation and line breaks to single spaces after the
  // heading text.
  EXPECT_EQ(normalise_spaces(second.text()), kHeading + " { \"only\": \"this\" }");
  EXPECT_EQ(exports_folder(), std::vector<std::string>{paths.pdf_path.filename().string()});
}

TEST_F(ExportFiles, NoProfileRowExportsAnEmptyObject) {
  init();
  // Deleting the row with id 1 leaves a readable store with no profile, and both exports then
  // write an empty object.
  exec("DELETE FROM profile WHERE id=1");
  ASSERT_TRUE(export_profile_csv(paths, env));
  EXPECT_EQ(file_bytes(csv_path()), "key,value\n");
  ASSERT_TRUE(build_profile_pdf(paths, env));
  EXPECT_EQ(normalise_spaces(PdfReader(paths.pdf_path).text()), kHeading + " {}");
}

TEST_F(ExportFiles, UnreadableProfileKeepsTheEarlierExports) {
  init();
  save(R"({"a":"b"})");
  ASSERT_TRUE(export_profile_csv(paths, env));
  ASSERT_TRUE(build_profile_pdf(paths, env));
  const std::string csv_before = file_bytes(csv_path());
  const std::string pdf_before = file_bytes(paths.pdf_path);

  // The wrong database key: the store cannot be read.
  env.db_key = [] {
    Key32 other;
    other.data()[0] = 0xff;
    return Result<Key32>(other);
  };
  auto csv = export_profile_csv(paths, env);
  ASSERT_FALSE(csv);
  EXPECT_FALSE(csv.error().message.empty());
  auto pdf = build_profile_pdf(paths, env);
  ASSERT_FALSE(pdf);
  EXPECT_EQ(pdf.error().message, csv.error().message);
  EXPECT_EQ(file_bytes(csv_path()), csv_before);
  EXPECT_EQ(file_bytes(paths.pdf_path), pdf_before);
}

TEST_F(ExportFiles, DamagedFaceWritesNoFile) {
  init();
  // Damaged copies stay alive for the whole process, as the compiled-in faces do.
  static std::vector<std::vector<uint8_t>> keep;
  // Four faces times three kinds of damage: each of the twelve runs must fail before any file,
  // temporary or final, appears in the exports folder.
  for (size_t position = 0; position < 4; ++position) {
    for (const char* damage : {"garbage", "truncated", "empty"}) {
      SCOPED_TRACE(std::to_string(position) + " " + damage);
      const ByteView good = embedded_font_family()[position];
      std::vector<uint8_t>& bad = keep.emplace_back(good.begin(), good.end());
      // Garbage overwrites the first 64 bytes, truncation keeps 40, and empty keeps none. Only the
      // face at this position is replaced in the family passed to build_profile_pdf.
      if (std::string_view(damage) == "garbage") std::fill(bad.begin(), bad.begin() + 64, 0xA5);
      if (std::string_view(damage) == "truncated") bad.resize(40);
      if (std::string_view(damage) == "empty") bad.clear();
      FontFamilyData fonts = embedded_font_family();
      fonts[position] = bad;
      auto pdf = build_profile_pdf(paths, env, fonts);
      ASSERT_FALSE(pdf);
      EXPECT_TRUE(pdf.error().message.starts_with("Failed to load embedded font: ")) << pdf.error().message;
      // The message must carry a reason after the fixed prefix.
      EXPECT_GT(pdf.error().message.size(), std::string_view("Failed to load embedded font: ").size());
      EXPECT_FALSE(std::filesystem::exists(paths.pdf_path));
      EXPECT_TRUE(exports_folder().empty());
    }
  }
}

TEST_F(ExportFiles, MissingExportsFolderIsTheOsError) {
  init();
  // Without the exports folder, both exports fail with the operating system's error text and its
  // number in parentheses.
  std::filesystem::remove_all(paths.exports_dir);
  auto csv = export_profile_csv(paths, env);
  ASSERT_FALSE(csv);
  EXPECT_EQ(csv.error().message, "No such file or directory (os error 2)");
  auto pdf = build_profile_pdf(paths, env);
  ASSERT_FALSE(pdf);
  EXPECT_EQ(pdf.error().message, "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace orvanel
