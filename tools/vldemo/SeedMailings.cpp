/*
 * Turns a JSON array of mailing descriptions into mailings in a database. parseMailings checks the
 * text and fills the specs, buildMailing draws the pages and makes the job model, and seedMailings
 * stores the results. All building is done before the first store, so a bad description leaves the
 * database untouched. The job's page names and the page buffers are made in two separate walks
 * over the letters, which must keep the same order for the n-th name to belong to the n-th buffer.
 */
#include "tools/vldemo/SeedMailings.h"

#include "outside/libVLMeta/model/CVLJob.h"
#include "servicelib/container/PageSaverI.h"
#include "shared/foundation/Json.h"
#include "tests/tools/emfgen/EmfGen.h"
#include "tools/vldemo/Mailings.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace vldemo {

namespace {

// Indexes in messages count from 0, so the first entry is "mailing 0: ".
std::string at(std::size_t index) { return "mailing " + std::to_string(index) + ": "; }

// An empty text passes; where that will not do, as with "folder", the caller checks for it.
std::string requiredText(const json::Object& entry, const char* key, const std::string& where)
{
    const json::Value value = entry[key];
    if (!value.isString())
        throw SeedError(where + "\"" + key + "\" must be a text");
    return value.asString();
}

// Only a missing key gives the empty text. A key with a value of another type is still an error,
// so "email": 5 is refused.
std::string optionalText(const json::Object& entry, const char* key, const std::string& where)
{
    if (!entry.hasField(key))
        return {};
    return requiredText(entry, key, where);
}

// Keeps a missing number apart from 0, which matters for "time": 0 is stored as given, a missing
// one becomes the current time.
std::optional<std::int64_t> optionalInt(const json::Object& entry, const char* key, const std::string& where)
{
    if (!entry.hasField(key))
        return std::nullopt;
    const json::Value value = entry[key];
    if (!value.isInt())
        throw SeedError(where + "\"" + key + "\" must be an integer");
    return value.asInt();
}

LetterSpec parseLetter(const json::Value& value, const std::string& where)
{
    if (!value.isObject())
        throw SeedError(where + "a letter must be an object");
    const json::Object letter = value.asObject();
    LetterSpec spec;
    spec.address = optionalText(letter, "address", where);
    const json::Value pages = letter["pages"];
    // A letter without pages is refused here, so each letter's section has at least one page.
    if (!pages.isArray() || pages.asArray().size() == 0)
        throw SeedError(where + "a letter needs \"pages\", an array of page descriptions");
    const json::Array list = pages.asArray();
    for (std::size_t p = 0; p < list.size(); ++p) {
        if (!list[p].isObject())
            throw SeedError(where + "page " + std::to_string(p) + " must be an emfgen description");
        // Only the page's being an object is checked now. What it describes is judged when it is
        // drawn, so such errors come from buildMailing.
        std::string text;
        json::appendCompact(text, list[p].asObject());
        spec.pages.push_back(std::move(text));
    }
    return spec;
}

std::string readAll(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A page drawn by emfgen, through a file of its own that goes with it.
std::string drawPage(const std::string& description)
{
    // The process id keeps runs side by side apart, the counter the pages of one run: the second
    // page of process 812 is vldemo-page-812-2.emf. The counter has no lock, so pages must be
    // drawn from one thread at a time.
    static unsigned counter = 0;
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("vldemo-page-" + std::to_string(::getpid()) + "-" +
                                        std::to_string(++counter) + ".emf");
    // Set up before the page is written, so the file also goes when drawing throws. On return the
    // bytes are read before the destructor runs. The error_code form of remove() reports a failure
    // without throwing from the destructor.
    struct Remove {
        const std::filesystem::path& file;
        ~Remove()
        {
            std::error_code ignored;
            std::filesystem::remove(file, ignored);
        }
    } remove{file};
    emfgen::writePage(description, file.string());
    return readAll(file);
}

std::int64_t nowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The serialised form of the mailing, as the model's reader takes it.
json::Object jobJson(const MailingSpec& spec, const std::string& id, const std::string& owner)
{
    json::Object root;
    root["fmt"] = CVLJob::FORMAT_VERSION;
    root["id"] = id;
    root["title"] = spec.title;
    root["folder"] = spec.folder;
    root["status"] = static_cast<std::int64_t>(spec.status);
    // Empty texts and zero times are left out of the JSON instead of being written as empty
    // values.
    if (!spec.statusText.empty())
        root["status_text"] = spec.statusText;
    // Taken once, so the mailing and its document carry the same time even when the clock moves on
    // meanwhile.
    const std::int64_t time = spec.time.value_or(nowSeconds());
    root["time"] = time;
    if (spec.submitTime != 0)
        root["submit_time"] = spec.submitTime;
    if (spec.receivedTime != 0)
        root["received_time"] = spec.receivedTime;
    root["user_cfg_id"] = owner;
    root["creator_cfg_id"] = owner;
    if (!spec.email.empty())
        root["user_email"] = spec.email;
    root["pack_preset"] = json::Object();

    json::Array sections, letters;
    // Runs on across the letters: with letters of two and one pages, the first section gets
    // PAGE0001.TDD and PAGE0002.TDD, the second PAGE0003.TDD.
    std::size_t page = 0;
    for (std::size_t l = 0; l < spec.letters.size(); ++l) {
        json::Array pages;
        for (std::size_t p = 0; p < spec.letters[l].pages.size(); ++p) {
            // Room enough for any count: 4 letters, at most 20 digits, 4 for the ending and the
            // closing zero make 29.
            char name[32];
            std::snprintf(name, sizeof name, "PAGE%04zu.TDD", ++page);
            json::Object entry;
            entry["n"] = std::string(name);
            pages.push_back(entry);
        }
        json::Object section;
        section["pages"] = pages;
        sections.push_back(section);

        json::Array secs;
        // The second number is the index of the section pushed just above, so the third letter
        // gets [[0,2]]. The 0 fits the single document made below.
        json::Array pair;
        pair.push_back(std::int64_t{0});
        pair.push_back(static_cast<std::int64_t>(l));
        secs.push_back(pair);
        json::Array fields;
        // A letter without an address has no "Postal" field at all, while "Pages" is written for
        // every letter.
        if (!spec.letters[l].address.empty()) {
            json::Object postal;
            postal["name"] = std::string("Postal");
            postal["value"] = spec.letters[l].address;
            postal["priority"] = std::int64_t{10};
            postal["send_to_server"] = true;
            postal["compare_ignore_case"] = true;
            postal["compare_ignore_extra_spaces"] = true;
            fields.push_back(postal);
        }
        json::Object pagesField;
        pagesField["name"] = std::string("Pages");
        pagesField["value"] = static_cast<std::int64_t>(spec.letters[l].pages.size());
        pagesField["ignore_on_group"] = std::int64_t{1};
        fields.push_back(pagesField);
        json::Object letter;
        letter["secs"] = secs;
        letter["fields"] = fields;
        letter["valid"] = true;
        letters.push_back(letter);
    }
    json::Array docs;
    // A mailing without letters gets an empty "docs" array and no "letters" member.
    if (!spec.letters.empty()) {
        json::Object doc;
        doc["id"] = id;
        doc["title"] = spec.title + ".pdf";
        doc["time"] = time;
        doc["sections"] = sections;
        docs.push_back(doc);
        root["letters"] = letters;
    }
    root["docs"] = docs;
    return root;
}

} // namespace

std::vector<MailingSpec> parseMailings(const std::string& jsonText)
{
    json::Array parsed;
    try {
        parsed = json::strToArray(jsonText);
    } catch (const std::exception& e) {
        throw SeedError(std::string("the mailings must be a JSON array: ") + e.what());
    }
    const json::Array& list = parsed;
    std::vector<MailingSpec> specs;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string where = at(i);
        if (!list[i].isObject())
            throw SeedError(where + "must be an object");
        const json::Object entry = list[i].asObject();
        MailingSpec spec;
        spec.title = requiredText(entry, "title", where);
        spec.folder = requiredText(entry, "folder", where);
        if (spec.folder.empty())
            throw SeedError(where + "\"folder\" must not be empty");
        const std::optional<std::int64_t> status = optionalInt(entry, "status", where);
        if (!status)
            throw SeedError(where + "\"status\" is missing");
        // Checked before the cast, as long has only 32 bits on some platforms. The lowest status
        // taken is -2147483647; INT32_MIN itself is refused.
        if (*status < INT32_MIN + 1 || *status > INT32_MAX)
            throw SeedError(where + "\"status\" is out of range");
        spec.status = static_cast<long>(*status);
        spec.statusText = optionalText(entry, "status_text", where);
        spec.time = optionalInt(entry, "time", where);
        spec.submitTime = optionalInt(entry, "submit_time", where).value_or(0);
        spec.receivedTime = optionalInt(entry, "received_time", where).value_or(0);
        // Missing times count as 0 here and pass.
        for (const std::int64_t t : {spec.time.value_or(0), spec.submitTime, spec.receivedTime})
            if (t < 0)
                throw SeedError(where + "times must not be negative");
        spec.email = optionalText(entry, "email", where);
        if (entry.hasField("letters")) {
            const json::Value letters = entry["letters"];
            if (!letters.isArray())
                throw SeedError(where + "\"letters\" must be an array");
            const json::Array items = letters.asArray();
            // The prefixes add up, so a message can read "mailing 2: letter 0: page 1 must be an
            // emfgen description".
            for (std::size_t l = 0; l < items.size(); ++l)
                spec.letters.push_back(parseLetter(items[l], where + "letter " + std::to_string(l) + ": "));
        }
        specs.push_back(std::move(spec));
    }
    return specs;
}

BuiltMailing buildMailing(const MailingSpec& spec, const std::string& owner)
{
    BuiltMailing built;
    for (const LetterSpec& letter : spec.letters)
        for (const std::string& page : letter.pages) {
            try {
                const std::string bytes = drawPage(page);
                built.pages.push_back(PageSaverI::zipDbData(bytes.data(), bytes.size()));
            } catch (const emfgen::GenError& e) {
                // The message has no index, since this function sees one mailing only;
                // seedMailings puts it in front.
                throw SeedError(std::string("a page cannot be drawn: ") + e.what());
            }
        }
    // A default-made job serves only as the source of an id; the real one is read from JSON that
    // carries this id.
    const std::string id = CVLJob().id;
    try {
        std::string text;
        json::appendCompact(text, jobJson(spec, id, owner));
        // Made by parsing the serialised text and not by setting members, so a description the
        // model's reader rejects fails here, before anything is stored.
        built.job = std::make_unique<CVLJob>(SharedMemBuffer::copyOf(text.data(), text.size()), nullptr, false);
    } catch (const std::exception& e) {
        throw SeedError(std::string("the mailing does not read back: ") + e.what());
    }
    return built;
}

std::vector<std::string> seedMailings(Ipc::SvcProxy& db, const std::vector<MailingSpec>& specs,
                                      const std::string& owner)
{
    std::vector<BuiltMailing> built;
    built.reserve(specs.size());
    for (std::size_t i = 0; i < specs.size(); ++i) {
        try {
            built.push_back(buildMailing(specs[i], owner));
        } catch (const SeedError& e) {
            throw SeedError(at(i) + e.what());
        }
    }
    std::vector<std::string> ids;
    // If a store throws, nothing here takes back the mailings stored before it, and their ids are
    // not returned.
    for (const BuiltMailing& mailing : built) {
        storeMailing(db, *mailing.job, mailing.pages);
        ids.push_back(mailing.job->id);
    }
    return ids;
}

} // namespace vldemo
