// Reads arbitrary JSON text with every configuration reader: an object as each part,
// as a document preset, a zone, an extraction field and an extracted value; an array
// as the extracted values of a letter. What was read is written again and, where a
// field and a zone text come along ("field", "text"), the field's expression is run
// on the text and its value validated. The readers' documented errors (the JSON
// wrapper's, the regex library's) are expected; a crash, a sanitizer report, running
// out of memory or any other escape is a fault.
#include "servicelib/cfg/App.h"
#include "servicelib/cfg/ExtractField.h"
#include "servicelib/cfg/ExtractPreset.h"
#include "servicelib/cfg/ExtractZone.h"
#include "servicelib/cfg/ExtractedField.h"
#include "servicelib/cfg/SmallParts.h"
#include "shared/foundation/Json.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

template <class Read>
void guarded(Read read)
{
    try {
        read();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
    }
}

// Writing what was read must work whenever reading did.
void write(const json::Value& value)
{
    json::Array holder;
    holder.push_back(value);
    std::ostringstream os;
    os << holder;
}

template <class PartT>
void readPart(const json::Object& obj)
{
    for (const bool keepInherited : {false, true}) {
        guarded([&] {
            PartT part(obj, keepInherited);
            const json::Value out = part.serialize();
            write(out);
            // What a part wrote, the same part reads back to the same text.
            const json::Value again = PartT(out, keepInherited).serialize();
            if (again != out)
                std::abort();
        });
    }
}

void readExtraction(const json::Object& obj)
{
    guarded([&] {
        Cfg::ExtractPreset preset(obj);
        write(preset.serialize());
        const Cfg::ExtractPreset copy(preset);
        if (!(copy == preset))
            std::abort();
        preset.match(obj["title"].isString() ? obj["title"].asString() : std::string("Invoice 4711"));
    });
    guarded([&] { write(Cfg::ExtractZone(obj).serialize()); });
    guarded([&] {
        Cfg::ExtractedField value(obj);
        write(value.serialize());
        value.valueToStr();
    });
    guarded([&] {
        const Cfg::ExtractField field(obj);
        write(field.serialize());
        if (!obj["text"].isString())
            return;
        std::string text = obj["text"].asString();
        std::shared_ptr<Cfg::ExtractedField> found = field.extractField(text, nullptr);
        if (!found)
            return;
        field.validate(*found);
        write(found->serialize());
        found->valueToStr();
    });
}

void readValues(const json::Array& arr)
{
    guarded([&] {
        Cfg::ExtractedFields values(arr);
        write(values.serialize());
        std::string error;
        values.isProductionReady(error);
        values.hasEdited();
        values.sameAs(values);
        for (const auto& [priority, value] : values)
            value.valueToStr();
        Cfg::ExtractedFields grouped(values);
        grouped.combineOnGroup(values);
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    json::Object obj;
    try {
        obj = json::strToObject(text, size);
    } catch (const json::Exc&) {
        try {
            readValues(json::strToArray(text, size));
        } catch (const json::Exc&) {
        }
        return 0;
    }
    readPart<Cfg::App>(obj);
    readPart<Cfg::Reg>(obj);
    readPart<Cfg::Inet>(obj);
    readPart<Cfg::PO>(obj);
    readPart<Cfg::Departments>(obj);
    readPart<Cfg::Profiles>(obj);
    readExtraction(obj);
    return 0;
}
