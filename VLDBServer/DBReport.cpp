// The database list and the information report of the command server.
#include "VLDBServer/DBListener.h"

#include "VLDBServer/DBExc.h"
#include "VLDBServer/DBInstances.h"
#include "VLDBServer/Settings.h"

#include <cstdio>
#include <filesystem>
#include <sstream>

namespace Ipc::DB {

namespace fs = std::filesystem;

namespace {

// Width that alignTabs fills, counted from the start of the name. It is a whole number of
// 8-character tab stops, which the division there relies on.
constexpr std::size_t NAME_COLUMN = 32;

std::string fixed2(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

} // namespace

// Takes a folder directly under DBRoot for a database only when hasEngineFile finds the engine's
// file in it, so stray folders stay out of the list. Names come in the order of the directory
// iteration, unsorted. A root or folder that cannot be opened throws to the caller.
std::vector<std::string> Listener::listDatabases(bool skipConfig)
{
    const std::string& root = DBServer::Settings::inst().DBRoot;
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
        if (!entry.is_directory())
            continue;
        const std::string name = entry.path().filename().string();
        if (name == "db.backup" || name == "db.temp" || (skipConfig && name == CFG_DB_NAME))
            continue;
        if (hasEngineFile(entry.path().string()))
            names.push_back(name);
    }
    return names;
}

bool Listener::hasEngineFile(const std::string& folder)
{
    const std::string& engineFile = DBServer::Settings::inst().DBFileName;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.path().filename() == engineFile && entry.is_regular_file())
            return true;
    return false;
}

// Counts the tabs that bring the text after a name to column 32, with tab stops every 8
// characters. A name of 10 characters gets (31 - 10) / 8 + 1 = 3 tabs, passing columns 16 and 24.
// From 32 characters on a single tab still separates name and text.
std::string Listener::alignTabs(const std::string& name)
{
    const std::size_t count = name.size() < NAME_COLUMN ? (NAME_COLUMN - 1 - name.size()) / 8 + 1 : 1;
    return std::string(count, '\t');
}

// Each limit belongs to the smaller unit: 1024 gives "1024 bytes ", 1536 gives "1.50 KB, total
// 1536 bytes", and exactly 1 MB gives "1024.00 KB". Above 1 TB the rounded part is "TOO BIG", but
// the exact count still follows.
std::string Listener::sizeText(std::uint64_t bytes)
{
    constexpr std::uint64_t KB = 1024, MB = KB * 1024, GB = MB * 1024, TB = GB * 1024;
    if (bytes <= KB)
        return std::to_string(bytes) + " bytes ";
    std::string head;
    if (bytes <= MB)
        head = fixed2(static_cast<double>(bytes) / KB) + " KB";
    else if (bytes <= GB)
        head = fixed2(static_cast<double>(bytes) / MB) + " MB";
    else if (bytes <= TB)
        head = fixed2(static_cast<double>(bytes) / GB) + " GB";
    else
        head = "TOO BIG";
    return head + ", total " + std::to_string(bytes) + " bytes";
}

// Walks the database folder to a fixed depth: the files directly in it, then the files of each
// folder inside "d", where one folder counts as one document. Whatever does not fit this layout
// gets a line of its own and adds nothing to the size.
void Listener::dbInfoText(const std::string& name, std::ostream& out)
{
    out << name << alignTabs(name);
    std::string folder;
    try {
        folder = DBServer::Settings::inst().dbFolder(DBServer::checkDBName(name));
    } catch (const ::DB::DBExc&) {
        // A name that cannot be a database folder names nothing on disk.
        out << "does not exist";
        return;
    }
    // With the error code, a folder that cannot be queried is reported as not existing instead of
    // throwing.
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        out << "does not exist";
        return;
    }
    out << DBInstances::inst().status(DBServer::checkDBName(name));
    std::uint64_t total = 0;
    std::uint64_t documents = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        // is_regular_file follows symbolic links, so the second test is what keeps a linked file's
        // size out of the total.
        if (entry.is_regular_file() && !entry.is_symlink()) {
            total += entry.file_size();
        } else if (entry.path().filename() == "d" && entry.is_directory() && !entry.is_symlink()) {
            for (const fs::directory_entry& document : fs::directory_iterator(entry.path())) {
                if (!document.is_directory() || document.is_symlink()) {
                    out << "\n\tignoring invalid item " << document.path().string();
                    continue;
                }
                ++documents;
                for (const fs::directory_entry& file : fs::directory_iterator(document.path())) {
                    if (file.is_regular_file() && !file.is_symlink())
                        total += file.file_size();
                    else
                        out << "\n\tignoring invalid item " << file.path().string();
                }
            }
        } else {
            out << "\n\tignoring invalid item in db folder " << entry.path().string();
        }
    }
    out << "\n\tcontains " << (documents == 1 ? std::string("1 document") : std::to_string(documents) + " documents");
    out << "\n\tsize " << sizeText(total);
}

// A given name yields the full information for that database alone, whatever details says. An
// empty name lists all databases, the configuration database included.
std::string Listener::reportText(const std::string& name, bool details)
{
    std::ostringstream out;
    out << "Vellomar database server\n" << DBServer::Settings::inst().describe() << "\n\n";
    const std::size_t opened = DBInstances::inst().openCount();
    out << opened << " opened " << (opened == 1 ? "database" : "databases") << '\n';
    if (!name.empty()) {
        dbInfoText(name, out);
        return out.str();
    }
    const std::vector<std::string> names = listDatabases(false);
    out << "total " << names.size() << (names.size() == 1 ? " database:" : " databases:");
    for (const std::string& each : names) {
        out << '\n';
        if (details)
            dbInfoText(each, out);
        else
            out << '\t' << each << alignTabs(each) << DBInstances::inst().status(each);
    }
    return out.str();
}

} // namespace Ipc::DB
