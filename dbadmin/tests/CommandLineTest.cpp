// The tool's command line run as its user runs it: a child process with an argument
// vector, its output, exit code and log read afterwards.
#include "dbadmin/tests/ServerEnv.h"
#include "dbadmin/tests/ToolRun.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using dbtool::runTool;
using dbtool::toolLog;

// Printed whenever the arguments contain no action, even if the options that are there are valid,
// as in "-db sales".
const std::string NO_EXEC = "No executable option specified! Check the argument(s) syntax below.\n";
// Ends before the version number, so the tests hold for any version.
const std::string BANNER = "Lettrove database utility version ";
const std::string USAGE = "Main options are:\n";
const std::string BACKUP_HELP = " -b  Backup the database.";
const std::string RESTORE_HELP = " -r  Restore database from a backup.";

// No server is started here, so a command that needs one cannot connect. Each test has its own
// data directory, which is also where its log is read from.
class DbAdminCommandLine : public ::testing::Test {
protected:
    testfs::TempDir temp_;
    std::filesystem::path data_ = temp_.path() / "tool";
};

// Runs that need no server: what is printed, in which order, and the exit code.
TEST_F(DbAdminCommandLine, ParsesAndHelpsAsTheTableSays)
{
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> inOrder; // texts expected in this order
        std::vector<std::string> absent;
        int exitCode;
    };
    // The first rows give no action and end with the usage text and code 0; "-C", "-Clean" and
    // "-I" are among them because case matters. Help rows print their topics in the order asked.
    // Rows with a wrong or missing argument end with 255, and the absent texts show that the
    // action never began.
    const Case cases[] = {
        {{}, {NO_EXEC, BANNER, USAGE}, {}, 0},
        {{"-db", "sales"}, {NO_EXEC, BANNER, USAGE}, {}, 0},
        {{"sales", "-C", "-Clean", "-I", "/x"}, {NO_EXEC, BANNER, USAGE}, {}, 0},
        {{"-h", "b", "-h", "r"}, {BANNER, BACKUP_HELP, RESTORE_HELP}, {USAGE, NO_EXEC}, 0},
        {{"/h", "r", "-help", "b"}, {BANNER, RESTORE_HELP, BACKUP_HELP}, {USAGE}, 0},
        {{"-h", "x"}, {BANNER, "Requested help for unknown option. Ignored \"x\"\n", USAGE}, {"Too many"}, 0},
        {{"-h", "x", "y"},
         {BANNER, "Ignored \"x\"", USAGE, "Too many sub-options provided for the help option. Ignored \"y\"\n"},
         {},
         0},
        {{"-auto", "maybe", "-i"}, {BANNER, "Missing or unrecognized argument for the auto option!\n"}, {"Requesting"}, 255},
        {{"-db", "a", "b", "-i"}, {"Incorrect argument \"b\" for the target database (-db) option\n"}, {}, 255},
        {{"-db", "-x", "-i"}, {"Missing or unrecognized argument for the target database (-db) option!\n"}, {}, 255},
        {{"-db", "a", "-b", "a", "b"}, {"Incorrect argument \"b\" for the backup (-b) option\n"}, {"Backup database"}, 255},
        {{"-db", "a", "-b", "-x"}, {"Incorrect sub-option \"-x\" for the backup (-b) option\n"}, {}, 255},
        {{"-b"}, {"Target database not specified.\n"}, {}, 255},
        {{"-r", "-all", "x", "y"}, {"Incorrect argument \"y\" for the restore (-r) option\n"}, {}, 255},
        {{"-r", "-db"}, {"Missing or unrecognized argument for the target database (-db) option!\n"}, {}, 255},
        {{"-i", "x", "y"}, {"Incorrect argument \"y\" for the info (-i) option\n"}, {"Requesting"}, 255},
    };
    for (const Case& c : cases) {
        // All rows run in one test, so the joined arguments tell which row a failure belongs to.
        std::string name;
        for (const auto& arg : c.args)
            name += arg + " ";
        const dbtool::ToolResult result = runTool(c.args, data_, temp_.path());
        EXPECT_EQ(result.exitCode, c.exitCode) << name << "\n" << result.out;
        // Each search starts where the last match ended. For "-h b -h r" the restore help is
        // looked for only behind the backup help, so the reverse order counts as missing.
        std::size_t at = 0;
        for (const std::string& text : c.inOrder) {
            const auto found = result.out.find(text, at);
            EXPECT_NE(found, std::string::npos) << name << ": missing or out of order: " << text << "\n" << result.out;
            // A missing text leaves the position alone, so the remaining texts are still looked
            // for from the last match.
            if (found != std::string::npos)
                at = found + text.size();
        }
        for (const std::string& text : c.absent)
            EXPECT_EQ(result.out.find(text), std::string::npos) << name << ": unexpected " << text;
        // The output is not going to a terminal, so it must hold plain text only.
        EXPECT_FALSE(dbtool::hasColourSequences(result.out)) << name << ": colours on a file";
    }
}

// Both runs use the same data directory and their lines are read from one log. Each passes four
// arguments, so the start line fits either of them; the two exit lines tell them apart.
TEST_F(DbAdminCommandLine, LogsStartAndTheLogicalExitCode)
{
    runTool({"-db", "a", "b", "-i"}, data_, temp_.path());
    runTool({"-auto", "no", "-h", "b"}, data_, temp_.path());
    const std::string log = toolLog(data_);
    EXPECT_NE(log.find("Starting with 4 arguments. Cmd:"), std::string::npos) << log;
    EXPECT_NE(log.find("ERR:Incorrect argument \"b\" for the target database (-db) option"), std::string::npos) << log;
    // The log shows the code as the program sees it. The system keeps only the low eight bits of
    // an exit status, which is why the same failure appears as 255 in the table above.
    EXPECT_NE(log.find("Shutdown, exiting with -1"), std::string::npos) << log;
    EXPECT_NE(log.find("Shutdown, exiting with 0"), std::string::npos) << log;
    // Without a terminal there is no keyboard to end a countdown with.
    EXPECT_NE(log.find("No keyboard on standard input"), std::string::npos) << log;
}

// Runs info, backup of one and of all databases, and restore of all with nothing listening, and
// expects each to give up with a reason.
TEST_F(DbAdminCommandLine, NoServerIsAnErrorNotAHang)
{
    // Only the first list names its type: the element type is deduced from it, and the other lists
    // are converted to that.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-auto", "no", "-i"}, {"-auto", "no", "-db", "sales", "-b"},
          {"-auto", "no", "-b", "-all"}, {"-auto", "no", "-r", "-all"}}) {
        // Code 1 marks a failure during the work, as opposed to 255 for arguments that were not
        // understood.
        const dbtool::ToolResult result = runTool(args, data_, temp_.path());
        // One failure, one line that says why.
        EXPECT_EQ(result.exitCode, 1) << args.back() << "\n" << result.out;
        EXPECT_NE(result.out.find("Error accessing database. "), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("Connection refused\n"), std::string::npos) << result.out;
    }
}

} // namespace
