#pragma once

#include <QListWidget>

// A list whose lines show every occurrence of the owner's search text on the highlight
// colour; a selected line shows in the selection colours without highlights. The owner
// keeps the search text, in upper case, alive while the list lives. Each line is the
// font's height plus 2 pixels high. When it gets the focus with nothing selected, the
// first line is selected.
class ListBoxHS : public QListWidget {
    Q_OBJECT
public:
    explicit ListBoxHS(QWidget* parent = nullptr);

    // Null: nothing is highlighted.
    void setSearchText(const QString* upperText);
    const QString* searchText() const noexcept { return search_; }

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    const QString* search_ = nullptr;
};
