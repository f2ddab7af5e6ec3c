/*
 * Builds the help texts from string literals. generalUsage is one fixed text, while optionHelp
 * picks a text by option id and puts the sub-option names in from shared constants. App::dbInfo
 * compares its argument with one of them, ALL_OPT, so for that option the help and the check
 * follow the same name.
 */
#include "dbadmin/HelpTexts.h"

#include "dbadmin/Args.h"

#include <string>

namespace dbadmin {

// The main option names are written out here, so a renamed option has to be changed in this text
// by hand. Adjacent literals are joined without a separator, which is why each output line carries
// its own line end.
std::string generalUsage()
{
    return "Used for maintenance and other database operations. See database tool documentation in the ostrel "
           "Lettrove online help site for detailed description. To view main option specific information use the "
           "help command below.\n"
           "Main options are:\n"
           " -h -help -?         Display information for a specific main option.\n"
           "                       For example: \"-h b\" will display backup options.\n"
           " -auto               Automatically answer all questions.\n"
           "                       Can be used for unmanned executions.\n"
           " -db                 Target database name.\n"
           " -b -backup          Backup database.\n"
           " -r -restore         Restore database from a backup.\n"
           " -c -clean           Clean unused data from the database.\n"
           " -cp -copy_packs     Copy mailings from another database.\n"
           " -i -info            Status and configuration information.\n"
           "\n";
}

// Each text already ends with a line end, so one written after it leaves a blank line.
std::string optionHelp(int optionId)
{
    // These are string objects because two literals cannot be joined with +; one side has to be a
    // std::string.
    const std::string all = ALL_OPT;
    const std::string allTypes = ALL_TYPES_OPT;
    const std::string srcDb = SRC_DB_OPT;
    const std::string startDate = START_DATE_OPT;
    const std::string endDate = END_DATE_OPT;
    switch (optionId) {
    case HELP:
        return " -h  Display information for a specific main option. To display information for several options at "
               "once use this option several times.\nExample: >...exe -h b -h r\n";
    case AUTO:
        return " -auto  Automatically answer \"yes\" or \"no\" to all questions.\nExample: >...exe -auto yes ...\n";
    // Shows both forms that splitConnStr accepts. "sales" and "45678\sales" lead to the same
    // server, since 45678 is the default port.
    case TARGET_DB:
        return " -db  Specify target database [port] name.\nExample: >...exe -db sales ...\nExample: >...exe -db "
               "45678\\sales ...\n";
    case BACKUP:
        // The constants hold bare names, so the literal before each one ends in "-". The path in
        // the first example names an archive file, the one after -all a folder.
        return " -b  Backup the database. Possible sub-options are:\n    -" + all +
               "              Backup all databases.\n    \"<backup path>\"     Absolute path in which to store the "
               "backup.\nExample: >...exe -db sales -b \"C:\\Backups\\sales.vlbak\"\nExample: >...exe -b -" +
               all + " \"C:\\Backups\\\"\n";
    case RESTORE:
        // Mirrors the backup text but is separate from it, so a change to the path rules has to be
        // made in both.
        return " -r  Restore database from a backup. Possible sub-options are:\n    -" + all +
               "              Restore all databases.\n    \"<backup path>\"     Absolute path where the backup is "
               "stored.\nExample: >...exe -db sales -r \"C:\\Backups\\sales.vlbak\"\nExample: >...exe -r -" +
               all + " \"C:\\Backups\\\"\n";
    case CLEAN:
        return " -c  Clean unused data from the database. Optionally erase mailings\nolder than given number of days "
               "or specific date. Pass\n    -" +
               all + "\tto clean all databases.\n    +N   \tto erase mailings older than N days.\n    dd/mm/yyyy\tto "
                     "erase mailings received before given date.\n    -" +
               allTypes +
               "\tto erase all types of mailings. By default only submitted mailings are erased.\nExamples:\n>...exe "
               "-db sales -c +90 -" +
               allTypes + "\n>...exe -c -" + all + " 22/12/2020\n";
    case COPY_PACKS:
        // The example source has the "endpoint\name" form, because getSrvPrxy throws on a text
        // without a backslash. The doubled backslash in the literal prints as one.
        return " -cp  Copy mailings from another database. Possible sub-options are:\n    -" + srcDb +
               " <db>  Specify the source database to copy the packs from.\n    -" + startDate +
               " <dd/mm/yyyy>  The minimum mailings creation date. Optional.\n    -" + endDate +
               " <dd/mm/yyyy>  The upper boundary for the mailing creation date. Optional.\nExample: >...exe -db "
               "sales -cp -" +
               srcDb + " \"localhost\\sales_old\" -" + startDate + " 20/1/2021 -" + endDate + " 21/2/2021\n";
    case INFO:
        return " -i  Information about the database service,\n    if target database is specified incudes database "
               "size details. Pass:\n    -" +
               all + "\tto get size information for all databases\nExamples:\n>...exe -db sales -i\n>...exe -i -" +
               all + "\n";
    // An unknown id gives an empty string, not an error, so the caller can test for it.
    default:
        return {};
    }
}

} // namespace dbadmin
