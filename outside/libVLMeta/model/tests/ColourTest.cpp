/*
 * Tests how a page's colour flag follows from the colour model, from page overrides and from
 * direct changes. The first test checks the model table alone; the others take a three-letter
 * mailing, change its colour and read the page flags or the state that sectionInfos sums up for a
 * letter. An extra page is expected to stay out of colour in each of them.
 */
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/model/Colour.h"
#include "outside/libVLMeta/model/tests/JobBuilders.h"

#include <gtest/gtest.h>

using namespace vltest;

TEST(VlmetaColour, PageColourFromModelTable)
{
    // The rows for 0, 9 and -1 expect false in all four columns: these numbers give no colour.
    struct Case {
        int model;
        bool letterAll, letterFirst, attAll, attFirst;
    };
    // For each model: letter page 1, letter page 0, attachment page 1, attachment page 0.
    const Case cases[] = {
        {0, false, false, false, false}, {1, true, true, true, true},    {2, false, true, false, false},
        {3, false, true, true, true},    {4, false, false, true, true},  {5, true, true, false, false},
        {6, false, false, false, true},  {7, true, true, false, true},    {8, false, true, false, true},
        {9, false, false, false, false}, {-1, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        EXPECT_EQ(Cfg::pgColourFromPackColour(c.model, 1, true), c.letterAll);
        EXPECT_EQ(Cfg::pgColourFromPackColour(c.model, 0, true), c.letterFirst);
        EXPECT_EQ(Cfg::pgColourFromPackColour(c.model, 1, false), c.attAll);
        EXPECT_EQ(Cfg::pgColourFromPackColour(c.model, 0, false), c.attFirst);
        EXPECT_FALSE(Cfg::pgColourFromPackColour(c.model, -1, true)) << "an extra page is never in colour";
    }
}

TEST(VlmetaColour, OverridesAndModelChange)
{
    auto job = extracted3Letters(); // model 2 (first page), override letter page 1 -> colour
    const CVLSection& withExtra = *job->doc(0)->sect(0);
    const CVLSection& plain = *job->doc(0)->sect(1);
    // The extra page shifts the numbering: letter page 0 is pages[1] in this section but pages[0]
    // in the plain one.
    EXPECT_FALSE(withExtra.pages[0]->colour); // extra page
    EXPECT_TRUE(withExtra.pages[1]->colour);  // letter page 0 by the model
    EXPECT_TRUE(plain.pages[0]->colour);
    EXPECT_TRUE(plain.pages[1]->colour); // letter page 1 by the override
    EXPECT_FALSE(plain.pages[2]->colour);
    EXPECT_EQ(job->colourOverrides().size(), 1u);

    job->SetColourMode(Cfg::PACK_COLOR_FULL, false);
    EXPECT_EQ(job->colourOverrides().size(), 1u) << "without page override the pages stay";
    EXPECT_FALSE(plain.pages[2]->colour);

    // With true the flags are worked out again from the model and the override list is emptied, so
    // pages[2] turns to colour only now.
    job->SetColourMode(Cfg::PACK_COLOR_FULL, true);
    EXPECT_TRUE(job->colourOverrides().empty());
    EXPECT_TRUE(plain.pages[2]->colour);
    EXPECT_FALSE(withExtra.pages[0]->colour);
}

TEST(VlmetaColour, LetterAndSectionColourStates)
{
    auto job = extracted3Letters();
    job->SetColourMode(Cfg::PACK_COLOR_BW, true);
    CVLLetter& second = *job->letter(1);
    // allPgsColour is 0 when no page is in colour, 1 when all are and 2 for a mix; one coloured
    // page moves this section from 0 to 2.
    EXPECT_EQ(second.sectionInfos(*job)[0].allPgsColour, 0);
    job->doc(0)->sect(1)->pages[0]->colour = true;
    EXPECT_EQ(second.sectionInfos(*job)[0].allPgsColour, 2);
    second.applyColourToLetterSecs(true);
    EXPECT_EQ(second.sectionInfos(*job)[0].allPgsColour, 1);
    EXPECT_EQ(job->letter(0)->sectionInfos(*job)[0].allPgsColour, 0) << "other letters untouched";

    CVLSection& withExtra = *job->doc(0)->sect(0);
    // The extra page is skipped here and left out of the summary too, so the section reads 1
    // although pages[0] is not in colour.
    withExtra.setAllPagesColour(true, true);
    EXPECT_FALSE(withExtra.pages[0]->colour);
    EXPECT_EQ(job->letter(0)->sectionInfos(*job)[0].allPgsColour, 1);
}
