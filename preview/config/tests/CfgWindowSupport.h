#pragma once

#include "preview/config/tests/CfgLoadSupport.h"
#include "preview/config/tests/RunningUser.h"
#include "preview/config/window/CfgTreeForm.h"
#include "preview/config/window/ConfigFrame.h"
#include "preview/config/window/ConfigMFCDoc.h"

#include <QPointer>
#include <QTreeWidget>

#include <memory>
#include <string>

namespace cfgtreetest {

// The configuration window's document and frame, offscreen, for a program running as
// u=ann/o=sales/a=acme (see LoaderTestBase::useService).
class CfgWindowTestBase : public LoaderTestBase {
protected:
    void TearDown() override;

    // Opens the document with the key (empty: as the user settings command does) and
    // makes its frame.
    void open(const QString& key = QString());
    QTreeWidget& tree() const { return *frame->treeForm()->tree(); }
    QTreeWidgetItem* itemOf(const void* object) const { return frame->treeForm()->findItemByData(nullptr, object); }
    // The texts of the item's children.
    static std::vector<std::string> childTexts(const QTreeWidgetItem& item);

    std::unique_ptr<ConfigMFCDoc> doc;
    QPointer<ConfigFrame> frame;
};

// The root with a=acme, o=sales/a=acme, u=ann and u=bob below sales, and o=hr/a=acme, every
// part loaded (App with a description per node).
std::shared_ptr<CfgPartInfNode> makeLoadedTree();

} // namespace cfgtreetest
