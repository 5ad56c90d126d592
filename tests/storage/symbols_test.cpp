// The executable carries its own SQLCipher; the web view loads the system libsqlite3 into the same process,
// so none of ours may be visible to the dynamic linker, and none may be taken from there either.
#include <gtest/gtest.h>

#include "test_support/run_tool.h"

namespace orvanel {
namespace {

TEST(SqlcipherSymbols, ExecutableExportsAndImportsNoSqliteSymbol) {
  ToolRun symbols = run_tool({"nm", "-D", ORVANEL_EXECUTABLE});
  ASSERT_EQ(symbols.exit_code, 0);
  ASSERT_FALSE(symbols.out.empty());
  EXPECT_EQ(symbols.out.find("sqlite3_"), std::string::npos) << symbols.out;
}

}  // namespace
}  // namespace orvanel
