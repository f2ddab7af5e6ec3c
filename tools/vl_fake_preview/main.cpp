// Stands in for the desktop program: appends its arguments (without the program name) as
// one JSON array line to the file named by $VL_FAKE_PREVIEW_OUT, and exits.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string jsonString(const char* text)
{
    std::string out = "\"";
    for (const char* p = text; *p; ++p) {
        auto c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

} // namespace

int main(int argc, char** argv)
{
    const char* outPath = std::getenv("VL_FAKE_PREVIEW_OUT");
    if (!outPath || !*outPath) {
        std::fprintf(stderr, "vl_fake_preview: VL_FAKE_PREVIEW_OUT is not set\n");
        return 2;
    }
    std::string line = "[";
    for (int i = 1; i < argc; ++i)
        line += (i > 1 ? "," : "") + jsonString(argv[i]);
    line += "]\n";
    int fd = ::open(outPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::perror("vl_fake_preview");
        return 1;
    }
    bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    return ok ? 0 : 1;
}
