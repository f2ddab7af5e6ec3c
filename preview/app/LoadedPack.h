#pragma once

#include <optional>
#include <string>

// What the application asks of a mailing document: the id of the mailing it has
// loaded, and to drop its changes (which releases the mailing's modification lock).
class LoadedPack {
public:
    virtual ~LoadedPack() = default;
    // None while no mailing is loaded.
    virtual std::optional<std::string> loadedPackId() const = 0;
    virtual void discardChanges() = 0;
    // A name that is not the document's own but names its loaded mailing (with a letter
    // to select): the document applies it and answers true, so that no second window
    // edits the same mailing.
    virtual bool takeOpenRequest(const std::string& name)
    {
        (void)name;
        return false;
    }
};
