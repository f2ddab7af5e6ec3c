// Test tool: compresses the given page files as one document and writes each result to
// OUTDIR/<n>.emf (nothing for a page without data); prints each result's size, then the
// referenced pages. Run under another file name, it shows what the process's name changes.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "printer/common/PrinterLog.h"
#include "printer/common/compress/CVLCompressSess.h"

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << "usage: " << argv[0] << " OUTDIR PAGE...\n";
        return 2;
    }
    vlprn::startPrinterLog(vlprn::TAG_PRINT_PROCESSOR);
    vlprn::CVLCompressSess session;
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::cerr << "cannot read " << argv[i] << "\n";
            return 1;
        }
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const vlprn::CompressedPage r = session.compressPage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        std::cout << r.size << "\n";
        if (r.data && r.size > 0) {
            std::ofstream out(std::string(argv[1]) + "/" + std::to_string(i - 1) + ".emf", std::ios::binary);
            out.write(reinterpret_cast<const char*>(r.data), r.size);
        }
    }
    std::cout << "referenced:";
    for (const uint32_t* p = session.pdwzReferencedPages(); *p; ++p)
        std::cout << " " << *p;
    std::cout << "\n";
    return 0;
}
