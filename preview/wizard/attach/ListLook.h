#pragma once

class QTreeView;

// The look the complementary-documents lists share: a flat report list with ticks and
// no selection, "Subject" 100 wide at the start and "Received" 128.
namespace listlook {

void apply(QTreeView& view);
// The first `columns` columns as wide as their widest text plus 23.
void fitTextColumns(QTreeView& view, int columns);

} // namespace listlook
