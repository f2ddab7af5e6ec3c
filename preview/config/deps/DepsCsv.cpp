#include "preview/config/deps/DepsCsv.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include <sys/stat.h>

namespace {

// Splits one line (no line end) into its first two fields. Runs of plain characters are
// copied in one piece.
void parseLine(std::string_view line, std::string& name, std::string& description)
{
    name.clear();
    description.clear();
    std::string* field = &name;
    std::size_t at = 0;
    const std::size_t size = line.size();
    while (at < size) {
        // Outside quotes: up to the next comma or quote.
        std::size_t end = at;
        while (end < size && line[end] != ',' && line[end] != '"')
            ++end;
        field->append(line.data() + at, end - at);
        at = end;
        if (at >= size)
            return;
        if (line[at] == ',') {
            if (field == &description)
                return; // further fields are ignored
            field = &description;
            ++at;
            continue;
        }
        // A quoted part: up to the quote that ends it.
        ++at;
        for (;;) {
            const std::size_t quote = line.find('"', at);
            if (quote == std::string_view::npos) {
                field->append(line.data() + at, size - at);
                return;
            }
            field->append(line.data() + at, quote - at);
            at = quote + 1;
            if (at >= size)
                return;
            if (line[at] == '"') {
                field->push_back('"');
                ++at;
                continue;
            }
            if (line[at] != ',')
                ++at; // the character after the closing quote is dropped
            break;
        }
    }
}

} // namespace

std::vector<Cfg::Department> readDepartmentsCsv(std::string_view bytes, bool columnHeadings)
{
    std::vector<Cfg::Department> out;
    out.reserve(static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1);
    std::string name;
    std::string description;
    bool first = true;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        const bool lastLine = end == std::string_view::npos;
        if (lastLine)
            end = bytes.size();
        std::string_view line = bytes.substr(start, end - start);
        if (!lastLine && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        start = end + 1;
        if (first) {
            first = false;
            if (columnHeadings)
                continue;
        }
        if (line.empty())
            continue;
        parseLine(line, name, description);
        out.emplace_back(std::move(name), std::move(description));
    }
    return out;
}

std::vector<Cfg::Department> readDepartmentsCsvFile(const std::string& path, bool columnHeadings)
{
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file)
        return {};
    std::string bytes;
    struct stat info {};
    if (::fstat(::fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode))
        return {}; // a folder or a device holds no departments
    bytes.resize(static_cast<std::size_t>(info.st_size));
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file.get()));
    // A short read is the end or a read error: what was read counts. A file that grew
    // meanwhile is read on to its new end.
    char buffer[1 << 16];
    bool more = bytes.size() == static_cast<std::size_t>(info.st_size);
    while (more) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
        bytes.append(buffer, got);
        more = got == sizeof buffer;
    }
    return readDepartmentsCsv(bytes, columnHeadings);
}
