// The mailing summary, its partial update and the use records.
#include "outside/libVLDB/PackInfo.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Ipc::PackInfo;
using Ipc::PackInfoPartial;
using Ipc::UseInfo;
using Ipc::UseInfos;

// A fixed current time keeps lock expiry independent of the machine's clock.
constexpr std::int64_t NOW = 1800000000;
constexpr std::int64_t LOCK_AGE = 25200;

// Every value differs from its counterpart in updatePartial, so a field taken from the wrong side
// shows up in a comparison. The use record is an upload lock because those do not expire on
// reading.
PackInfoPartial storedPartial()
{
    return PackInfoPartial(3, 9, 12, 1700000100, 1700000200, "Stored title", "stored text",
                           UseInfos{UseInfo(UseInfo::UPLOAD_LOCK, "srv1", "", 0, NOW - 10)}, "u:stored");
}

// The use list is empty on purpose: after an update the stored records must appear although the
// update brought none.
PackInfoPartial updatePartial()
{
    return PackInfoPartial(4, 10, 13, 1700000300, 1700000400, "New title", "new text", UseInfos(), "u:new");
}

// Each field marked unchanged in an update takes the stored value; every other field
// keeps the update's.
TEST(PackInfoPartial, UpdateFromDBFillsExactlyTheMarkedFields)
{
    // mark puts the unchanged marker into the update; copy puts the stored value into the expected
    // record. Both must name the same field, or the comparison fails.
    struct Field {
        const char* name;
        std::function<void(PackInfoPartial&)> mark;
        std::function<void(PackInfoPartial&, const PackInfoPartial&)> copy;
    };
    const std::vector<Field> fields{
        {"docCount", [](auto& p) { p.docCount = PackInfoPartial::LONG_INVALID; }, [](auto& p, const auto& s) { p.docCount = s.docCount; }},
        {"letterPageCount", [](auto& p) { p.letterPageCount = PackInfoPartial::LONG_INVALID; },
         [](auto& p, const auto& s) { p.letterPageCount = s.letterPageCount; }},
        {"pageCount", [](auto& p) { p.pageCount = PackInfoPartial::LONG_INVALID; }, [](auto& p, const auto& s) { p.pageCount = s.pageCount; }},
        {"submitTime", [](auto& p) { p.submitTime = PackInfoPartial::TIME_INVALID; }, [](auto& p, const auto& s) { p.submitTime = s.submitTime; }},
        {"receivedTime", [](auto& p) { p.receivedTime = PackInfoPartial::TIME_INVALID; },
         [](auto& p, const auto& s) { p.receivedTime = s.receivedTime; }},
        {"title", [](auto& p) { p.title = PackInfoPartial::STR_INVALID; }, [](auto& p, const auto& s) { p.title = s.title; }},
        {"statusText", [](auto& p) { p.statusText = PackInfoPartial::STR_INVALID; }, [](auto& p, const auto& s) { p.statusText = s.statusText; }},
        {"cfgId", [](auto& p) { p.cfgId = PackInfoPartial::STR_INVALID; }, [](auto& p, const auto& s) { p.cfgId = s.cfgId; }},
    };
    const PackInfoPartial stored = storedPartial();
    const json::Object blob = stored.dbSerialize();
    // One field is marked per round, so filling a field that was not marked shows as a difference
    // as well. For docCount the update goes in with the marker, 10, 13 and so on, and must come
    // out with 3, 10, 13.
    for (const Field& field : fields) {
        SCOPED_TRACE(field.name);
        PackInfoPartial update = updatePartial();
        field.mark(update);
        // A single marker is enough to make the record incomplete.
        EXPECT_FALSE(update.partialValid());
        update.updateFromDB(blob, LOCK_AGE, NOW);

        PackInfoPartial expected = updatePartial();
        field.copy(expected, stored);
        // Use records have no marker in this table; they come from the stored blob in every round.
        expected.users = stored.users;
        EXPECT_EQ(update, expected);
        EXPECT_TRUE(update.partialValid());
    }
}

TEST(PackInfoPartial, UpdateFromAnEmptyBlobGivesDefaults)
{
    // Only the PackInfoPartial portion of the PackInfo is kept by this copy. This constructor
    // leaves its fields marked, so the update has to fill them from a blob that has no keys, and
    // no marker may survive.
    PackInfoPartial update = PackInfo("id", PackInfoPartial::STR_INVALID, PackInfoPartial::STR_INVALID);
    update.updateFromDB(json::Object(), LOCK_AGE, NOW);
    EXPECT_EQ(update, PackInfoPartial());
}

TEST(PackInfoPartial, BlobRoundTripKeepsEveryField)
{
    // Equality covers the use list too, which holds up because the stored upload lock is exempt
    // from the age limit.
    const PackInfoPartial stored = storedPartial();
    EXPECT_EQ(PackInfoPartial(stored.dbSerialize(), LOCK_AGE, NOW), stored);
}

// Processing locks expire after the given age; upload locks never do (an expired
// upload lock could let a mailing be posted twice); unknown states are ignored.
TEST(PackInfoPartial, StoredUseRecordsExpireOnlyAsProcessingLocks)
{
    // The first two records sit on either side of the limit: an age of LOCK_AGE + 1 is dropped, an
    // age of exactly LOCK_AGE is kept. The upload lock is ten times older than the limit and still
    // stays. State 7 is dropped although its time is current.
    const UseInfos stored{
        UseInfo(UseInfo::OPEN_PROCESSING, "pc1", "anna", 1, NOW - LOCK_AGE - 1),
        UseInfo(UseInfo::OPEN_PROCESSING, "pc2", "bob", 2, NOW - LOCK_AGE),
        UseInfo(UseInfo::UPLOAD_LOCK, "srv1", "", 0, NOW - 10 * LOCK_AGE),
        UseInfo(static_cast<UseInfo::State>(7), "pc3", "eve", 3, NOW),
    };
    PackInfoPartial partial;
    partial.users = stored;
    // Age and current time are passed to the reading constructor and not to dbSerialize, so expiry
    // is decided when a blob is read, not when it is written.
    const PackInfoPartial read(partial.dbSerialize(), LOCK_AGE, NOW);
    // The survivors keep their stored order.
    EXPECT_EQ(read.users, (UseInfos{stored[1], stored[2]}));
}

TEST(PackInfo, ConstructorsMarkWhatTheyDoNotSet)
{
    // Passing the marker for both strings gives a record that carries nothing but its id.
    const PackInfo key("id", PackInfoPartial::STR_INVALID, PackInfoPartial::STR_INVALID);
    EXPECT_FALSE(key.folderValid());
    EXPECT_FALSE(key.allValid());
    EXPECT_EQ(key.status, PackInfoPartial::LONG_INVALID);
    EXPECT_EQ(key.time, PackInfoPartial::TIME_INVALID);
    EXPECT_EQ(key.pageCount, PackInfoPartial::LONG_INVALID);

    // The second number is the letter page count. Counts alone do not make the folder valid.
    const PackInfo counts("id", 1L, 20L, 22L);
    EXPECT_EQ(counts.letterPageCount, 20);
    EXPECT_FALSE(counts.folderValid());

    // A valid folder, status and title are not enough for allValid while the time is still marked.
    const PackInfo move("id", 120, "new", "Importing...", PackInfoPartial::TIME_INVALID);
    EXPECT_TRUE(move.folderValid());
    EXPECT_EQ(move.status, 120);
    EXPECT_EQ(move.title, "Importing...");
    EXPECT_FALSE(move.allValid());

    // Zero times and an empty text are values, not markers, so this record counts as complete.
    const PackInfo full("id", "draft", 102, 1, 2, 3, 1700000000, 0, 0, "t", "", UseInfos(), "u:a");
    EXPECT_TRUE(full.allValid());
    PackInfo other = full;
    EXPECT_FALSE(other != full);
    other.setTitle("renamed");
    EXPECT_TRUE(other != full);
}

// The wire form keeps markers: a marked field is left out and reads back marked.
TEST(PackInfo, WireFormKeepsValuesAndMarkers)
{
    // The four records range from one with only use records set, through folder only and all
    // fields set, to a default one, so both marked and real values pass through the JSON form. The
    // negative status and the non-ASCII title must survive as well.
    PackInfo lock("id", UseInfos{UseInfo(UseInfo::OPEN_PROCESSING, "pc7", "anna", 4711, 5)}, PackInfoPartial::LONG_INVALID,
                  PackInfoPartial::STR_INVALID, PackInfoPartial::STR_INVALID);
    const std::vector<PackInfo> records{
        lock,
        PackInfo("id", "deleted", PackInfoPartial::STR_INVALID),
        PackInfo("id", "upload", -3, 2, 5, 6, 1700000000, 1, 2, "T\xc3\xa4", "x", UseInfos(), "u:a"),
        PackInfo(),
    };
    for (const PackInfo& record : records) {
        EXPECT_EQ(PackInfo::fromJson(record.toJson()), record);
        // The key f is written only for a valid folder; its absence is what tells the reader that
        // the folder is unchanged.
        EXPECT_EQ(record.toJson().hasField("f"), record.folderValid());
    }
    // The id is the one member that may not be absent: a record without it is refused, not read
    // with an empty id.
    EXPECT_THROW(PackInfo::fromJson(json::Object{{"f", json::Value("new")}}), json::Exc);
}

// The upload session of a mailing is set, cleared or left as stored by an update; a
// blob without one leaves the key out and reads back as none (unchanged). A record
// built by another program carries none, so writing it back whole keeps the stored one.
TEST(PackInfo, AnUpdateSetsClearsOrKeepsTheUploadSession)
{
    // This constructor takes no upload session, so a record that is otherwise complete still has
    // its session marked unchanged and leaves os out of the wire form.
    const PackInfo whole("id", "upload", -3, 2, 5, 6, 1700000000, 1, 2, "T", "x", UseInfos(), "u:a");
    EXPECT_FALSE(whole.toJson().hasField("os"));
    EXPECT_EQ(PackInfoPartial(json::Object(), LOCK_AGE, NOW).uploadSession, PackInfoPartial::STR_INVALID);

    // An empty string and the marker mean different things in an update: the empty string clears
    // the stored session, the marker keeps it. In expected, an empty string stands for no session.
    struct Case {
        const char* stored;
        std::string update;  // STR_INVALID: unchanged
        const char* expected;
    };
    const std::vector<Case> cases = {{"", "c0:s1", "c0:s1"},
                                     {"o1:s1", "c1:s1", "c1:s1"},
                                     {"c0:s1", "", ""},
                                     {"o0:s2", PackInfoPartial::STR_INVALID, "o0:s2"},
                                     {"", PackInfoPartial::STR_INVALID, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.update);
        // The base record has no session of its own; each case sets one, and an empty one stands
        // for a blob that holds none.
        PackInfoPartial stored = storedPartial();
        stored.uploadSession = c.stored;
        PackInfo update("id", PackInfoPartial::STR_INVALID, PackInfoPartial::STR_INVALID);
        update.uploadSession = c.update;
        // As the database server receives it.
        PackInfo received = PackInfo::fromJson(update.toJson());
        // The clearing value must survive the wire as an empty string. If it were left out like a
        // marker, the third case would keep c0:s1 instead of removing it.
        EXPECT_EQ(received.uploadSession, c.update);
        received.updateFromDB(stored.dbSerialize(), LOCK_AGE, NOW);
        const std::string none = PackInfoPartial::STR_INVALID;
        const std::string expected = *c.expected ? c.expected : "";
        // No session has two accepted forms in memory, the empty string and the marker, so either
        // passes when none is expected.
        EXPECT_TRUE(received.uploadSession == expected || (expected.empty() && received.uploadSession == none))
            << received.uploadSession;
        // In the blob there is only one form: without a session the key is absent, and reading
        // that back gives the marker whichever form was in memory.
        EXPECT_EQ(received.dbSerialize().hasField("os"), !expected.empty());
        EXPECT_EQ(PackInfoPartial(received.dbSerialize(), LOCK_AGE, NOW).uploadSession, expected.empty() ? none : expected);
    }
}

// A peer's record with a member of the wrong type or out of range is refused whole,
// naming the member: nothing of it may reach the stored columns as 0 or "".
TEST(PackInfo, WireFormRefusesWrongTypesAndRanges)
{
    struct Case {
        const char* key;
        const char* value; // JSON text
    };
    // Types are strict: 1.0 is refused for a count although it is a whole number. The limits are
    // tight: 2147483648 is one too many for s, and the lowest 32-bit and 64-bit values are refused
    // although they would fit. In a use record the state is required, and state 9 is an error
    // here, whereas a stored blob with an unknown state merely loses that record.
    const std::vector<Case> cases{
        {"s", "\"5\""},  {"s", "1.5"},      {"s", "null"},       {"s", "[7]"},          {"s", "2147483648"},
        {"s", "-2147483648"}, {"s", "true"}, {"dc", "\"1\""},       {"dc", "4294967296"},  {"lp", "1.0"},
        {"pc", "{}"},      {"t", "\"x\""},    {"t", "1e300"},      {"t", "null"},         {"t", "-9223372036854775808"},
        {"sb", "2.5"},     {"rc", "\"1\""},   {"f", "5"},          {"f", "null"},         {"ti", "7"},
        {"ti", "[\"a\"]"}, {"tx", "false"},  {"cfg", "1"},        {"us", "{}"},          {"us", "[1]"},
        {"us", "[{\"s\": 9}]"}, {"us", "[{\"s\": 0, \"h\": 1}]"}, {"us", "[{\"s\": 0, \"p\": -1}]"},
        {"us", "[{\"s\": 0, \"p\": 4294967296}]"}, {"us", "[{\"s\": 0, \"t\": \"x\"}]"}, {"us", "[{\"h\": \"pc\"}]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        // The first case becomes {"id": "m1", "s": "5"}: valid JSON with an id, so the tested
        // member is the only thing left to object to.
        const std::string text = std::string("{\"id\": \"m1\", \"") + c.key + "\": " + c.value + "}";
        try {
            PackInfo::fromJson(json::strToObject(text.data(), text.size()));
            ADD_FAILURE() << "accepted";
        } catch (const json::Exc& e) {
            // The key is searched with its quotes, so a short one such as s or t cannot match a
            // letter somewhere in the message. For a fault inside a use record the outer key us
            // must be named.
            EXPECT_NE(std::string(e.what()).find(std::string("\"") + c.key + "\""), std::string::npos) << e.what();
        }
    }
    // The extremes that are values still pass, and absent members stay unchanged.
    const std::string edge = R"({"id": "m1", "s": 2147483647, "dc": -2147483647, "t": 9223372036854775807,
                                 "us": [{"s": 2, "h": "srv", "p": 4294967295}]})";
    const PackInfo info = PackInfo::fromJson(json::strToObject(edge.data(), edge.size()));
    EXPECT_EQ(info.status, 2147483647);
    EXPECT_EQ(info.docCount, -2147483647);
    EXPECT_EQ(info.time, INT64_MAX);
    ASSERT_EQ(info.users.size(), 1u);
    // The process number uses the full unsigned 32-bit range; one more, 4294967296, is among the
    // refused cases above.
    EXPECT_EQ(info.users.front().pid, 4294967295u);
    EXPECT_FALSE(info.folderValid());
    EXPECT_EQ(info.pageCount, PackInfoPartial::LONG_INVALID);
}

TEST(UseInfos, StrUINamesOnlyTheOtherHolders)
{
    const UseInfos users{
        UseInfo(UseInfo::OPEN_PROCESSING, "pc7", "anna", 4711),
        UseInfo(UseInfo::OPEN_PROCESSING, "pc7", "anna", 99),
        UseInfo(UseInfo::OPEN_PROCESSING, "pc8", "bob", 5),
        UseInfo(UseInfo::UPLOAD_LOCK, "srv1"),
    };
    // The caller's own record is left out only when the process matches too: process 99 has the
    // same host and user and is still listed. The last argument decides whether upload locks are
    // named.
    EXPECT_EQ(users.strUI("pc7", "anna", 4711, false),
              "opened for processing by anna on pc7 (process 99), opened for processing by bob on pc8 (process 5)");
    EXPECT_EQ(users.strUI("pc7", "anna", 4711, true),
              "opened for processing by anna on pc7 (process 99), opened for processing by bob on pc8 (process 5), "
              "uploaded by srv1");
    // With no other holder the text is empty, so an empty result means that nobody else is in the
    // way.
    EXPECT_EQ(UseInfos{users[0]}.strUI("pc7", "anna", 4711, true), "");
    EXPECT_EQ(UseInfos().strUI("pc7", "anna", 4711, true), "");
}

TEST(UseInfos, FindMatchesHostProcessAndState)
{
    UseInfos users{
        UseInfo(UseInfo::OPEN_PROCESSING, "pc7", "anna", 4711),
        UseInfo(UseInfo::UPLOAD_LOCK, "srv1"),
    };
    // Host, process and state must all match, and the host is compared with case: PC7 does not
    // find pc7. No match gives end().
    EXPECT_EQ(users.find("pc7", 4711, UseInfo::OPEN_PROCESSING), users.begin());
    EXPECT_EQ(users.find("pc7", 4712, UseInfo::OPEN_PROCESSING), users.end());
    EXPECT_EQ(users.find("PC7", 4711, UseInfo::OPEN_PROCESSING), users.end());
    EXPECT_EQ(users.find("pc7", 4711, UseInfo::UPLOAD_LOCK), users.end());
    EXPECT_EQ(users.findUploadInf(), users.begin() + 1);
    // Erasing invalidates iterators from the erased position on, so the list is searched again
    // afterwards. The iterator passed in must be a real match, which the line above has checked.
    users.erase(users.findUploadInf());
    EXPECT_EQ(users.findUploadInf(), users.end());
}

} // namespace
