#include "service/jobs/UploadBackoff.h"
#include "service/jobs/TempSweep.h"
#include "service/jobs/UploadMark.h"
#include "service/jobs/UploadPack.h"
#include "tests/support/TempDir.h"

#include <boost/filesystem/operations.hpp>
#include <fstream>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace VLSvc {
namespace {

// The waits between listings of one database counted from a reset, then the growth by
// one second past the doubling and the wrap of the counter back to an immediate listing.
TEST(UploadBackoff, WaitsDoubleToTheCeilingThenGrowBySeconds)
{
    std::vector<std::uint32_t> waits;
    std::uint32_t delay = 0;
    for (int i = 0; i < 14; ++i) {
        const ListingBackoff next = nextListingBackoff(delay);
        waits.push_back(next.waitSecs);
        delay = next.delay;
    }
    EXPECT_EQ(waits, (std::vector<std::uint32_t>{0, 4, 10, 22, 46, 94, 190, 382, 766, 1534, 1800, 1801, 1802, 1803}));

    EXPECT_EQ(nextListingBackoff(UINT32_MAX).waitSecs, 0u) << "the wrapped counter lists at once";
    EXPECT_EQ(nextListingBackoff(UINT32_MAX).delay, 0u);
    EXPECT_EQ(nextListingBackoff(UINT32_MAX - 1).waitSecs, UINT32_MAX);
}

// The temporary container is named after the mailing id: only [A-Za-z0-9._-] pass, no
// leading dot, at most 64 characters; the same name goes into the PUT and the
// confirmation.
TEST(UploadTempName, TheMailingIdIsMappedToASafeFileNamePrefix)
{
    struct Case {
        std::string id;
        std::string prefix;
    };
    const std::vector<Case> cases = {
        {"0A1B2C3D4E5F6G7H8J9K", "0A1B2C3D4E5F6G7H8J9K"},
        {"a.b_c-d", "a.b_c-d"},
        {"../../etc/passwd", "_._.._etc_passwd"},
        {".hidden", "_hidden"},
        {"sp ace/sl\\ash:colon\n", "sp_ace_sl_ash_colon_"},
        {"\xc3\xa9t\xc3\xa9", "__t__"},
        {std::string(70, 'x'), std::string(64, 'x')},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UploadPack::tempFilePrefix(c.id), c.prefix) << c.id;
}

// The record of a mailing's server session reads back as written; anything else in the
// field (an older or damaged record) means no session, so that the mailing is uploaded
// as usual.
TEST(UploadMark, ReadsBackWhatItWritesAndNothingElse)
{
    using State = UploadMark::State;
    const UploadMark open{State::Open, true, "s7-00ab"};
    const UploadMark confirmed{State::Confirmed, false, "x:y"};
    EXPECT_EQ(open.text(), "o1:s7-00ab");
    EXPECT_EQ(confirmed.text(), "c0:x:y");
    EXPECT_EQ((UploadMark{State::Confirmed, true, ""}.text()), "") << "no session, nothing to keep";
    for (const UploadMark& mark : {open, confirmed}) {
        const UploadMark back = UploadMark::parse(mark.text());
        EXPECT_EQ(back.state, mark.state);
        EXPECT_EQ(back.site, mark.site);
        EXPECT_EQ(back.sessionId, mark.sessionId);
    }
    for (const char* text : {"", "c0:", "c2:s1", "x0:s1", "c0s1", "C0:s1", "o"})
        EXPECT_EQ(UploadMark::parse(text).state, State::None) << text;
}

// At the start only what uploads leave goes: containers and log archives, as plain files
// directly in the folder.
TEST(TempSweep, RemovesContainersAndLogArchivesOnly)
{
    testfs::TempDir dir;
    const boost::filesystem::path folder(dir.path().string());
    struct Case {
        const char* name;
        bool removed;
    };
    const std::vector<Case> cases = {{"M-1_17.vlm", true},  {"logs_3.zip", true},   {".vlm", false},
                                     {"notes.txt", false},  {"logs.zip", false},   {"my_3.zip", false},
                                     {"a.vlm.part", false}, {"logs_3.zip.x", false}};
    for (const Case& c : cases)
        std::ofstream(folder / c.name) << "x";
    boost::filesystem::create_directory(folder / "kept.vlm");
    boost::filesystem::create_symlink(folder / "notes.txt", folder / "link.vlm");

    EXPECT_EQ(removeStaleUploadFiles(folder), 2u);
    for (const Case& c : cases)
        EXPECT_EQ(boost::filesystem::exists(folder / c.name), !c.removed) << c.name;
    EXPECT_TRUE(boost::filesystem::is_directory(folder / "kept.vlm"));
    EXPECT_TRUE(boost::filesystem::is_symlink(folder / "link.vlm"));
    EXPECT_EQ(removeStaleUploadFiles(folder / "missing"), 0u);
}

} // namespace
} // namespace VLSvc
