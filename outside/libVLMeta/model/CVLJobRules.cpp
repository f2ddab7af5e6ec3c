// The rules of a mailing: its values taken from the presets, the checks before it is
// submitted, and consolidation with other mailings.
#include "outside/libVLMeta/model/CVLJob.h"

#include <algorithm>
#include <ctime>

// Takes the mailing back to its new state while keeping its letters documents and their pages.
// Attachments, letterheads and stored letters go first, then the values from the presets are
// applied to what is left.
void CVLJob::reset(const Cfg::ExtractPreset& extr, const Cfg::PackPreset& pack, const Cfg::Reg& reg,
                   const Cfg::PO& po)
{
    // Walks from the back because an erase shifts only the elements behind it. With letters,
    // attachment, letterhead at 0, 1, 2 it removes 2, then 1, and index 0 still means the letters
    // document.
    for (std::size_t i = m_docs.size(); i-- > 0;) {
        if (!m_docs[i]->isLetters())
            m_docs.erase(m_docs.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // With the attachments gone, only "*" is left, the one entry of the order that names no
    // attachment.
    m_docOrder = {"*"};
    m_letterheads.clear();
    // An overlay names its letterhead by document id, and those documents have just been removed,
    // so no kept page may go on pointing to one.
    for (const auto& d : m_docs) {
        for (std::size_t s = 0; s < d->sectionCount(); ++s) {
            for (const auto& page : d->sect(s)->pages)
                page->letterhead.reset();
        }
    }
    // The list, the remembered shape and the flag are cleared together. While m_lettersSet is
    // false the letters are defaults, and serialising leaves them out.
    m_letters.clear();
    m_defaultShape.clear();
    m_lettersSet = false;
    status = STATUS_NEW;
    folder = FOLDER_NEW;
    resetVaulesFromDefaults(extr, pack, reg, po);
}

void CVLJob::resetVaulesFromDefaults(const Cfg::ExtractPreset& extr, const Cfg::PackPreset& pack, const Cfg::Reg& reg,
                                     const Cfg::PO& po)
{
    m_extr = extr;
    packPreset = pack;
    // A pack preset without a title leaves the mailing's present title alone.
    if (!pack.title().empty())
        title = pack.title();
    opts.userEmail = !pack.userEmailOverride().empty() ? pack.userEmailOverride()
                                                       : reg.field<Cfg::RegFieldIdxs::EMAIL>().value.value;
    // An expiry of 0 means that the purchase order does not expire. Otherwise it must lie after
    // the current second: an expiry equal to the present time already gives an empty code.
    const long long expiry = po.field<Cfg::POFieldIdxs::EXPIRY>().value.value;
    opts.poCode = expiry == 0 || expiry > static_cast<long long>(std::time(nullptr))
                      ? po.field<Cfg::POFieldIdxs::CODE>().value.value
                      : std::string();
    // Without an application configuration the mailing is treated as if priority delivery were
    // disabled.
    const auto appPriority =
        m_app ? m_app->field<Cfg::AppFieldIdxs::PRIORITY_DELIVERY>().value.value : Cfg::PriorityDelivery::DISABLED;
    // The pack preset has a say only in the two ENABLED_DEFAULT cases, where it yields 1 for
    // priority and 2 for regular. Any other application value becomes the option as its own
    // number.
    switch (appPriority) {
    case Cfg::PriorityDelivery::ENABLED_DEFAULT_PRIORITY:
    case Cfg::PriorityDelivery::ENABLED_DEFAULT_REGULAR:
        opts.priority = pack.priorityDelivery() ? 1 : 2;
        break;
    default:
        opts.priority = static_cast<int>(appPriority);
        break;
    }
    opts.noGroup = pack.noGroup();
    SetColourMode(pack.colorModel(), true);
}

// Returns the text of the first problem found, or an empty string when the mailing may be
// submitted. Messages number the letters from 1, although the index starts at 0.
std::string CVLJob::validate() const
{
    const std::uint64_t count = getLetterCount();
    if (count == 0)
        return "Mailing has no letters.";
    // A limit of 0, also used when there is no application configuration, means that the sheets
    // are not limited.
    const int maxSheets = m_app ? m_app->field<Cfg::AppFieldIdxs::MAX_LETTER_SHEETS>().value.value : 0;
    for (std::size_t i = 0; i < count; ++i) {
        const CVLLetter& l = *letter(i);
        const std::string n = std::to_string(i + 1);
        if (l.pageCount(false, false) == 0)
            return "Letter " + n + " has no pages.";
        // The check may fail without giving a text, in which case the message about the missing
        // recipient stands in.
        std::string error;
        if (!l.fields.isProductionReady(error))
            return "Letter " + n + ": " + (error.empty() ? std::string("no recipient address to send to.") : error);
        // Counted with the pack's duplex setting, unlike the test for an empty letter above. With
        // a limit of 10, a letter of 10 sheets passes and one of 11 is refused.
        const std::uint64_t sheets = l.pageCount(packPreset.duplex(), false);
        if (maxSheets > 0 && sheets > static_cast<std::uint64_t>(maxSheets))
            return "Letter " + n + " has " + std::to_string(sheets) + " sheets; at most " + std::to_string(maxSheets) +
                   " are allowed.";
    }
    const int model = packPreset.colorModel();
    if (model < Cfg::PACK_COLOR_BW || model > Cfg::PACK_COLOR_FIRST_PAGE_FIRST_PAGE_ATTACHMENTS)
        return "Invalid colour model.";
    for (const auto& d : m_docs) {
        if (d->kind == CVLDocument::ATTACHMENT && d->GetTotalPageCount(false, false) == 0)
            return "Attachment \"" + d->title + "\" has no pages.";
    }
    return {};
}

// Tells whether two mailings may be consolidated. Whatever holds for a mailing as a whole must
// agree, since the merged one can keep only a single value of it.
bool CVLJob::compatibleWith(const CVLJob& other) const
{
    if (isAttachOrLtrhd() || other.isAttachOrLtrhd())
        return false;
    if (userCfgId != other.userCfgId || !packPreset.compareSettings(other.packPreset))
        return false;
    if (opts.userEmail != other.opts.userEmail || opts.poCode != other.opts.poCode ||
        opts.priority != other.opts.priority || opts.noGroup != other.opts.noGroup)
        return false;
    // The extraction presets matter only if the delay settings ask for it, and then both name and
    // settings must agree.
    if (packPreset.delayInfo().consolidateUseExtrPreset())
        return m_extr.name() == other.m_extr.name() && m_extr.compareSettings(other.m_extr);
    return true;
}

// Takes over copies of the other mailing's documents, letters and letterheads and returns whether
// anything was added. Documents are recognised by id, so merging the same mailing again changes
// nothing. compatibleWith is not called here; that decision is the caller's.
bool CVLJob::mergeWith(const CVLJob& other)
{
    const bool anythingNew =
        std::any_of(other.m_docs.begin(), other.m_docs.end(), [&](const auto& d) { return !getDocument(d->id); }) ||
        std::any_of(other.m_letterheads.begin(), other.m_letterheads.end(), [&](const Cfg::LetterheadInf& inf) {
            return std::none_of(m_letterheads.begin(), m_letterheads.end(),
                                [&](const Cfg::LetterheadInf& mine) { return mine.id() == inf.id(); });
        });
    // A merge that adds nothing leaves the mailing exactly as it was (default letters too).
    if (!anythingNew)
        return false;
    // The other mailing's m_letters is read directly below, so its default letters have to be
    // brought up to date first.
    other.syncDefaultLetters();
    // At most what could join: their new documents with their pages, all their letters,
    // and ours once they are stored.
    std::size_t joining = other.m_letters.size();
    // Counts the way the reader does, where documents, pages and letters are one item each: a new
    // document with a page count of 3 adds 4.
    for (const auto& d : other.m_docs) {
        if (!getDocument(d->id))
            joining += 1 + d->GetTotalPageCount(false, true);
    }
    if (!m_lettersSet) {
        syncDefaultLetters();
        joining += m_letters.size();
    }
    // Comes before the first document is taken over, so a merge that is too large is refused
    // before the document list changes.
    checkRoomFor(joining);
    // Our own letters must be stored before the copied ones are appended to m_letters.
    materializeLetters();
    bool added = false;
    std::map<std::size_t, std::size_t> docMap; // other's letters document index -> ours
    for (std::size_t i = 0; i < other.m_docs.size(); ++i) {
        const CVLDocument& theirs = *other.m_docs[i];
        if (getDocument(theirs.id))
            continue;
        switch (theirs.kind) {
        case CVLDocument::LETTERS:
            // The size before the push is the index that the clone will get. If we hold 3
            // documents, the other's document 0 is mapped to 3, and its letters are rewritten to
            // that number below.
            docMap[i] = m_docs.size();
            m_docs.push_back(theirs.clone());
            adoptDoc(*m_docs.back());
            break;
        case CVLDocument::ATTACHMENT:
            addAttach(theirs.clone());
            break;
        case CVLDocument::LETTERHEAD:
            m_docs.push_back(theirs.clone());
            adoptDoc(*m_docs.back());
            break;
        }
        added = true;
    }
    for (const auto& theirs : other.m_letters) {
        auto copy = std::make_unique<CVLLetter>();
        copy->fields = theirs->fields;
        copy->fieldsValid = theirs->fieldsValid;
        // A letter comes along only if it has sections and all of them lie in documents copied
        // just now. Sections of a document we already held are not in docMap, so its letters are
        // not added a second time.
        bool allMapped = !theirs->letterSections.empty();
        for (const auto& [d, s] : theirs->letterSections) {
            auto mapped = docMap.find(d);
            if (mapped == docMap.end()) {
                allMapped = false;
                break;
            }
            copy->letterSections.emplace_back(mapped->second, s);
        }
        if (!allMapped)
            continue;
        adoptLetter(*copy);
        m_letters.push_back(std::move(copy));
    }
    for (const Cfg::LetterheadInf& inf : other.m_letterheads) {
        const bool held = std::any_of(m_letterheads.begin(), m_letterheads.end(),
                                      [&](const Cfg::LetterheadInf& mine) { return mine.id() == inf.id(); });
        if (!held) {
            m_letterheads.push_back(inf);
            added = true;
        }
    }
    // Grouping waits until all letters are in, so that it sees ours and the copied ones together.
    if (added && !opts.noGroup)
        groupLetters();
    if (added && !m_letterheads.empty())
        applyLetterheads();
    return added;
}
