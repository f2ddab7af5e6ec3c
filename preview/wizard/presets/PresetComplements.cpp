/*
 * Converts a mailing preset's attachments and letterheads into documents on a CVLJob and back
 * again. makeJob() builds the job from the preset, and takeBack() later replaces both lists in the
 * preset with what the job then holds. The two must map the same attachment fields: id, position
 * and additional data.
 */
#include "preview/wizard/presets/PresetComplements.h"

#include "outside/libVLMeta/model/CVLDocument.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "servicelib/cfg/PackPreset.h"

namespace presetcomplements {

namespace {

constexpr std::int32_t DRAFT_STATUS = 102;

} // namespace

std::shared_ptr<CVLJob> makeJob(const Cfg::PackPreset& preset, const Cfg::App& app)
{
    auto job = std::make_shared<CVLJob>();
    job->Initialize(app);
    job->setStatusFolderCfgId(DRAFT_STATUS, "draft", false);
    for (const Cfg::PackPreset::Attachment& attachment : preset.attachments()) {
        auto doc = std::make_shared<CVLDocument>(std::string());
        doc->SetDocGUID(attachment.id());
        doc->markAsAttachment(CVLDocument::POS_NOT_SET);
        doc->position = attachment.preferredPos();
        // Only a JSON object is carried over, as a deep copy; other values become a default
        // json::Value.
        doc->setAdditional(attachment.additional().isObject() ? attachment.additional().deepCopy()
                                                              : json::Value());
        job->addAttach(std::move(doc));
    }
    for (const Cfg::LetterheadInf& letterhead : preset.letterheads()) {
        auto doc = std::make_shared<CVLDocument>(std::string());
        doc->SetDocGUID(letterhead.id());
        job->addLetterhead(letterhead, std::move(doc));
    }
    return job;
}

void takeBack(const CVLJob& job, Cfg::PackPreset& preset)
{
    // Collected in a local list and moved in at the end, so the preset's old attachments are
    // replaced, not added to.
    std::vector<Cfg::PackPreset::Attachment> attachments;
    for (std::size_t i = 0; i < job.docCount(); ++i) {
        const CVLDocument* doc = job.doc(i);
        // Letterhead documents stay letterheads: taken as attachments they would be
        // added to every letter a second time.
        if (!doc || doc->kind != CVLDocument::ATTACHMENT)
            continue;
        attachments.emplace_back(doc->id, doc->position, doc->additional);
    }
    preset.attachments() = std::move(attachments);
    preset.letterheads() = job.letterheads();
}

} // namespace presetcomplements
