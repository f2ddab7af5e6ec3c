// Robustness of every reader against random JSON: only the documented exceptions come
// out, and whatever reads once writes the same text again after a second read.
// The generator is seeded, so a failure repeats.
#include "servicelib/cfg/App.h"
#include "servicelib/cfg/CfgId.h"
#include "servicelib/cfg/SmallParts.h"
#include "servicelib/cfg/tests/CfgTestUtil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

using cfgtest::fieldValues;
using cfgtest::text;

namespace {

// Each part type gets 1500 random inputs, each tried with and without kept inherited values; the
// test of value types and ids runs twice as many rounds.
constexpr int kRounds = 1500;

// Keys the readers look for, so that random objects hit the interesting paths.
const std::vector<std::string> kKeys = {
    "inh", "v", "name", "descrip", "left", "top", "right", "bottom", "x", "y", "m", "vals", "email",
    "show_ctrls", "priority_delivery", "db_name", "db_host", "print_area", "loose_letter_deviation",
    "letter_deviation", "notes", "status_update_hours", "code", "expiry", "list_mode", "regex", "other",
};

// All methods draw from one generator, so every value depends on the number of draws before it.
// Adding or removing a single pick changes all later inputs. The distribution's results may also
// differ between standard libraries, so a seed repeats a failure only with the same one.
class RandomJson {
public:
    explicit RandomJson(std::uint32_t seed) : gen_(seed) {}

    // Gives 0 to n - 1. n must be at least 1, since an empty range is not allowed for the
    // distribution; callers with a possibly empty list have to check first.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(gen_); }

    json::Value value(int depth)
    {
        // At depth 0 only the first seven cases can come up, none of which nests, so the recursion
        // ends. Above that, arrays have one chance in ten and objects two, through the default
        // branch.
        switch (pick(depth > 0 ? 10 : 7)) {
        case 0:
            return json::NULL_VALUE;
        case 1:
            return json::Value(pick(2) == 0);
        case 2: {
            // Includes the limits of 64 bits and values that do not fit in 32: the low 32 bits of
            // 4294967296 are 0 and those of -4294967297 are -1, so narrowing gives a plausible but
            // different number.
            static const long long edges[] = {0, 1, -1, 2, 63, std::numeric_limits<long long>::min(),
                                              std::numeric_limits<long long>::max(), 4294967296LL, -4294967297LL};
            return json::Value(edges[pick(static_cast<int>(std::size(edges)))]);
        }
        case 3:
            // The generator gives 0 to 2^32 - 1; subtracting 2^31 shifts that to exactly the range
            // of a 32-bit int.
            return json::Value(static_cast<long long>(gen_()) - (1LL << 31));
        case 4:
            return json::Value(pick(100) / 7.0);
        case 5:
        case 6:
            return json::Value(string());
        case 7:
            return array(depth - 1);
        default:
            return object(depth - 1);
        }
    }

    json::Array array(int depth)
    {
        json::Array arr;
        for (int n = pick(4); n > 0; --n)
            arr.push_back(value(depth));
        return arr;
    }

    json::Object object(int depth)
    {
        json::Object obj;
        for (int n = pick(5); n > 0; --n) {
            const std::string& key = kKeys[static_cast<std::size_t>(pick(static_cast<int>(kKeys.size())))];
            // "inh" is mostly true: the wrapper form is what it switches on.
            if (key == "inh" && pick(3) != 0)
                obj.setAt(key, json::Value(true));
            else
                obj.setAt(key, value(depth));
        }
        return obj;
    }

    // A random value shaped like sample: same JSON types, members dropped or wrapped at
    // random, array items modelled on the sample's items; now and then any value at all.
    json::Value like(const json::Value& sample)
    {
        // Tested again at every nested level, so a wrong type can turn up deep inside an otherwise
        // well-formed input and not just at the top.
        if (pick(40) == 0)
            return value(2);
        if (sample.isObject()) {
            json::Object obj;
            for (const auto& [key, member] : sample.asObject()) {
                // Out of five rolls, 0 drops the member, 1 wraps it as inherited and the other
                // three keep it plain, so most members stay readable.
                const int roll = pick(5);
                if (roll == 0)
                    continue;
                obj.setAt(key, roll == 1 ? json::Value(json::Object{{"inh", json::Value(true)}, {"v", like(member)}})
                                         : like(member));
            }
            return obj;
        }
        if (sample.isArray()) {
            json::Array arr;
            const json::Array& items = sample.asArray();
            // The check for an empty sample comes first because pick(0) is not allowed. The same
            // sample item may be drawn several times, each time with new random content.
            for (int n = items.empty() ? 0 : pick(4); n > 0; --n)
                arr.push_back(like(items[static_cast<std::uint64_t>(pick(static_cast<int>(items.size())))]));
            return arr;
        }
        // Half of the integers are replaced by any scalar, often of the wrong type; the others lie
        // between -500 and 499.
        if (sample.isInt())
            return pick(2) == 0 ? value(0) : json::Value(static_cast<long long>(pick(1000)) - 500);
        if (sample.isString())
            return json::Value(string());
        if (sample.isBool())
            return json::Value(pick(2) == 0);
        return value(1);
    }

    std::string string()
    {
        // The pieces include the prefixes and separators of typed ids, so joining up to three of
        // them gives texts such as "u=joe" as well as malformed ones such as "=/".
        static const char* pieces[] = {"", "a", "u=", "o=", "a=", "/", "joe", "=", "\xc3\xa9", " ", "*"};
        std::string s;
        for (int n = pick(4); n > 0; --n)
            s += pieces[pick(static_cast<int>(std::size(pieces)))];
        return s;
    }

private:
    std::mt19937 gen_;
};

// Calls f and reports any exception other than the wrapper's or a runtime error.
template <typename F>
bool readsOrFailsCleanly(F&& f, const json::Value& input)
{
    // The two expected kinds are caught before std::exception, which would otherwise take them as
    // well. Their handlers are empty on purpose and lead to the false at the end. Something like
    // std::out_of_range is no runtime error and fails the test along with its input.
    try {
        f();
        return true;
    } catch (const json::Exc&) {
    } catch (const std::runtime_error&) {
    } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected " << e.what() << " for " << text(input);
    }
    return false;
}

// A part object that sets every field of the part, the model of the random inputs.
template <typename PartT>
json::Value sampleOf();
// The general template has no body, so a part type added to the list below without its own sample
// does not link. Each sample must be an object, because the test counts its members for the seed.
template <>
json::Value sampleOf<Cfg::App>()
{
    return json::strToObject(
        R"({"auto_save_preset":true,"clean_all":true,"db_host":"h:1","db_name":"n","debug_view":3,)"
        R"("dep_alias":"D","descr":"d","edit_fields":true,"enfoce_dep":true,"enforce_po":true,)"
        R"("enforce_profile":true,"letter_deviation":2,"loose_letter_deviation":true,"m":0,)"
        R"("max_letter_sheets":9,"no_reg":true,"notes":"n","ou_env_var":"OU",)"
        R"("print_area":{"bottom":4,"left":1,"right":3,"top":2},"priority_delivery":4,)"
        R"("retention_days":30,"show_ctrls":[5,-1,7]})");
}
template <>
json::Value sampleOf<Cfg::Reg>()
{
    return json::strToObject(R"({"email":"a@b"})");
}
template <>
json::Value sampleOf<Cfg::Inet>()
{
    return json::strToObject(R"({"contact_url":"c","help_url":"h","live_help_url":"l","lodged_alarm_hours":2,)"
                             R"("status_update_hours":5,"submitted_alarm_hours":1,"wizard_image":"w"})");
}
template <>
json::Value sampleOf<Cfg::PO>()
{
    return json::strToObject(R"({"code":"c","expiry":1700000000})");
}
template <>
json::Value sampleOf<Cfg::Departments>()
{
    return json::strToObject(
        R"({"vals":["A",{"name":"B","descrip":"b"}],"list_mode":true,"regex":"r","alert":"a"})");
}
template <>
json::Value sampleOf<Cfg::Profiles>()
{
    // One plain and one wrapped item, so that the generated lists mix own and inherited elements.
    return json::strToObject(R"({"vals":[{"name":"A","descrip":"d"},{"inh":true,"v":{"name":"B"}}]})");
}

template <typename PartT>
class RandomPartInput : public ::testing::Test {};
using PartTypes = ::testing::Types<Cfg::App, Cfg::Reg, Cfg::Inet, Cfg::PO, Cfg::Departments, Cfg::Profiles>;
TYPED_TEST_SUITE(RandomPartInput, PartTypes);

TYPED_TEST(RandomPartInput, FailsCleanlyAndWritesStably)
{
    const json::Value sample = sampleOf<TypeParam>();
    // The member count varies the seed between parts. Reg and Profiles both have one member and
    // share a seed, but their different samples still lead to different inputs.
    RandomJson random(20240611u + static_cast<std::uint32_t>(sample.asObject().size()));
    int accepted = 0;
    for (int round = 0; round < kRounds; ++round) {
        // Input and ancestor are drawn outside the loop over keep, so both modes are tested on the
        // same data.
        const json::Value input = random.like(sample);
        const json::Value ancestor = random.like(sample);
        for (bool keep : {false, true}) {
            const bool ok = readsOrFailsCleanly(
                [&] {
                    TypeParam part(input, keep);
                    // Counted only once the constructor has returned, so refused inputs do not add
                    // to the total.
                    ++accepted;
                    const json::Value once = part.serialize();
                    const TypeParam again(once, keep);
                    // The first output may differ from the input, for example after an integer
                    // lost its upper bits. From then on reading and writing must change nothing.
                    EXPECT_EQ(text(again.serialize()), text(once)) << text(input);
                    // Without kept values the inherited ones are not written, so the reread part
                    // can rightly differ from the first; only the texts can be compared then.
                    if (keep) {
                        EXPECT_EQ(fieldValues(again), fieldValues(part)) << text(input);
                    }

                    TypeParam merged(part);
                    // The inner call handles its own exceptions, so a merge that fails halfway
                    // does not end the round. The partly merged copy is still combined and written
                    // below. Odd and even rounds alternate the position of the parent's list
                    // items.
                    readsOrFailsCleanly([&] { merged.deserializeParent(ancestor, round % 2 == 0); }, ancestor);
                    TypeParam combined(json::Value(), keep);
                    combined.combineParent(merged);
                    EXPECT_EQ(text(TypeParam(combined.serialize(), keep).serialize()), text(combined.serialize()));
                },
                input);
            (void)ok;
        }
    }
    // The generator must reach the success path often enough to test it.
    EXPECT_GT(accepted, kRounds / 10);
}

TEST(CfgRandomJson, ValueTypesAndIds)
{
    RandomJson random(7u);
    for (int round = 0; round < kRounds * 2; ++round) {
        const json::Value input = random.value(3);
        readsOrFailsCleanly([&] { Cfg::Department d(input); EXPECT_EQ(Cfg::Department(d.serialize()), d); }, input);
        // asObject() is called inside the lambda so that an input of another type counts as a
        // normal refusal and does not escape the test.
        readsOrFailsCleanly([&] { Cfg::Profile p(input.asObject()); EXPECT_EQ(Cfg::Profile(p.serialize()), p); },
                            input);
        readsOrFailsCleanly([&] { Cfg::ShowCtrls s(input); EXPECT_EQ(Cfg::ShowCtrls(s.serialize()), s); }, input);
        readsOrFailsCleanly([&] { Cfg::Rect r(input); EXPECT_EQ(Cfg::Rect(r.serialize()), r); }, input);
        readsOrFailsCleanly([&] { Cfg::Point p(input); EXPECT_EQ(Cfg::Point(p.serialize()), p); }, input);
        readsOrFailsCleanly(
            [&] {
                const Cfg::CfgNodeId node(input);
                // Reading can succeed and still give an id that is not valid; only a valid one has
                // to survive the conversion to a Cfg::Id and back.
                if (node.valid()) {
                    EXPECT_EQ(Cfg::CfgNodeId(node.asCfgId()).asCfgId(), node.asCfgId());
                }
            },
            input);

        // Typed-in ids: normalising twice changes nothing, and the order stays strict.
        const std::string typed = random.string() + random.string() + random.string();
        const Cfg::Id id(typed.c_str());
        EXPECT_EQ(Cfg::Id(id.str().c_str()), id) << typed;
        EXPECT_FALSE(id < id) << typed;
        // An ancestor must never sort behind its descendant. Only entries that isParentOf confirms
        // are held to that, so others in the list may sort either way.
        for (const Cfg::Id& ancestor : id.allIds())
            EXPECT_FALSE(id < ancestor && ancestor.isParentOf(id)) << typed;
    }
}

} // namespace
