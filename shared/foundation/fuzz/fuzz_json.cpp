// Parses arbitrary bytes as a JSON object and as an array, writes what parsed in every
// output form and reads the compact form back: it must give the same value. The UTF-8
// repair gets the same bytes and must give text of the same length that the writer
// accepts. A crash, a sanitizer report or an abort is a fault; parse errors are expected.
#include "shared/foundation/Json.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

template <class Container>
void checkDumps(const Container& parsed)
{
    std::ostringstream compact;
    compact << parsed;
    std::ostringstream sorted;
    sorted << json::setOStreamSorted << json::setOStreamIdent(4) << parsed;
    std::ostringstream oneLine;
    oneLine << json::setOStreamIdent(32) << parsed;

    Container back;
    std::istringstream in(compact.str());
    in >> back;
    if (!(json::Value(back) == json::Value(parsed)))
        std::abort();
}

template <class Container, class Parse>
void tryParse(const std::string& text, Parse parse)
{
    Container parsed;
    try {
        parsed = parse(text);
    } catch (const json::Exc&) {
        return;
    }
    // Whatever the reader accepted, the writer must write.
    checkDumps(parsed);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    tryParse<json::Object>(text, [](const std::string& t) { return json::strToObject(t); });
    tryParse<json::Array>(text, [](const std::string& t) { return json::strToArray(t); });

    const std::string repaired = json::ensureValidUtf8(text);
    if (repaired.size() != text.size())
        std::abort();
    json::Array holder;
    holder.push_back(json::Value(repaired));
    std::ostringstream os;
    os << holder;
    return 0;
}
