// The executable carries its own SQLCipher; the web view loads the system libsqlite3 into the same process,
// so none of ours may be visible to the dynamic linker, and none may be taken from there either.
#include <gtest/gtest.h>

#include "test_support/run_tool.h"

namespace orvanel {
namespace {

TEST(SqlcipherSymbols, ExecutableExportsAndImportsNoSqliteSymbol) {
  for (const char* program : {ORVANEL_EXECUTABLE, STORAGE_LINK_PROBE}) {
    SCOPED_TRACE(program);
    ToolRun dynamic = run_tool({"nm", "-D", program});
    ASSERT_EQ(dynamic.exit_code, 0);
    ASSERT_FALSE(dynamic.out.empty());
    EXPECT_EQ(dynamic.out.find("sqlite3_"), std::string::npos) << dynamic.out;
  }
  // The probe does carry the library, so the check above has something to find.
  ToolRun all = run_tool({"nm", STORAGE_LINK_PROBE});
  EXPECT_NE(all.out.find(" sqlite3_open_v2\n"), std::string::npos);
}

}  // namespace
}  // namespace orvanel
