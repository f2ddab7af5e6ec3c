/*
 * Drives a console that writes into a string stream and checks both the raw bytes and what a
 * terminal would show of them. A status is redrawn in place, so the first test looks at the last
 * screen line after a long text was replaced by a short one. The second test mixes a status with
 * messages and compares the complete output.
 */
#include "dbadmin/Console.h"
#include "dbadmin/tests/ToolRun.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// The status line as a terminal shows it: the last screen line of the output.
std::string shownStatus(const std::string& bytes)
{
    auto lines = dbtool::screenLines(bytes);
    return lines.back();
}

TEST(DbAdminConsole, AShorterStatusLeavesNothingOfTheLongerOneBehind)
{
    for (bool colours : {false, true}) {
        std::ostringstream out;
        dbadmin::Console console(out, colours);
        console.showStatus("Compressing binaries 45%", true);
        console.showStatus("Finished", true);
        // The shorter text is padded to the length of the one it replaces: 8 letters and 16 spaces
        // cover the earlier 24 characters. Below, 2 letters and 27 spaces cover 29.
        EXPECT_EQ(shownStatus(out.str()), "Finished                ") << colours;
        console.showStatus("Third and longest status text", true);
        console.showStatus("ok", true);
        EXPECT_EQ(shownStatus(out.str()), "ok                           ") << colours;
        EXPECT_EQ(dbtool::hasColourSequences(out.str()), colours);
    }
}

TEST(DbAdminConsole, AMessageClosesTheStatusLineAndErrorsAreCountedAndRed)
{
    std::ostringstream out;
    dbadmin::Console console(out, true);
    console.showStatus("Working", true);
    console.reportMsg("Error accessing database", "the reason", true, true);
    console.reportMsg("Backup end", "", true, false);
    // Two messages were reported, but only the one flagged as an error counts.
    EXPECT_EQ(console.errorCount(), 1);
    EXPECT_EQ(out.str(), std::string(dbadmin::Console::GREEN) + "Working" + dbadmin::Console::RESET + "\n" +
                             dbadmin::Console::RED + "Error accessing database" + dbadmin::Console::RESET + "\n" +
                             "Backup end\n");
}

} // namespace
