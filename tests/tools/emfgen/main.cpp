// emfgen DESCRIPTION.json OUTPUT.emf: writes one page metafile (see README.md).
#include <fstream>
#include <iostream>
#include <sstream>

#include "tests/tools/emfgen/EmfGen.h"

// Exits 2 on wrong usage, and 1 when the description cannot be read or the page cannot be written.
// GenError arrives through the std::exception handler, and its message already carries the
// program's prefix.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: emfgen DESCRIPTION.json OUTPUT.emf\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "emfgen: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    try {
        emfgen::writePage(text.str(), argv[2]);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
