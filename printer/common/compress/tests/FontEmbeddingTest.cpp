// Fonts the reader may lack go into the document once and are referred to afterwards.
// The test's own fontconfig set-up holds DejaVu Serif as installed and a copy of DejaVu
// Sans whose licence forbids embedding (fsType 2).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "platform/emf/LogFont.h"
#include "platform/emf/RecordTypes.h"
#include "platform/fonts/FontLocator.h"
#include "platform/fonts/Sfnt.h"
#include "printer/common/compress/FontList.h"
#include "printer/common/compress/tests/CompressFixture.h"
#include "tests/support/TempDir.h"

namespace {

using namespace compresstest;
using vlprn::CVLCompressSess;

// The set-up reads DejaVuSerif.ttf and DejaVuSans.ttf from this folder, so the machine running the
// tests needs both.
const std::string DEJAVU = "/usr/share/fonts/truetype/dejavu/";

// Lays out a private font folder with its own fontconfig file and points the process at it through
// environment variables. It has to exist before fontconfig is first used, because a configuration
// already loaded would not pick up the variable. The folder object is a member, so the paths stay
// good as long as the set-up does.
class FontSetUp {
public:
    FontSetUp()
    {
        const auto fontsDir = dir_.path() / "fonts";
        std::filesystem::create_directories(fontsDir);
        serif_ = readFile(DEJAVU + "DejaVuSerif.ttf");
        writeFile((fontsDir / "DejaVuSerif.ttf").string(), serif_);
        std::string sans = readFile(DEJAVU + "DejaVuSans.ttf");
        restrictEmbedding(sans);
        writeFile((fontsDir / "DejaVuSans-restricted.ttf").string(), sans);
        const auto conf = dir_.path() / "fonts.conf";
        writeFile(conf.string(), "<?xml version=\"1.0\"?>\n<fontconfig><dir>" + fontsDir.string() +
                                     "</dir><cachedir>" + (dir_.path() / "cache").string() +
                                     "</cachedir></fontconfig>\n");
        // Set only once the fonts and the configuration are written. The last argument replaces a
        // value inherited from the caller's environment.
        setenv("FONTCONFIG_FILE", conf.c_str(), 1);
        setenv("VL_SPOOL_ROOT", (dir_.path() / "spool").c_str(), 1);
    }
    const std::filesystem::path& path() const { return dir_.path(); }
    const std::string& serif() const { return serif_; }

private:
    // fsType (OS/2 offset 8) = 2: restricted-licence embedding.
    static void restrictEmbedding(std::string& file)
    {
        // The table is a view into file itself, so subtracting the start of the file gives its
        // offset: a table at 1000 has its fsType at 1008 and 1009. Font files are big-endian,
        // hence 0 before 2. The assertion needs a function returning void, which a constructor is
        // not.
        const fonts::Sfnt sfnt(view(file));
        const std::optional<emf::ByteView> os2 = sfnt.table("OS/2");
        ASSERT_TRUE(os2);
        const size_t at = static_cast<size_t>(os2->data() - reinterpret_cast<const uint8_t*>(file.data())) + 8;
        file[at] = 0;
        file[at + 1] = 2;
    }

    testfs::TempDir dir_;
    std::string serif_;
};

// One set-up per process: fontconfig reads its configuration once.
const FontSetUp& fontSetUp()
{
    static const FontSetUp setUp;
    return setUp;
}

// Fetches the shared set-up before each test body, so a session never meets fontconfig in its
// default state. Tests that look up or embed fonts belong on this fixture.
class FontEmbedding : public testing::Test {
protected:
    void SetUp() override { fontSetUp(); }

    // A font list that reads `name` in the test's folder.
    static vlprn::FontList listAt(const std::string& name)
    {
        // The file need not exist: several tests name a missing one to get a list that excludes no
        // face.
        return vlprn::FontList(fontSetUp().path() / name);
    }

    static std::string text() { return "{\"op\": \"text\", \"x\": 100, \"y\": 100, \"text\": \"Hello\", \"advance\": 20}"; }
};

// Reads the family name with FreeType, independently of the project's own font code. Bytes that
// are no font give a marker text instead of an exception, so the caller's comparison fails and
// shows it.
std::string familyOf(const std::string& fontFile)
{
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        throw std::runtime_error("FreeType does not start");
    // Closes the library on every way out, including the early return below.
    std::unique_ptr<FT_LibraryRec_, decltype(&FT_Done_FreeType)> owner(library, &FT_Done_FreeType);
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(fontFile.data()),
                           static_cast<FT_Long>(fontFile.size()), 0, &face) != 0)
        return "(not a font)";
    // The name belongs to the face and must be copied before the face is released; the face in
    // turn has to go before its library.
    const std::string family = face->family_name ? face->family_name : "";
    FT_Done_Face(face);
    return family;
}

TEST_F(FontEmbedding, FontOnPagesOneAndThreeIsEmbeddedOnceAndReferred)
{
    vlprn::FontList list = listAt("no-such-list.dat");
    vlprn::CompressOptions options;
    options.fontList = &list;
    CVLCompressSess session(options);
    const std::vector<std::string> input{page(font("DejaVu Serif") + ", " + text()), page(text()),
                                         page(font("DejaVu Serif") + ", " + text())};
    const Compressed out = compressAll(session, input);

    // Kind 4 carries the font itself, and kind 3 on page three refers back to it. Both changed
    // pages also hold a private record of kind 2, which the untouched page two lacks.
    ASSERT_EQ(kinds(view(out.pages[0])), (std::vector<uint16_t>{4, 2}));
    EXPECT_EQ(out.pages[1], input[1]);
    ASSERT_EQ(kinds(view(out.pages[2])), (std::vector<uint16_t>{3, 2}));
    const emf::CustomComment embedded = comments(view(out.pages[0]))[0];
    // The two numbers are the page and record of the first occurrence. The reference on page three
    // must repeat them exactly, or the reader would look in the wrong place.
    EXPECT_EQ(embedded.first, 1u);
    EXPECT_EQ(embedded.second, 1u);
    const emf::FontPayload carried = emf::readFontPayload(embedded);
    EXPECT_EQ(carried.fontRecord.size(), 332u);
    // Byte 37 of the font record holds the embedded-font bit, which the session sets in the copy
    // it stores.
    EXPECT_EQ(carried.fontRecord.bytes.u8(37) & 0x80, 0x80);
    const std::string file(reinterpret_cast<const char*>(carried.fontFile.data()), carried.fontFile.size());
    // Only the leading bytes are compared, so the payload may run on after the end of the font
    // file.
    EXPECT_EQ(file.substr(0, fontSetUp().serif().size()), fontSetUp().serif());
    EXPECT_EQ(familyOf(file), "DejaVu Serif");

    const emf::CustomComment reference = comments(view(out.pages[2]))[0];
    EXPECT_EQ(reference.first, 1u);
    EXPECT_EQ(reference.second, 1u);
    // The list ends with a 0, so one referenced page reads as 1, 0.
    const uint32_t* referenced = session.pdwzReferencedPages();
    EXPECT_EQ(std::vector<uint32_t>(referenced, referenced + 2), (std::vector<uint32_t>{1, 0}));

    // Page two is left out because it came back unchanged and has no font to rebuild.
    for (uint32_t number : {1u, 3u}) {
        SCOPED_TRACE("page " + std::to_string(number));
        expectUemfAccepts(out.pages[number - 1]);
        const vlmeta::RebuiltPage rebuilt = rebuild(out.pages, number);
        EXPECT_TRUE(rebuilt.checked);
        ASSERT_EQ(rebuilt.fonts.size(), 1u);
        EXPECT_EQ(familyOf(rebuilt.fonts[0].file), "DejaVu Serif");
        // Back as it came but for the embedded-font bit of the font record.
        std::string expected = input[number - 1];
        expected[rebuilt.fonts[0].recordOffset + 37] = static_cast<char>(expected[rebuilt.fonts[0].recordOffset + 37] | 0x80);
        EXPECT_EQ(rebuilt.bytes, expected);
    }
}

// The name becomes part of the test's name, so it has to be unique and made of letters, digits and
// underscores.
struct KeptFont {
    const char* name;
    std::string record;
};

class FontNotEmbedded : public FontEmbedding, public testing::WithParamInterface<KeptFont> {};

TEST_P(FontNotEmbedded, RecordIsWrittenAsItCame)
{
    vlprn::FontList list = listAt("no-such-list.dat");
    vlprn::CompressOptions options;
    options.fontList = &list;
    CVLCompressSess session(options);
    const std::string input = page(GetParam().record + ", " + text());
    // The same page goes in twice: a font that was not embedded the first time must not be taken
    // for a first occurrence and turned into a reference the second time.
    const Compressed out = compressAll(session, {input, input});
    EXPECT_EQ(out.pages[0], input);
    EXPECT_EQ(out.pages[1], input);
}

// Each case stops the embedding at a different point. DejaVu Sans is installed but its fsType is
// 2, and DejaVu Sans Mono is not in the private folder. The last case names the same installed
// face that is embedded elsewhere, so only the missing full name can keep it out.
INSTANTIATE_TEST_SUITE_P(
    Fonts, FontNotEmbedded,
    testing::Values(KeptFont{"licence_forbids_embedding", font("DejaVu Sans")},
                    KeptFont{"face_not_installed", font("DejaVu Sans Mono")},
                    KeptFont{"record_without_full_name", "{\"op\": \"font\", \"face\": \"DejaVu Serif\"}"}),
    [](const testing::TestParamInfo<KeptFont>& info) { return std::string(info.param.name); });

TEST_F(FontEmbedding, ListedFacesAreNotEmbeddedAndAnEmptyListIsReadAgain)
{
    const std::string listFile = (fontSetUp().path() / "listed.dat").string();
    // The folder is shared by the whole process, so a repeated run would otherwise find the list
    // written further down.
    std::filesystem::remove(listFile);
    vlprn::FontList list = listAt("listed.dat");
    vlprn::CompressOptions options;
    options.fontList = &list;
    const std::string input = page(font("DejaVu Serif") + ", " + text());
    {
        // With no list file yet, the font is embedded. The same FontList object serves the second
        // session, which can only see the new file if the empty list is read again.
        CVLCompressSess session(options);
        EXPECT_EQ(kinds(view(compressAll(session, {input}).pages[0])), (std::vector<uint16_t>{4, 2}));
    }
    writeFile(listFile, "; faces every reader has\r\nDejaVu Serif\r\n");
    CVLCompressSess session(options);
    EXPECT_EQ(compressAll(session, {input}).pages[0], input);
}

TEST_F(FontEmbedding, FontEmbeddedByTheDriverIsNumberedHere)
{
    // The driver wrote the font with page and record 0: the session gives it its place,
    // and a later page refers to it there.
    const std::string withFont = page(font("DejaVu Serif"));
    // The font record is taken out of a generated page, so the driver's record is built from the
    // same bytes that page two will contain.
    std::string fontRecord;
    for (const emf::Record& r : allRecords(view(withFont)))
        if (r.type == emf::rec::EXTCREATEFONTINDIRECTW)
            fontRecord.assign(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size());
    ASSERT_EQ(fontRecord.size(), 332u);
    // An embedded font's record carries this bit, as the session's own output does.
    fontRecord[37] = static_cast<char>(fontRecord[37] | 0x80);
    // The payload is the font record followed directly by the font file. The joined string is a
    // temporary that lives until the end of this statement, long enough for the view.
    const std::string driverRecord =
        emf::writeCustomComment(emf::CommentKind::EmbeddedFont, 0, 0, view(fontRecord + fontSetUp().serif()));
    vlprn::FontList list = listAt("no-such-list.dat");
    vlprn::CompressOptions options;
    options.fontList = &list;
    CVLCompressSess session(options);
    // The escape comes first so that the font becomes record 2; a session that always wrote 1
    // would fail. Page two has an ordinary font record, which must become a reference to the
    // driver's copy.
    const std::vector<std::string> input{page(escape(64) + ", " + raw(driverRecord)),
                                         page(font("DejaVu Serif"))};
    const Compressed out = compressAll(session, input);
    ASSERT_EQ(kinds(view(out.pages[0])), (std::vector<uint16_t>{4, 2}));
    EXPECT_EQ(comments(view(out.pages[0]))[0].first, 1u);
    EXPECT_EQ(comments(view(out.pages[0]))[0].second, 2u);  // after the escape, a first occurrence
    ASSERT_EQ(kinds(view(out.pages[1])), (std::vector<uint16_t>{3, 2}));
    EXPECT_EQ(comments(view(out.pages[1]))[0].second, 2u);
    EXPECT_TRUE(rebuild(out.pages, 1).checked);
    EXPECT_TRUE(rebuild(out.pages, 2).checked);
}

TEST_F(FontEmbedding, SetUpSeesOnlyItsOwnFonts)
{
    // Without this the cases below could pass for the wrong reason.
    const auto sans = fonts::findFont("DejaVu Sans");
    ASSERT_TRUE(sans);
    EXPECT_EQ(std::filesystem::path(sans->path).filename(), "DejaVuSans-restricted.ttf");
    // Fontconfig matching normally answers with the nearest face, so findFont must return nothing
    // here instead of one of the two installed fonts.
    EXPECT_FALSE(fonts::findFont("DejaVu Sans Mono"));
}

TEST_F(FontEmbedding, ProcessListLivesInTheDriverFolder)
{
    // The final empty element gives the path a trailing separator, and path comparison tells the
    // two forms apart. The root comes from VL_SPOOL_ROOT as set by the set-up.
    EXPECT_EQ(vlprn::getPrinterFolder(), fontSetUp().path() / "spool" / "drivers" / "3" / "");
}

struct ListCase {
    const char* name;
    std::string bytes;
    std::vector<std::u16string> faces;
};

// Parses bytes from memory only, so it does without the font set-up.
class FontListFile : public testing::TestWithParam<ListCase> {};

TEST_P(FontListFile, ReadsOneFacePerLine)
{
    const std::set<std::u16string> faces = vlprn::parseFontList(GetParam().bytes);
    // The set is sorted, so the expected faces of a case must be listed in ascending order,
    // whatever their order in the file.
    EXPECT_EQ(std::vector<std::u16string>(faces.begin(), faces.end()), GetParam().faces);
}

// The cases pin the edges of the format. Byte 0xE9 becomes the character U+00E9 and is not decoded
// as UTF-8. A line of 300 characters is cut to 255 and reading stops there, so the B after it is
// missing from the result.
INSTANTIATE_TEST_SUITE_P(
    Lists, FontListFile,
    testing::Values(ListCase{"plain", "Arial\nTimes New Roman\n", {u"Arial", u"Times New Roman"}},
                    ListCase{"comments_blank_lines_crlf", ";Arial\r\n\r\nCourier\r\n", {u"Courier"}},
                    ListCase{"no_final_break", "Arial", {u"Arial"}},
                    ListCase{"bytes_are_characters", "Caf\xE9\n", {std::u16string(u"Caf") + char16_t(0xE9)}},
                    ListCase{"long_line_is_cut_and_ends_the_list", "A\n" + std::string(300, 'x') + "\nB\n",
                             {u"A", std::u16string(255, u'x')}}),
    [](const testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

} // namespace
