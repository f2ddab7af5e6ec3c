#include "preview/config/deps/DepsCsv.h"

#include <cstdio>
#include <memory>

namespace {

// Splits one line (no line end) into its first two fields.
void parseLine(std::string_view line, std::string& name, std::string& description)
{
    name.clear();
    description.clear();
    std::string* field = &name;
    int fieldIndex = 0;
    bool quoted = false;
    for (std::size_t at = 0; at < line.size(); ++at) {
        const char c = line[at];
        if (quoted) {
            if (c != '"') {
                if (field)
                    field->push_back(c);
                continue;
            }
            quoted = false;
            if (at + 1 >= line.size())
                break;
            const char next = line[++at];
            if (next == '"') {
                quoted = true;
                if (field)
                    field->push_back('"');
                continue;
            }
            if (next != ',')
                continue; // the character after the closing quote is dropped
        } else if (c == '"') {
            quoted = true;
            continue;
        } else if (c != ',') {
            if (field)
                field->push_back(c);
            continue;
        }
        // A comma ends the field.
        ++fieldIndex;
        field = fieldIndex == 1 ? &description : nullptr;
        if (fieldIndex > 1 && !quoted) {
            // Nothing further is kept: skip to the end.
            return;
        }
    }
}

} // namespace

std::vector<Cfg::Department> readDepartmentsCsv(std::string_view bytes, bool columnHeadings)
{
    std::vector<Cfg::Department> out;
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
        out.emplace_back(name, description);
    }
    return out;
}

std::vector<Cfg::Department> readDepartmentsCsvFile(const std::string& path, bool columnHeadings)
{
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file)
        return {};
    std::string bytes;
    char buffer[1 << 16];
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
        bytes.append(buffer, got);
        if (got < sizeof buffer)
            break; // the end, or a read error: what was read counts
    }
    return readDepartmentsCsv(bytes, columnHeadings);
}
