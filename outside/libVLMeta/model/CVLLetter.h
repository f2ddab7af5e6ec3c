#pragma once

#include "servicelib/cfg/ExtractedField.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CVLDocument;
class CVLJob;
class CVLSection;

// One section as a letter shows it: a letter section of the letters document or an
// attachment section, with its document's title and time.
struct LetterSectionInf {
    const CVLDocument* doc = nullptr;
    CVLSection* sect = nullptr;
    bool inLettersDoc = false;
    std::string docId;
    // 0 no page in colour, 1 every page in colour, 2 mixed (extra pages not looked at).
    int allPgsColour = 0;

    std::string GetTITLE() const;
    std::int64_t GetTIMERCVD() const;
};

// A letter of a mailing: its letter sections (sections of letters documents, by index
// into the job's documents) and its extracted fields. The attachments of the job go
// with every letter, in the job's document order.
class CVLLetter {
public:
    // (document index, section index) of each letter section, in order.
    std::vector<std::pair<std::size_t, std::size_t>> letterSections;
    // Back pointer to the owning job; counts resolve sections and the document order
    // through it. Set by the job for every letter it holds.
    const CVLJob* job = nullptr;
    Cfg::ExtractedFields fields;
    bool fieldsValid = false;

    // Pages (or sheets) of every section of the letter, attachments included.
    std::uint64_t pageCount(bool sheets, bool withExtra) const;
    // Impressions of the letter sections only (attachments are shared by all letters).
    std::uint64_t nonSharedImprCount(bool withExtra) const;
    // Impressions of section i of sectionInfos (0 past the end).
    std::uint64_t imprCountInSection(std::size_t i, bool withExtra) const;
    std::size_t sectionCount() const;
    // Letter sections (true) or attachment sections (false).
    std::size_t sectionCountForType(bool letterSections) const;
    std::uint64_t pageCountBiggestLetterSection() const;
    // Impressions printed in colour: none for model 0, all for model 1, else the
    // pages whose colour flag is set (extra pages not counted).
    std::uint64_t colorImpressionCount(int model) const;
    // Sets every page of the letter sections (not the extra pages).
    void applyColourToLetterSecs(bool colour);
    // Deletes section i of sectionInfos when it is a letter section and the letter keeps
    // at least one; its pages leave the letters document. False when nothing changed.
    bool deleteSection(std::size_t i, CVLJob& owner);
    std::vector<LetterSectionInf> sectionInfos(const CVLJob& owner) const;

private:
    std::vector<LetterSectionInf> infos() const;
};
