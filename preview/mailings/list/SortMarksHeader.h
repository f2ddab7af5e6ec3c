#pragma once

#include "preview/mailings/list/PackListSort.h"

#include <QHeaderView>

// A list header that marks every sort key, not only one: a small arrow in each keyed
// column (up ascending, down descending), the primary key's drawn solid.
class SortMarksHeader : public QHeaderView {
public:
    explicit SortMarksHeader(QWidget* parent = nullptr);

    void setMarks(const PackSortKeys& keys);
    const PackSortKeys& marks() const noexcept { return marks_; }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    PackSortKeys marks_;
};
