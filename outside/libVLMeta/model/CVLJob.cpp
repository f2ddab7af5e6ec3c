#include "outside/libVLMeta/model/CVLJob.h"

#include "outside/libVLMeta/model/MailingTooLarge.h"

#include "outside/libVLMeta/model/Colour.h"
#include "outside/libVLMeta/model/Ids.h"

#include <algorithm>
#include <climits>
#include <ctime>
#include <string>
#include <unordered_map>

namespace {

std::int64_t nowSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

} // namespace

CVLJob::CVLJob() : id(vlmeta::newJobId()), timeStamp(nowSeconds()) {}

CVLJob::CVLJob(const std::string& name) : CVLJob() { title = name; }

CVLJob::~CVLJob() = default;

CVLJob::CVLJob(Copy, const CVLJob& from)
    : id(from.id), title(from.title), folder(from.folder), statusText(from.statusText),
      closingText(from.closingText), userCfgId(from.userCfgId), creatorCfgId(from.creatorCfgId),
      status(from.status), timeStamp(from.timeStamp), submitTime(from.submitTime),
      receivedTime(from.receivedTime), autoSubmit(from.autoSubmit), packPreset(from.packPreset), opts(from.opts),
      m_app(from.m_app), m_extr(from.m_extr), m_docOrder(from.m_docOrder), m_lettersSet(from.m_lettersSet),
      m_letterheads(from.m_letterheads), m_colourOverrides(from.m_colourOverrides), m_useInfos(from.m_useInfos)
{
    packPreset.setAdditional(from.packPreset.jAdditional().deepCopy());
    for (const auto& d : from.m_docs) {
        m_docs.push_back(d->clone());
        adoptDoc(*m_docs.back());
    }
    from.syncDefaultLetters();
    for (const auto& l : from.m_letters) {
        auto copy = std::make_unique<CVLLetter>(*l);
        adoptLetter(*copy);
        m_letters.push_back(std::move(copy));
    }
    m_defaultShape = from.m_defaultShape;
}

std::shared_ptr<CVLJob> CVLJob::Clone() const { return std::shared_ptr<CVLJob>(new CVLJob(Copy{}, *this)); }

void CVLJob::ChangeGUID(const std::string& text)
{
    if (text.empty()) {
        id = "T_" + vlmeta::newJobId();
        return;
    }
    id = vlmeta::newJobId();
    title = text;
}

void CVLJob::Initialize(const Cfg::App& app) { m_app = app; }

void CVLJob::resetCreatorCfgId() { creatorCfgId = vlmeta::idInUse(); }

void CVLJob::SetStatus(std::int32_t newStatus, std::string text)
{
    status = newStatus;
    statusText = std::move(text);
}

void CVLJob::setStatusFolderCfgId(std::int32_t newStatus, std::string newFolder, bool ownerIsIdInUse)
{
    status = newStatus;
    folder = std::move(newFolder);
    if (ownerIsIdInUse)
        userCfgId = vlmeta::idInUse();
}

bool CVLJob::isStatusSrvUpdatable(std::int32_t s)
{
    if (s >= -3 && s <= -1)
        return true;
    return s >= 0 && s <= 99 && s != 7 && s != 11;
}

bool CVLJob::isAttachOrLtrhd() const
{
    return status == 101 || status == 105 || folder == "attach" || folder == "letterhead";
}

// ---------------------------------------------------------------- colour

void CVLJob::applyColourModel()
{
    const int model = packPreset.colorModel();
    for (const auto& d : m_docs) {
        if (d->kind == CVLDocument::LETTERHEAD)
            continue;
        for (std::size_t s = 0; s < d->sectionCount(); ++s) {
            CVLSection& section = *d->sect(s);
            for (std::size_t i = 0; i < section.pages.size(); ++i) {
                const std::int64_t b = d->isLetters() ? section.letterPage(i) : static_cast<std::int64_t>(i);
                section.pages[i]->colour = Cfg::pgColourFromPackColour(model, b, d->isLetters());
            }
        }
    }
}

void CVLJob::SetColourMode(int model, bool overridePages)
{
    packPreset.setColourMode(static_cast<Cfg::PackColorModel>(model));
    if (!overridePages)
        return;
    m_colourOverrides.clear();
    applyColourModel();
}

void CVLJob::overrideLtrSectPageColour(bool colour, std::int64_t letterPage)
{
    m_colourOverrides[letterPage] = colour;
    syncDefaultLetters();
    for (const auto& l : m_letters) {
        for (const auto& [d, s] : l->letterSections) {
            CVLSection* section = m_docs[d]->sect(s);
            const std::int64_t index = letterPage + (section->firstPageExtra ? 1 : 0);
            if (letterPage >= 0 && index < static_cast<std::int64_t>(section->pages.size()))
                section->pages[static_cast<std::size_t>(index)]->colour = colour;
        }
    }
}

// ---------------------------------------------------------------- documents

void CVLJob::addLettersDoc(std::shared_ptr<CVLDocument> d)
{
    checkRoomFor(1 + d->GetTotalPageCount(false, true));
    d->kind = CVLDocument::LETTERS;
    if (d->id.empty())
        d->id = id;
    adoptDoc(*d);
    m_docs.push_back(std::move(d));
    syncDefaultLetters();
}

std::size_t CVLJob::storedItemCount() const
{
    std::size_t items = m_docs.size() + (m_lettersSet ? m_letters.size() : 0);
    for (const auto& d : m_docs)
        items += d->GetTotalPageCount(false, true);
    return items;
}

void CVLJob::checkRoomFor(std::size_t more) const
{
    const std::size_t items = storedItemCount() + more;
    if (items > MAX_ITEMS)
        throw vlmeta::MailingTooLarge(items, MAX_ITEMS);
}

void CVLJob::checkRoomForLetters(std::size_t letters) const
{
    const std::size_t items = storedItemCount() - (m_lettersSet ? m_letters.size() : 0) + letters;
    if (items > MAX_ITEMS)
        throw vlmeta::MailingTooLarge(items, MAX_ITEMS);
}

void CVLJob::adoptDoc(CVLDocument& d) const { d.owner_ = this; }

CVLDocument* CVLJob::doc(std::size_t index) { return index < m_docs.size() ? m_docs[index].get() : nullptr; }

const CVLDocument* CVLJob::doc(std::size_t index) const
{
    return index < m_docs.size() ? m_docs[index].get() : nullptr;
}

CVLDocument* CVLJob::getDocument(const std::string& docId)
{
    return const_cast<CVLDocument*>(static_cast<const CVLJob*>(this)->getDocument(docId));
}

const CVLDocument* CVLJob::getDocument(const std::string& docId) const
{
    for (const auto& d : m_docs) {
        if (d->id == docId)
            return d.get();
    }
    return nullptr;
}

CVLDocument* CVLJob::nextLttrDoc(const CVLDocument* prev)
{
    std::size_t from = prev ? docIndex(prev) + 1 : 0;
    for (std::size_t i = from; i < m_docs.size(); ++i) {
        if (m_docs[i]->isLetters())
            return m_docs[i].get();
    }
    return nullptr;
}

std::size_t CVLJob::docIndex(const CVLDocument* d) const
{
    for (std::size_t i = 0; i < m_docs.size(); ++i) {
        if (m_docs[i].get() == d)
            return i;
    }
    return m_docs.size();
}

std::vector<CVLDocument*> CVLJob::attachments()
{
    std::vector<CVLDocument*> result;
    for (const std::string& entry : m_docOrder) {
        if (entry == "*")
            continue;
        if (CVLDocument* d = getDocument(entry); d && d->kind == CVLDocument::ATTACHMENT)
            result.push_back(d);
    }
    return result;
}

bool CVLJob::hasAttachments() const
{
    return std::any_of(m_docs.begin(), m_docs.end(),
                       [](const auto& d) { return d->kind == CVLDocument::ATTACHMENT; });
}

void CVLJob::insertIntoOrder(const std::string& docId, std::int32_t pos)
{
    if (pos == CVLDocument::POS_NOT_SET || pos >= static_cast<std::int64_t>(m_docOrder.size())) {
        m_docOrder.push_back(docId);
        return;
    }
    m_docOrder.insert(m_docOrder.begin() + std::max<std::int32_t>(pos, 0), docId);
}

void CVLJob::addAttach(std::shared_ptr<CVLDocument> d)
{
    if (getDocument(d->id)) {
        d->kind = CVLDocument::ATTACHMENT;
        return;
    }
    checkRoomFor(1 + d->GetTotalPageCount(false, true));
    d->kind = CVLDocument::ATTACHMENT;
    const std::string docId = d->id;
    const std::int32_t pos = d->position;
    adoptDoc(*d);
    m_docs.push_back(std::move(d));
    insertIntoOrder(docId, pos);
}

void CVLJob::eraseDoc(std::size_t index)
{
    syncDefaultLetters();
    m_docs[index]->owner_ = nullptr;
    m_docs.erase(m_docs.begin() + static_cast<std::ptrdiff_t>(index));
    for (const auto& l : m_letters) {
        for (auto& ref : l->letterSections) {
            if (ref.first > index)
                --ref.first;
        }
    }
    for (auto& shape : m_defaultShape) {
        if (shape.first > index)
            --shape.first;
    }
}

void CVLJob::removeAttachment(const std::string& docId)
{
    for (std::size_t i = 0; i < m_docs.size(); ++i) {
        if (m_docs[i]->id == docId && m_docs[i]->kind == CVLDocument::ATTACHMENT) {
            eraseDoc(i);
            break;
        }
    }
    m_docOrder.erase(std::remove(m_docOrder.begin(), m_docOrder.end(), docId), m_docOrder.end());
}

void CVLJob::repositionAttach(const std::string& docId, std::int32_t pos)
{
    auto at = std::find(m_docOrder.begin(), m_docOrder.end(), docId);
    if (at == m_docOrder.end())
        return;
    m_docOrder.erase(at);
    insertIntoOrder(docId, pos);
}

void CVLJob::moveDocSections(const std::string& docId, int step)
{
    const CVLDocument* d = getDocument(docId);
    const std::string entry = d && d->isLetters() ? std::string("*") : docId;
    auto at = std::find(m_docOrder.begin(), m_docOrder.end(), entry);
    if (at == m_docOrder.end())
        return;
    const std::int64_t from = at - m_docOrder.begin();
    const std::int64_t last = static_cast<std::int64_t>(m_docOrder.size()) - 1;
    std::int64_t to;
    if (step == INT_MIN)
        to = 0;
    else if (step == INT_MAX)
        to = last;
    else
        to = std::clamp<std::int64_t>(from + step, 0, last);
    m_docOrder.erase(at);
    m_docOrder.insert(m_docOrder.begin() + to, entry);
}

std::vector<std::string> CVLJob::defaultDocOrder() const
{
    std::vector<std::string> order{"*"};
    for (const auto& d : m_docs) {
        if (d->kind == CVLDocument::ATTACHMENT)
            order.push_back(d->id);
    }
    return order;
}

void CVLJob::addLetterhead(Cfg::LetterheadInf inf, std::shared_ptr<CVLDocument> d)
{
    if (d) {
        const std::string docId = d->id.empty() ? inf.id() : d->id;
        if (!getDocument(docId))
            checkRoomFor(1 + d->GetTotalPageCount(false, true));
        d->kind = CVLDocument::LETTERHEAD;
        d->id = docId;
        if (!getDocument(d->id)) {
            adoptDoc(*d);
            m_docs.push_back(std::move(d));
        }
    }
    auto same = std::find_if(m_letterheads.begin(), m_letterheads.end(),
                             [&](const Cfg::LetterheadInf& l) { return l.id() == inf.id(); });
    if (same != m_letterheads.end())
        *same = std::move(inf);
    else
        m_letterheads.push_back(std::move(inf));
}

void CVLJob::removeLetterhead(const std::string& docId)
{
    m_letterheads.erase(std::remove_if(m_letterheads.begin(), m_letterheads.end(),
                                       [&](const Cfg::LetterheadInf& l) { return l.id() == docId; }),
                        m_letterheads.end());
    for (std::size_t i = 0; i < m_docs.size(); ++i) {
        if (m_docs[i]->id == docId && m_docs[i]->kind == CVLDocument::LETTERHEAD) {
            eraseDoc(i);
            break;
        }
    }
    applyLetterheads();
}

bool CVLJob::updateLetterhead(const Cfg::LetterheadInf& inf)
{
    for (auto& l : m_letterheads) {
        if (l.id() == inf.id()) {
            if (l == inf)
                return false;
            l = inf;
            return true;
        }
    }
    return false;
}

bool CVLJob::hasLetterheadDoc(const std::string& docId) const
{
    const CVLDocument* d = getDocument(docId);
    return d && d->kind == CVLDocument::LETTERHEAD;
}

void CVLJob::RemoveLetterheads()
{
    m_letterheads.clear();
    for (std::size_t i = m_docs.size(); i-- > 0;) {
        if (m_docs[i]->kind == CVLDocument::LETTERHEAD)
            eraseDoc(i);
    }
    applyLetterheads();
}

void CVLJob::applyLetterheads()
{
    for (const auto& d : m_docs) {
        for (std::size_t s = 0; s < d->sectionCount(); ++s) {
            for (const auto& page : d->sect(s)->pages)
                page->letterhead.reset();
        }
    }
    syncDefaultLetters();
    for (const Cfg::LetterheadInf& inf : m_letterheads) {
        const CVLDocument* lh = getDocument(inf.id());
        if (!lh || lh->kind != CVLDocument::LETTERHEAD)
            continue;
        std::vector<std::string> lhPages;
        for (std::size_t s = 0; s < lh->sectionCount(); ++s) {
            for (const auto& page : lh->sect(s)->pages)
                lhPages.push_back(page->name());
        }
        if (lhPages.empty())
            continue;
        for (const auto& l : m_letters) {
            bool firstLetterSection = true;
            for (const LetterSectionInf& inf2 : l->sectionInfos(*this)) {
                if (inf2.inLettersDoc) {
                    if (inf.skipLetters() || (inf.applyFirstGroupedOnly() && !firstLetterSection))
                        continue;
                    firstLetterSection = false;
                } else {
                    const auto& which = inf.whichAttachments();
                    if (inf.skipAttachments() ||
                        (!which.empty() && std::find(which.begin(), which.end(), inf2.docId) == which.end()))
                        continue;
                }
                CVLSection& target = *inf2.sect;
                for (std::size_t i = 0; i < target.pages.size(); ++i) {
                    const std::int64_t j = inf2.inLettersDoc ? target.letterPage(i) : static_cast<std::int64_t>(i);
                    if (j < 0)
                        continue;
                    std::size_t source = static_cast<std::size_t>(j);
                    if (source >= lhPages.size()) {
                        if (!inf.repeatLastPage())
                            continue;
                        source = lhPages.size() - 1;
                    }
                    target.pages[i]->letterhead = CVLPage::Overlay{lh->id, lhPages[source], inf.onTop()};
                }
            }
        }
    }
}

void CVLJob::fixAttsLtrhds()
{
    std::vector<std::shared_ptr<CVLDocument>> atts;
    for (const auto& d : m_docs) {
        if (d->kind == CVLDocument::ATTACHMENT)
            atts.push_back(d);
    }
    std::stable_sort(atts.begin(), atts.end(), [](const auto& a, const auto& b) {
        const bool aSet = a->position != CVLDocument::POS_NOT_SET;
        const bool bSet = b->position != CVLDocument::POS_NOT_SET;
        if (aSet != bSet)
            return aSet;
        return aSet && a->position < b->position;
    });
    m_docOrder = {"*"};
    for (const auto& d : atts)
        insertIntoOrder(d->id, d->position);
    m_letterheads.erase(std::remove_if(m_letterheads.begin(), m_letterheads.end(),
                                       [&](const Cfg::LetterheadInf& l) { return !hasLetterheadDoc(l.id()); }),
                        m_letterheads.end());
    applyLetterheads();
}

std::pair<std::size_t, std::uint64_t> CVLJob::getCountsForAnalyze(bool lettersOnly, bool withExtra) const
{
    std::size_t docs = 0;
    std::uint64_t pages = 0;
    for (const auto& d : m_docs) {
        if (lettersOnly && !d->isLetters())
            continue;
        ++docs;
        pages += d->GetTotalPageCount(false, withExtra);
    }
    return {docs, pages};
}

void CVLJob::changeDocIdToPackId()
{
    for (const auto& d : m_docs) {
        if (d->isLetters()) {
            d->id = id;
            return;
        }
    }
}

// ---------------------------------------------------------------- letters

void CVLJob::syncDefaultLetters() const
{
    if (m_lettersSet)
        return;
    std::vector<std::pair<std::size_t, std::size_t>> shape;
    for (std::size_t i = 0; i < m_docs.size(); ++i) {
        if (m_docs[i]->isLetters())
            shape.emplace_back(i, m_docs[i]->sectionCount());
    }
    if (shape == m_defaultShape && m_letters.size() == shape.size())
        return;
    m_defaultShape = shape;
    m_letters.clear();
    for (const auto& [d, count] : shape) {
        auto l = std::make_unique<CVLLetter>();
        for (std::size_t s = 0; s < count; ++s)
            l->letterSections.emplace_back(d, s);
        adoptLetter(*l);
        m_letters.push_back(std::move(l));
    }
}

void CVLJob::materializeLetters()
{
    syncDefaultLetters();
    m_lettersSet = true;
    m_defaultShape.clear();
}

std::uint64_t CVLJob::getLetterCount() const
{
    syncDefaultLetters();
    return m_letters.size();
}

CVLLetter* CVLJob::letter(std::size_t index)
{
    syncDefaultLetters();
    return index < m_letters.size() ? m_letters[index].get() : nullptr;
}

const CVLLetter* CVLJob::letter(std::size_t index) const
{
    syncDefaultLetters();
    return index < m_letters.size() ? m_letters[index].get() : nullptr;
}

void CVLJob::eraseLetterSection(std::size_t docIdx, std::size_t sectIdx)
{
    m_docs[docIdx]->eraseSection(sectIdx);
    for (const auto& l : m_letters) {
        for (auto& ref : l->letterSections) {
            if (ref.first == docIdx && ref.second > sectIdx)
                --ref.second;
        }
    }
}

void CVLJob::deleteLetter(std::size_t index)
{
    materializeLetters();
    if (index >= m_letters.size())
        return;
    auto sections = std::move(m_letters[index]->letterSections);
    m_letters.erase(m_letters.begin() + static_cast<std::ptrdiff_t>(index));
    // Highest section first, so the lower indexes stay valid while erasing.
    std::sort(sections.begin(), sections.end(), std::greater<>());
    for (const auto& [d, s] : sections)
        eraseLetterSection(d, s);
}

void CVLJob::setLetters(std::vector<std::unique_ptr<CVLLetter>> letters)
{
    checkRoomForLetters(letters.size());
    m_letters = std::move(letters);
    for (const auto& l : m_letters)
        adoptLetter(*l);
    m_lettersSet = true;
    m_defaultShape.clear();
}

void CVLJob::groupLetters()
{
    materializeLetters();
    std::vector<std::unique_ptr<CVLLetter>> grouped;
    // The groups by the key of their fields, each list in the order of `grouped`: a
    // letter joins the first group whose fields are the same as its own, and only groups
    // sharing its key can be, so a mailing of many letters is not compared pair by pair.
    std::unordered_map<std::string, std::vector<std::size_t>> byKey;
    for (auto& l : m_letters) {
        // A letter without fields says nothing about its recipient: it is never taken
        // for another letter's.
        if (l->fields.empty()) {
            grouped.push_back(std::move(l));
            continue;
        }
        std::string key = l->fields.groupingKey();
        std::vector<std::size_t>& candidates = byKey[key];
        const auto found = std::find_if(candidates.begin(), candidates.end(), [&](std::size_t g) {
            return grouped[g]->fields.sameAs(l->fields);
        });
        if (found == candidates.end()) {
            candidates.push_back(grouped.size());
            grouped.push_back(std::move(l));
            continue;
        }
        const std::size_t g = *found;
        CVLLetter& into = *grouped[g];
        into.fields.combineOnGroup(l->fields);
        into.letterSections.insert(into.letterSections.end(), l->letterSections.begin(), l->letterSections.end());
        // Combining changes only values that are not compared, unless a name stands for
        // a compared value in one letter and a combining one in the other: then the
        // group moves to its new key, keeping its place in the order.
        std::string now = into.fields.groupingKey();
        if (now != key) {
            candidates.erase(found);
            std::vector<std::size_t>& moved = byKey[now];
            moved.insert(std::lower_bound(moved.begin(), moved.end(), g), g);
        }
    }
    m_letters = std::move(grouped);
}

std::uint64_t CVLJob::totalPageCount(bool sheets, bool withExtra) const
{
    syncDefaultLetters();
    std::uint64_t total = 0;
    for (const auto& l : m_letters)
        total += l->pageCount(sheets, withExtra);
    return total;
}

// ---------------------------------------------------------------- summary

std::shared_ptr<Ipc::PackInfo> CVLJob::fullPackInf() const
{
    const long letters = static_cast<long>(getLetterCount());
    const long sheets = static_cast<long>(totalPageCount(packPreset.duplex(), true));
    const long impressions = static_cast<long>(totalPageCount(false, false));
    return std::make_shared<Ipc::PackInfo>(id, folder, status, letters, sheets, impressions, timeStamp, submitTime,
                                           receivedTime, title, statusText, Ipc::UseInfos(), userCfgId);
}

void CVLJob::applyRecord(const Ipc::PackInfo& rec, bool keepUseInfos)
{
    using P = Ipc::PackInfoPartial;
    if (!rec.id.empty() && rec.id != P::STR_INVALID) {
        vlmeta::checkId(rec.id, "id");
        id = rec.id;
    }
    if (rec.folder != P::STR_INVALID)
        folder = rec.folder;
    if (rec.status != P::LONG_INVALID)
        status = static_cast<std::int32_t>(rec.status);
    if (rec.statusText != P::STR_INVALID)
        statusText = rec.statusText;
    if (rec.time != P::TIME_INVALID)
        timeStamp = rec.time;
    if (rec.title != P::STR_INVALID)
        title = rec.title;
    if (rec.cfgId != P::STR_INVALID)
        userCfgId = rec.cfgId;
    if (rec.submitTime != P::TIME_INVALID)
        submitTime = rec.submitTime;
    if (rec.receivedTime != P::TIME_INVALID)
        receivedTime = rec.receivedTime;
    if (keepUseInfos)
        m_useInfos = rec.users;
}
