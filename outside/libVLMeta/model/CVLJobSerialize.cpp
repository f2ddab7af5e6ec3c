// The serialised mailing: one compact JSON object, members in a fixed order, members at
// their default left out (except "fmt", "id", "status", "pack_preset" and "docs").
#include "outside/libVLMeta/model/CVLJob.h"

#include "outside/libVLMeta/model/Ids.h"

#include "servicelib/container/PageLoaderI.h"
#include "shared/foundation/Log.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>
#include <stdexcept>
#include <unordered_set>

namespace {

// Begins the messages of the helpers below, so that an error shows it came from reading a mailing.
const char kPrefix[] = "Mailing metadata: ";

// Reports a member of the wrong type as json::Exc, with the path to it. Key "n" in
// docs[0].sections[1].pages[2] gives: "n" of docs[0].sections[1].pages[2] must be a string. An
// empty path means the top level.
[[noreturn]] void wrongType(const char* key, const std::string& where, const char* type)
{
    throw json::Exc(std::string(kPrefix) + "\"" + key + "\"" + (where.empty() ? "" : " of " + where) + " must be " +
                    type);
}

// For values of the right type whose content cannot be accepted. It throws std::runtime_error,
// whereas wrongType throws json::Exc.
[[noreturn]] void invalid(const std::string& text) { throw std::runtime_error(kPrefix + text); }

// Reads a member that must be present: a missing one is refused just like one of another type. An
// empty string passes this check.
std::string reqString(const json::Object& obj, const char* key, const std::string& where)
{
    const json::Value v = obj[key];
    if (!v.isString())
        wrongType(key, where, "a string");
    return v.asString();
}

// The same rule for arrays; an array without elements is accepted.
json::Array reqArray(const json::Object& obj, const char* key, const std::string& where)
{
    const json::Value v = obj[key];
    if (!v.isArray())
        wrongType(key, where, "an array");
    return v.asArraySafe();
}

// Takes one element of an array, with key being the name of that array. This is why the message
// speaks of an array of objects.
json::Object asObjectIn(const json::Value& v, const char* key, const std::string& where)
{
    if (!v.isObject())
        wrongType(key, where, "an array of objects");
    return v.asObjectSafe();
}

// Builds the paths used in messages. Nested calls lead from docs[2] to
// docs[2].sections[0].pages[5].
std::string at(const std::string& base, std::size_t i) { return base + "[" + std::to_string(i) + "]"; }

// Runs a reader of a nested configuration object, naming the member in its error.
template <typename F>
auto readNested(const char* key, F&& read)
{
    // A json::Exc goes on as json::Exc and another runtime error as std::runtime_error, so callers
    // can still tell them apart once the member's name is in front.
    try {
        return read();
    } catch (const json::Exc& e) {
        throw json::Exc(std::string(kPrefix) + "\"" + key + "\": " + e.what());
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(std::string(kPrefix) + "\"" + key + "\": " + e.what());
    }
}

} // namespace

// ---------------------------------------------------------------- writing

class JobWriter {
public:
    // Whatever is left out while writing must be what JobReader assumes for a missing member, so a
    // changed default has to be changed on both sides.
    static json::Object write(const CVLJob& job);

private:
    static json::Object writeDoc(const CVLDocument& d);
    static json::Object writeLetter(const CVLLetter& l);
};

json::Object JobWriter::writeDoc(const CVLDocument& d)
{
    json::Object obj;
    obj["id"] = d.id;
    if (!d.title.empty())
        obj["title"] = d.title;
    if (d.time != 0)
        obj["time"] = d.time;
    // Left out for a letters document, so a missing kind has to read back as LETTERS.
    if (d.kind != CVLDocument::LETTERS)
        obj["kind"] = static_cast<int>(d.kind);
    if (d.position != CVLDocument::POS_NOT_SET)
        obj["pos"] = d.position;
    if (d.additional.isObject())
        obj["add"] = d.additional;
    if (!d.sharedPages().empty()) {
        json::Array shared;
        for (const std::string& name : d.sharedPages())
            shared.push_back(name);
        obj["shared"] = shared;
    }
    // Written even without entries, as are the pages of each section, because the reader requires
    // both arrays. The order must be kept: letters refer to sections by their index.
    json::Array sections;
    for (std::size_t s = 0; s < d.sectionCount(); ++s) {
        const CVLSection& section = *d.sect(s);
        json::Object sObj;
        if (section.firstPageExtra)
            sObj["extra_first"] = true;
        json::Array pages;
        for (const auto& page : section.pages) {
            json::Object p;
            p["n"] = page->name();
            if (page->colour)
                p["c"] = true;
            // The overlay names its document by id and its page by name, so it does not depend on
            // the order of the documents.
            if (page->letterhead) {
                json::Object lh;
                lh["d"] = page->letterhead->docId;
                lh["p"] = page->letterhead->page;
                if (page->letterhead->onTop)
                    lh["top"] = true;
                p["lh"] = lh;
            }
            pages.push_back(p);
        }
        sObj["pages"] = pages;
        sections.push_back(sObj);
    }
    obj["sections"] = sections;
    return obj;
}

// Each section of a letter becomes a pair of document index and section index, both from 0: [0,2]
// is the third section of the first document. The reader requires "secs", so it is written even
// when empty.
json::Object JobWriter::writeLetter(const CVLLetter& l)
{
    json::Object obj;
    json::Array secs;
    for (const auto& [d, s] : l.letterSections)
        secs.push_back(json::Array{json::Value(static_cast<std::int64_t>(d)), json::Value(static_cast<std::int64_t>(s))});
    obj["secs"] = secs;
    if (!l.fields.empty())
        obj["fields"] = l.fields.serialize();
    if (l.fieldsValid)
        obj["valid"] = true;
    return obj;
}

// Builds the complete JSON tree in memory without changing the mailing. The order of the
// assignments is the order of the members.
json::Object JobWriter::write(const CVLJob& job)
{
    json::Object root;
    root["fmt"] = CVLJob::FORMAT_VERSION;
    root["id"] = job.id;
    if (!job.title.empty())
        root["title"] = job.title;
    if (!job.folder.empty())
        root["folder"] = job.folder;
    root["status"] = job.status;
    if (!job.statusText.empty())
        root["status_text"] = job.statusText;
    if (job.timeStamp != 0)
        root["time"] = job.timeStamp;
    if (job.submitTime != 0)
        root["submit_time"] = job.submitTime;
    if (job.opts.releaseTime != 0)
        root["release_time"] = job.opts.releaseTime;
    if (job.receivedTime != 0)
        root["received_time"] = job.receivedTime;
    if (job.autoSubmit)
        root["auto_submit"] = true;
    if (!job.userCfgId.empty())
        root["user_cfg_id"] = job.userCfgId;
    if (!job.creatorCfgId.empty())
        root["creator_cfg_id"] = job.creatorCfgId;
    if (!job.opts.userEmail.empty())
        root["user_email"] = job.opts.userEmail;
    if (!job.opts.poCode.empty())
        root["po_code"] = job.opts.poCode;
    if (job.opts.priority != 0)
        root["priority"] = job.opts.priority;
    if (job.opts.noGroup)
        root["no_group"] = true;
    // The comparison is between serialised forms, so a preset counts as default when it would be
    // written exactly like a fresh one. The reader then keeps the preset that the mailing starts
    // with.
    const json::Object extr = job.m_extr.serialize();
    if (extr != Cfg::ExtractPreset().serialize())
        root["extract_preset"] = extr;
    root["pack_preset"] = job.packPreset.serialize(true);
    if (!job.closingText.empty())
        root["closing_text"] = job.closingText;
    // Stored as pairs such as [3,true] rather than as an object, since member names in JSON are
    // strings and the keys here are numbers.
    if (!job.m_colourOverrides.empty()) {
        json::Array overrides;
        for (const auto& [page, colour] : job.m_colourOverrides)
            overrides.push_back(json::Array{json::Value(page), json::Value(colour)});
        root["colour_overrides"] = overrides;
    }
    // The position in this array is the document index used by the letters' "secs", so the
    // documents are written in the order of m_docs.
    json::Array docs;
    for (const auto& d : job.m_docs)
        docs.push_back(writeDoc(*d));
    root["docs"] = docs;
    // A default order need not be stored, because the reader builds one itself: "*" first, then
    // the attachments in document order.
    if (job.m_docOrder != job.defaultDocOrder()) {
        json::Array order;
        for (const std::string& entry : job.m_docOrder)
            order.push_back(entry);
        root["doc_order"] = order;
    }
    // Depends on the flag and not on the count. A stored list without letters is written as an
    // empty array, while a missing member means that the letters are defaults.
    if (job.m_lettersSet) {
        json::Array letters;
        for (const auto& l : job.m_letters)
            letters.push_back(writeLetter(*l));
        root["letters"] = letters;
    }
    if (!job.m_letterheads.empty()) {
        json::Array lhs;
        for (const Cfg::LetterheadInf& inf : job.m_letterheads)
            lhs.push_back(inf.serialize());
        root["letterheads"] = lhs;
    }
    return root;
}

// Produces plain JSON text, not packed data; the constructor that reads metadata accepts either
// form.
SharedMemBuffer CVLJob::serialize() const
{
    // The reader refuses a mailing past the limit: such a mailing is not written at all,
    // rather than stored where nobody can read it back.
    checkRoomFor(0);
    std::ostringstream os;
    os << JobWriter::write(*this);
    const std::string text = os.str();
    // Only a warning, measured in bytes of the finished text; the metadata is returned all the
    // same.
    if (text.size() > WARN_META_SIZE) {
        Log::Lock lock(LogPriority::Warning);
        lock.logStreamLine() << "Mailing " << id << ": metadata of " << text.size()
                             << " bytes comes close to the command size limit" << std::endl;
    }
    // The buffer needs its own copy, because the text ends with this function.
    return SharedMemBuffer::copyOf(text.data(), text.size());
}

// ---------------------------------------------------------------- reading

class JobReader {
public:
    // Works directly on the given mailing, which must outlive the reader. An error in the middle
    // leaves it partly filled, which does no harm in the constructor: when that throws, no mailing
    // comes into being.
    JobReader(CVLJob& job) : job_(job) {}
    void read(const json::Object& root);

private:
    void countItem();
    std::shared_ptr<CVLDocument> readDoc(const json::Object& obj, const std::string& where);
    void readDocOrder(const json::Value& v);
    void readLetters(const json::Array& arr);

    CVLJob& job_;
    // One counter for the whole mailing, shared by documents, pages and letters.
    std::size_t items_ = 0;
};

// Called before an item is read, so input that is too large stops early instead of being built
// first. Exactly MAX_ITEMS items are accepted; the next one is refused.
void JobReader::countItem()
{
    if (++items_ > CVLJob::MAX_ITEMS)
        invalid("more than " + std::to_string(CVLJob::MAX_ITEMS) +
                " documents, letters and pages in \"docs\" and \"letters\"");
}

// Builds one document from its JSON form without touching the mailing's list; read adopts and
// appends it. The path in where serves the error messages only.
std::shared_ptr<CVLDocument> JobReader::readDoc(const json::Object& obj, const std::string& where)
{
    auto d = std::make_shared<CVLDocument>(obj["title"].asStringSafe());
    d->id = reqString(obj, "id", where);
    vlmeta::checkId(d->id, "id");
    d->time = obj["time"].asIntSafe();
    // Kept in 64 bits until the range is checked, so a very large number cannot be cut down to a
    // valid kind.
    const std::int64_t kind = obj["kind"].asIntSafe();
    if (kind < CVLDocument::LETTERS || kind > CVLDocument::LETTERHEAD)
        invalid("\"kind\" of " + where + " is " + std::to_string(kind));
    d->kind = static_cast<CVLDocument::Kind>(kind);
    // A missing or non-integer position leaves the one a new document has. Values beyond 32 bits
    // are limited rather than wrapped: 3000000000 becomes 2147483647.
    const json::Value pos = obj["pos"];
    if (pos.isInt())
        d->position = static_cast<std::int32_t>(std::clamp<std::int64_t>(pos.asInt(), INT32_MIN, INT32_MAX));
    const json::Value add = obj["add"];
    if (add.isObject())
        d->additional = add;
    // A missing list is fine, and a value that is no array is passed over. Inside an array,
    // though, an entry that is not a string makes the whole mailing unreadable.
    const json::Value shared = obj["shared"];
    if (shared.isArray()) {
        std::vector<std::string> names;
        const json::Array sharedArr = shared.asArraySafe();
        for (const json::Value& name : sharedArr) {
            if (!name.isString())
                wrongType("shared", where, "an array of strings");
            names.push_back(name.asString());
            vlmeta::checkPageName(names.back(), "shared");
        }
        d->SetSharedPages(std::move(names));
    }
    // Sections are not optional, but the array may be empty. Each one is appended in the order
    // read, which keeps the section indexes of the letters right.
    const json::Array sections = reqArray(obj, "sections", where);
    for (std::uint64_t s = 0; s < sections.size(); ++s) {
        const std::string sWhere = at(where + ".sections", s);
        const json::Object sObj = asObjectIn(sections[s], "sections", where);
        auto section = std::make_unique<CVLSection>();
        section->firstPageExtra = sObj["extra_first"].asBoolSafe();
        const json::Array pages = reqArray(sObj, "pages", sWhere);
        for (std::uint64_t p = 0; p < pages.size(); ++p) {
            countItem();
            const std::string pWhere = at(sWhere + ".pages", p);
            const json::Object pObj = asObjectIn(pages[p], "pages", sWhere);
            std::string name = reqString(pObj, "n", pWhere);
            vlmeta::checkPageName(name, "n");
            auto page = CVLPage::create(std::move(name));
            page->colour = pObj["c"].asBoolSafe();
            // Only an object makes an overlay. Once there is one, its document id and page name
            // are both required, while "top" may be missing.
            const json::Value lh = pObj["lh"];
            if (lh.isObject()) {
                const json::Object lhObj = lh.asObjectSafe();
                CVLPage::Overlay overlay{reqString(lhObj, "d", pWhere + ".lh"), reqString(lhObj, "p", pWhere + ".lh"),
                                         lhObj["top"].asBoolSafe()};
                vlmeta::checkId(overlay.docId, "d");
                vlmeta::checkPageName(overlay.page, "p");
                page->letterhead = std::move(overlay);
            }
            section->pages.push_back(std::move(page));
        }
        d->appendSection(std::move(section));
    }
    return d;
}

// Produces an order that holds "*" and each attachment exactly once, whatever was stored. With
// attachments A and B and a stored order of just B, the result is "*", B, A. The documents must
// have been read before.
void JobReader::readDocOrder(const json::Value& v)
{
    std::vector<std::string> order;
    std::unordered_set<std::string> seen;
    if (v.isArray()) {
        const json::Array arr = v.asArraySafe();
        for (const json::Value& entry : arr) {
            if (!entry.isString())
                wrongType("doc_order", "", "an array of strings");
            std::string name = entry.asString();
            const CVLDocument* d = name == "*" ? nullptr : job_.getDocument(name);
            // Letters and letterhead documents are refused here as well as unknown ids. The name
            // is shortened in the message because it has not been checked and could be of any
            // length.
            if (name != "*" && (!d || d->kind != CVLDocument::ATTACHMENT))
                invalid("\"doc_order\" names \"" + name.substr(0, vlmeta::MAX_ID_LENGTH) +
                        "\", which is no attachment of the mailing");
            if (!seen.insert(name).second)
                invalid("\"doc_order\" names \"" + name + "\" twice");
            order.push_back(std::move(name));
        }
    } else {
        // Without a stored order, start from "*" alone; the loop at the end then adds every
        // attachment in document order.
        order = {"*"};
        seen.insert("*");
    }
    if (!seen.count("*"))
        order.insert(order.begin(), "*");
    for (const auto& d : job_.m_docs) {
        if (d->kind == CVLDocument::ATTACHMENT && !seen.count(d->id))
            order.push_back(d->id);
    }
    job_.m_docOrder = std::move(order);
}

// Reads the stored letters against the documents already in the mailing. They are collected apart
// and handed over at the end, so setLetters gets only a list that passed every check.
void JobReader::readLetters(const json::Array& arr)
{
    // Lives across all letters, because a section may belong to one letter only. A pair repeated
    // within the same letter is refused too.
    std::set<std::pair<std::size_t, std::size_t>> used;
    std::vector<std::unique_ptr<CVLLetter>> letters;
    for (std::uint64_t i = 0; i < arr.size(); ++i) {
        countItem();
        const std::string where = at("letters", i);
        const json::Object obj = asObjectIn(arr[i], "letters", "");
        auto l = std::make_unique<CVLLetter>();
        const json::Array secs = reqArray(obj, "secs", where);
        for (const json::Value& ref : secs) {
            const json::Array pair = ref.asArraySafe();
            if (!ref.isArray() || pair.size() != 2 || !pair[0].isInt() || !pair[1].isInt())
                wrongType("secs", where, "an array of [document index, section index] pairs");
            const std::int64_t d = pair[0].asInt();
            const std::int64_t s = pair[1].asInt();
            // Becomes null for an index outside the list, so nothing is read past its end. With 2
            // documents, 0 and 1 are found, while -1 and 2 are not.
            const CVLDocument* doc =
                d >= 0 && static_cast<std::uint64_t>(d) < job_.m_docs.size() ? job_.m_docs[static_cast<std::size_t>(d)].get()
                                                                           : nullptr;
            // The document must also be a letters document: the index of an attachment is refused
            // even though it exists. The section index has to be below the section count.
            if (!doc || !doc->isLetters() || s < 0 || static_cast<std::uint64_t>(s) >= doc->sectionCount())
                invalid("letter section [" + std::to_string(d) + ", " + std::to_string(s) + "] of " + where +
                        " is out of range in \"secs\"");
            const std::pair<std::size_t, std::size_t> key{static_cast<std::size_t>(d), static_cast<std::size_t>(s)};
            if (!used.insert(key).second)
                invalid("letter section [" + std::to_string(d) + ", " + std::to_string(s) + "] of " + where +
                        " belongs to two letters in \"secs\"");
            l->letterSections.push_back(key);
        }
        const json::Value fields = obj["fields"];
        // A letter without this member keeps an empty set of fields, matching the writer, which
        // leaves empty fields out.
        if (fields.isArray()) {
            const json::Array fieldsArr = fields.asArraySafe();
            l->fields = readNested("fields", [&] { return Cfg::ExtractedFields(fieldsArr); });
        }
        l->fieldsValid = obj["valid"].asBoolSafe();
        letters.push_back(std::move(l));
    }
    job_.setLetters(std::move(letters));
}

// Fills the mailing from the root object. Documents come before the document order and the
// letters, since both refer to them. Required members go through the req helpers; the others may
// be missing.
void JobReader::read(const json::Object& root)
{
    // The version is checked before anything else, so data in another format is reported as such
    // and not as a missing member.
    const json::Value fmt = root["fmt"];
    if (!fmt.isInt())
        wrongType("fmt", "", "an integer");
    if (fmt.asInt() != CVLJob::FORMAT_VERSION)
        throw std::runtime_error("Unsupported mailing format version " + std::to_string(fmt.asInt()));

    job_.id = reqString(root, "id", "");
    vlmeta::checkId(job_.id, "id");
    job_.title = root["title"].asStringSafe();
    job_.folder = root["folder"].asStringSafe();
    job_.status = static_cast<std::int32_t>(root["status"].asIntSafe());
    job_.statusText = root["status_text"].asStringSafe();
    job_.timeStamp = root["time"].asIntSafe();
    job_.submitTime = root["submit_time"].asIntSafe();
    job_.opts.releaseTime = root["release_time"].asIntSafe();
    job_.receivedTime = root["received_time"].asIntSafe();
    job_.autoSubmit = root["auto_submit"].asBoolSafe();
    job_.userCfgId = root["user_cfg_id"].asStringSafe();
    job_.creatorCfgId = root["creator_cfg_id"].asStringSafe();
    job_.opts.userEmail = root["user_email"].asStringSafe();
    job_.opts.poCode = root["po_code"].asStringSafe();
    // Brought into 0 to 4 instead of being refused: 9 becomes 4 and -1 becomes 0.
    job_.opts.priority = static_cast<int>(std::clamp<std::int64_t>(root["priority"].asIntSafe(), 0, 4));
    job_.opts.noGroup = root["no_group"].asBoolSafe();

    const json::Value extr = root["extract_preset"];
    if (extr.isObject()) {
        const json::Object extrObj = extr.asObjectSafe();
        job_.m_extr = readNested("extract_preset", [&] { return Cfg::ExtractPreset(extrObj); });
    }
    const json::Value pack = root["pack_preset"];
    if (pack.isObject()) {
        json::Object packObj = pack.asObjectSafe();
        // A preset without a name is written with an empty one; one missing both keys
        // is read as unnamed rather than refused.
        if (!packObj.hasField(Cfg::PackPreset::PACK_PRESET_FLD_NAME) &&
            !packObj.hasField(Cfg::PackPreset::NAME_FLD_NAME))
            packObj[Cfg::PackPreset::PACK_PRESET_FLD_NAME] = "";
        // Lists the preset name key as an extra one only if the object has it. An object with
        // nothing but NAME_FLD_NAME was left alone above and gets an empty list here.
        const Cfg::PackPreset::ExtraKeys extraKeys =
            packObj.hasField(Cfg::PackPreset::PACK_PRESET_FLD_NAME)
                ? Cfg::PackPreset::ExtraKeys{Cfg::PackPreset::PACK_PRESET_FLD_NAME}
                : Cfg::PackPreset::ExtraKeys{};
        job_.packPreset = readNested("pack_preset", [&] { return Cfg::PackPreset(packObj, extraKeys); });
    }
    job_.closingText = root["closing_text"].asStringSafe();
    const json::Value overrides = root["colour_overrides"];
    if (overrides.isArray()) {
        const json::Array arr = overrides.asArraySafe();
        for (const json::Value& entry : arr) {
            const json::Array pair = entry.asArraySafe();
            // A malformed pair is skipped, so the remaining overrides still count. If a number
            // occurs twice, the last entry wins: [1,true] followed by [1,false] leaves false.
            if (pair.size() == 2 && pair[0].isInt() && pair[1].isBool())
                job_.m_colourOverrides[pair[0].asInt()] = pair[1].asBool();
        }
    }

    const json::Array docs = reqArray(root, "docs", "");
    // Ids must be unique, because the document order and the page overlays refer to documents by
    // id.
    std::unordered_set<std::string> docIds;
    for (std::uint64_t i = 0; i < docs.size(); ++i) {
        countItem();
        const std::string where = at("docs", i);
        auto d = readDoc(asObjectIn(docs[i], "docs", ""), where);
        if (!docIds.insert(d->id).second)
            invalid("duplicate document id \"" + d->id + "\" in \"docs\"");
        // Has to come before the push, since the move leaves d empty. The document itself stays
        // where it is; only the pointer changes hands.
        job_.adoptDoc(*d);
        job_.m_docs.push_back(std::move(d));
    }
    readDocOrder(root["doc_order"]);
    const json::Value letters = root["letters"];
    // An array, even an empty one, sets the letters. An empty value leaves the defaults in force,
    // and anything else is an error.
    if (letters.isArray())
        readLetters(letters.asArraySafe());
    else if (!letters.isEmpty())
        wrongType("letters", "", "an array");
    const json::Value lhs = root["letterheads"];
    if (lhs.isArray()) {
        const json::Array arr = lhs.asArraySafe();
        for (const json::Value& entry : arr)
            job_.m_letterheads.push_back(readNested("letterheads", [&] { return Cfg::LetterheadInf(entry); }));
    }
}

// Reads a mailing from its metadata, packed or plain, and throws if that fails. The record is
// optional and may be null.
CVLJob::CVLJob(const SharedMemBuffer& meta, const Ipc::PackInfo* rec, bool keepUseInfos)
{
    SharedMemBuffer bytes = meta;
    // Packed data is recognised by its first three bytes; the text of a JSON object cannot begin
    // that way. The size is tested first so that the comparison stays within the buffer.
    if (bytes.size() >= 3 && std::memcmp(bytes.data(), "TEZ", 3) == 0) {
        bytes = PageLoaderI::unzipDbData(meta);
        if (bytes.empty())
            throw std::runtime_error(std::string(kPrefix) + "the packed metadata cannot be unpacked");
    }
    // Reached with plain metadata of zero length, as an empty result of unpacking has its own
    // message above.
    if (bytes.empty())
        throw std::runtime_error(std::string(kPrefix) + "no data");
    // The length is passed along, so the buffer need not end in a zero byte.
    const json::Object root = json::strToObject(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    JobReader(*this).read(root);
    // Applied last, since reading the metadata would otherwise overwrite what the record sets.
    if (rec)
        applyRecord(*rec, keepUseInfos);
}
