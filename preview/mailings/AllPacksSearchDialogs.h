#pragma once

#include <memory>

class CVLJobSearch;
class QWidget;

// The two questions of a new search, shown by the all-mailings document; tests answer
// them.
class AllPacksSearchDialogs {
public:
    virtual ~AllPacksSearchDialogs() = default;
    // Whether a new search replaces the last one: IDYES a new search, IDNO combined
    // with the last, IDCANCEL the question was closed.
    virtual int askUnite(QWidget* parent) = 0;
    // The criteria chosen; null when the dialog was not left with OK.
    virtual std::shared_ptr<CVLJobSearch> askCriteria(QWidget* parent) = 0;
};

// The dialogs on screen: the three-button question and the search criteria dialog.
std::unique_ptr<AllPacksSearchDialogs> screenSearchDialogs();
