/*
 * Opens the configuration window's document and frame for the tests and builds a small tree in
 * memory. The document is made first because the frame creates its client on it, and it is
 * destroyed after the frame. The tree is not attached to anything: a test passes it to the
 * document's onTreeLoaded, which stands in for a load through the service.
 */
#include "preview/config/tests/CfgWindowSupport.h"

#include "preview/config/tests/CfgTreeFixture.h"

#include "tests/support/gui/GuiWait.h"

namespace cfgtreetest {

namespace {

void loadAllParts(CfgPartInfNode& node, const std::string& description)
{
    loadPart(*node.app, description.empty() ? "{}" : R"({"descr": ")" + description + R"("})");
    loadPart(*node.reg, "{}");
    loadPart(*node.presets, "{}");
    loadPart(*node.inet, "{}");
    loadPart(*node.profiles, "{}");
    loadPart(*node.po, "{}");
    loadPart(*node.deps, "{}");
}

} // namespace

void CfgWindowTestBase::TearDown()
{
    delete frame.data();
    doc.reset();
    LoaderTestBase::TearDown();
}

void CfgWindowTestBase::open(const QString& key)
{
    doc = std::make_unique<ConfigMFCDoc>();
    doc->onOpenDocument(key);
    frame = new ConfigFrame;
    frame->createClient(*doc);
    frame->resize(900, 520);
}

std::vector<std::string> CfgWindowTestBase::childTexts(const QTreeWidgetItem& item)
{
    std::vector<std::string> texts;
    for (int i = 0; i < item.childCount(); ++i)
        texts.push_back(item.child(i)->text(0).toStdString());
    return texts;
}

std::shared_ptr<CfgPartInfNode> makeLoadedTree()
{
    auto root = makeRoot();
    CfgPartInfNode& acme = addChild(*root, "a=acme");
    CfgPartInfNode& sales = addChild(acme, "o=sales/a=acme");
    CfgPartInfNode& ann = addChild(sales, "u=ann/o=sales/a=acme");
    CfgPartInfNode& bob = addChild(sales, "u=bob/o=sales/a=acme");
    CfgPartInfNode& hr = addChild(acme, "o=hr/a=acme");
    loadAllParts(*root, "");
    // Only acme gets a description, so its item reads "acme - Acme Ltd" while the others show just
    // their names.
    loadAllParts(acme, "Acme Ltd");
    loadAllParts(sales, "");
    loadAllParts(ann, "");
    loadAllParts(bob, "");
    loadAllParts(hr, "");
    return root;
}

} // namespace cfgtreetest
