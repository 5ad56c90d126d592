// The profile export commands: the file each answers, and what opening it does.
#include <gtest/gtest.h>

#include "command_bodies_fixture.h"

namespace orvanel {
namespace {

namespace fs = std::filesystem;

TEST_F(CommandBodies, ExportsAnswerTheirFileAndKeepItWhenOpeningFails) {
  ok("initialize_app");
  ordered_json csv = ok("export_profile_csv_cmd");
  EXPECT_TRUE(fs::exists(csv.get<std::string>()));
  EXPECT_TRUE(opened_.empty());
  EXPECT_EQ(ok("open_profile_csv_cmd"), csv);
  EXPECT_EQ(opened_, std::vector<std::string>{csv.get<std::string>()});

  opener_error_ = "No such file or directory (os error 2)";
  fs::remove(paths_.pdf_path);
  EXPECT_EQ(error("open_profile_pdf_cmd"), "No such file or directory (os error 2)");
  EXPECT_TRUE(fs::exists(paths_.pdf_path));
  EXPECT_EQ(ok("export_profile_pdf_cmd"), paths_.pdf_path.string());
}

}  // namespace
}  // namespace orvanel
