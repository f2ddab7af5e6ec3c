#pragma once

#include <string>

// What the name a mailing window was opened by says (see CPackMFCDoc). A name holding
// ".", "/" or "\" is a file and is not parsed here.
struct PackPathName {
    std::string id;
    // The mailing lies in the temporary database (the name began with "_").
    bool inTempDB = false;
    // "" none, ":" alone (find the letter), or ":" + digits (the letter to select).
    std::string letterSuffix;

    static PackPathName parse(const std::string& name);
    // The letter number of a ":" + digits suffix, read as a decimal int would be
    // (an overflow reads as the int's end); 0 for ":" alone or no suffix.
    static long letterNumber(const std::string& suffix);
};
