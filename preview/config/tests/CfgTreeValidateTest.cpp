// The checks before a save: document presets name a mailing preset the node has, and a
// node's departments are usable; nodes without changes and erased ones are skipped.
#include "preview/config/tests/CfgTreeFixture.h"
#include "preview/config/window/CfgTreeValidate.h"
#include "preview/qtmfc/AppBase.h"

#include "tests/support/gui/ScriptedPrompts.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using cfgtreetest::loadPart;

// These are compared with the whole text of the box. The place named in them is the node's label,
// leaf first.
const char* const kNoPreset = "Unresolved mailing preset \"B\" used in a document preset at \"ann, sales, acme\"";
const char* const kEmptyList = "Invalid deparment configuration at \"ann, sales, acme\".\nDeparment list must not be empty";
const char* const kNoAlert = "Invalid deparment configuration at \"ann, sales, acme\".\nAlert message must not be empty "
                             "when validation expression is not empty";

// A tree whose every part is loaded empty; the case then sets parts and marks.
struct Tree : cfgtreetest::SalesTree {
    // Only Presets and Departments are loaded, the two parts the cases deal with. They are loaded
    // on every level, so that inheritance has no gap between ann and the root.
    Tree()
    {
        for (CfgPartInfNode* node : {root.get(), acme, sales, ann}) {
            loadPart(*node->presets, "{}");
            loadPart(*node->deps, "{}");
        }
    }
    // Replaces the whole part, so later edits to the part must follow this call. The mark is
    // needed because an unchanged node is not checked.
    void annPresets(const std::string& json)
    {
        loadPart(*ann->presets, json);
        ann->presets->setChanged();
    }
    void annDeps(const std::string& json)
    {
        loadPart(*ann->deps, json);
        ann->deps->setChanged();
    }
};

// A bare member without the outer braces, so a case can add pack_presets behind it before closing
// the object.
const std::string kDocB = R"("extract_presets": [{"order": 1, "match": "X.*", "pack_preset": "B", "name": "doc"}])";

// Every case changes only ann, and what it lacks may come from any ancestor. Names are matched by
// exact case: a mailing preset "b" does not serve a document preset that asks for "B".
TEST(CfgTreeValidate, PresetsAndDepartmentsOfChangedLiveNodes)
{
    qtmfc::AppBase app;
    struct Case {
        const char* name;
        std::function<void(Tree&)> prepare;
        const char* box; // null: passes
    } cases[] = {
        {"own mailing preset", [](Tree& t) { t.annPresets("{" + kDocB + R"(, "pack_presets": [{"name": "B"}]})"); },
         nullptr},
        {"inherited mailing preset",
         [](Tree& t) {
             // The part at acme is not marked changed; it is there only for ann to inherit from.
             loadPart(*t.acme->presets, R"({"pack_presets": [{"name": "B"}]})");
             t.annPresets("{" + kDocB + "}");
         },
         nullptr},
        {"no such mailing preset", [](Tree& t) { t.annPresets("{" + kDocB + R"(, "pack_presets": [{"name": "b"}]})"); },
         kNoPreset},
        {"mailing preset marked for erasure",
         [](Tree& t) {
             t.annPresets("{" + kDocB + R"(, "pack_presets": [{"name": "B"}]})");
             // A mailing preset about to be erased no longer counts as one the node has.
             t.ann->presets->part->packPresets().elems[0].value.setEraseMe(true);
         },
         kNoPreset},
        {"document preset marked for erasure",
         [](Tree& t) {
             t.annPresets("{" + kDocB + "}");
             // The unresolved name does not matter when the document preset itself is going away.
             t.ann->presets->part->extractPresets().elems[0].value.setEraseMe(true);
         },
         nullptr},
        {"unchanged node skipped",
         [](Tree& t) {
             t.annPresets("{" + kDocB + "}");
             // The same data would be refused if ann were still marked, so passing shows the skip.
             t.root->clearChanged();
         },
         nullptr},
        {"erased node skipped",
         [](Tree& t) {
             t.annPresets("{" + kDocB + "}");
             // Erasing leaves the node marked as changed, so here the erased flag alone makes the
             // check pass it by.
             t.ann->markErased();
         },
         nullptr},
        {"empty department list", [](Tree& t) { t.annDeps(R"({"list_mode": true, "vals": []})"); }, kEmptyList},
        {"list inherited from above",
         [](Tree& t) {
             // The list mode is ann's own and the entries come from sales; the check has to look
             // at the combined part.
             loadPart(*t.sales->deps, R"({"vals": ["Sales"]})");
             t.annDeps(R"({"list_mode": true})");
         },
         nullptr},
        {"list mode inherited, list empty",
         [](Tree& t) {
             // The other way round: ann sets nothing, yet inherits the list mode and has no
             // entries for it.
             loadPart(*t.acme->deps, R"({"list_mode": true})");
             t.annDeps("{}");
         },
         kEmptyList},
        {"expression without alert", [](Tree& t) { t.annDeps(R"({"regex": "[A-Z]+"})"); }, kNoAlert},
        {"expression with an inherited alert",
         [](Tree& t) {
             // Inherited across all levels, from the root down to ann.
             loadPart(*t.root->deps, R"({"alert": "Upper case only"})");
             t.annDeps(R"({"regex": "[A-Z]+"})");
         },
         nullptr},
    };
    for (const Case& c : cases) {
        // Installed anew for each case and before the check runs, so the boxes counted below
        // belong to this case alone.
        vltest::ScriptedPrompts* prompts = vltest::ScriptedPrompts::install();
        Tree t;
        c.prepare(t);
        EXPECT_EQ(validateCfgTree(*t.root, nullptr), c.box == nullptr) << c.name;
        // Stops the test on a wrong count, because the lines below read the first box.
        ASSERT_EQ(prompts->shown().size(), c.box ? 1u : 0u) << c.name;
        if (c.box) {
            EXPECT_EQ(prompts->shown()[0].text.toStdString(), c.box) << c.name;
            EXPECT_EQ(prompts->shown()[0].icon, qtmfc::PromptIcon::Error);
        }
    }
}

} // namespace
