// Opens arbitrary bytes as a zip archive, reads every entry into memory, then extracts
// every entry into a fresh folder. Nothing may appear outside that folder: every path
// handed back and every file left behind in the scratch folder lies below it, and no
// symbolic link is made. Rejected archives (Compress::ZipExc) are expected.
#include "shared/foundation/Unzip.h"
#include "shared/foundation/ZipExc.h"

#include <boost/filesystem.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fs = boost::filesystem;

namespace {

fs::path g_root;    // scratch folder of this process
fs::path g_archive; // g_root/archive.zip
fs::path g_target;  // g_root/out

// True when `path`, made absolute and normal, is g_target or lies below it.
bool belowTarget(const fs::path& path)
{
    const std::string p = fs::absolute(path).lexically_normal().string();
    const std::string t = g_target.string();
    return p.compare(0, t.size(), t) == 0 && (p.size() == t.size() || p[t.size()] == '/');
}

void checkScratchFolder()
{
    for (fs::recursive_directory_iterator it(g_root), end; it != end; ++it) {
        const fs::path& p = it->path();
        if (fs::is_symlink(fs::symlink_status(p)))
            std::abort();
        if (p != g_archive && !belowTarget(p))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp ? tmp : "/tmp") + "/vl-fuzz-unzip-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        std::abort();
    g_root = fs::path(pattern).lexically_normal();
    g_archive = g_root / "archive.zip";
    g_target = g_root / "out";
    std::atexit([] {
        boost::system::error_code ec;
        fs::remove_all(g_root, ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::FILE* out = std::fopen(g_archive.c_str(), "wb");
    if (!out)
        std::abort();
    if (size > 0 && std::fwrite(data, 1, size, out) != size)
        std::abort();
    std::fclose(out);
    fs::remove_all(g_target);
    fs::create_directories(g_target);

    try {
        Compress::Unzip zip(g_archive);
        zip.totalFiles();
        zip.extractAll([](const fs::path& rel, const MemBuffer<0>&, std::int64_t) {
            if (rel.is_absolute() || !belowTarget(g_target / rel))
                std::abort();
        });
    } catch (const Compress::ZipExc&) {
    }

    try {
        Compress::Unzip zip(g_archive);
        zip.extractAllTo(g_target, [](const fs::path& rel, const fs::path& written, std::int64_t) {
            if (rel.is_absolute() || !belowTarget(written))
                std::abort();
        });
    } catch (const Compress::ZipExc&) {
    }
    checkScratchFolder();
    return 0;
}
