/*
 * Builds TinyXML child elements from text or numbers, and converts the five predefined XML
 * entities in both directions. Both element writers share one helper; text picks CDATA by its
 * content, numbers never use it. The string converters work apart from that path.
 */
#include "shared/foundation/Xml.h"

#include <map>
#include <memory>

namespace Xml {
namespace {

constexpr char kSpecials[] = "&<>\"'";

const char* entityOf(char ch)
{
    switch (ch) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&apos;";
    default: return nullptr;
    }
}

const std::map<std::string, char>& entityMap()
{
    static const std::map<std::string, char> map{
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    return map;
}

void addTextElement(TiXmlElement& parent, const std::string& name, const std::string& text, bool cdata)
{
    auto element = std::make_unique<TiXmlElement>(name);
    auto node = std::make_unique<TiXmlText>(text);
    node->SetCDATA(cdata);
    // LinkEndChild takes ownership, so release() must give the pointer up or the node would be
    // freed twice.
    element->LinkEndChild(node.release());
    parent.LinkEndChild(element.release());
}

} // namespace

void AddStrElement(TiXmlElement& parent, const std::string& name, const std::string& text)
{
    addTextElement(parent, name, text, HasSpecialCharacters(text) && text.find("]]>") == std::string::npos);
}

void AddNumElement(TiXmlElement& parent, const std::string& name, int value)
{
    addTextElement(parent, name, std::to_string(value), false);
}

bool HasSpecialCharacters(const std::string& text) { return text.find_first_of(kSpecials) != std::string::npos; }

std::string ReplaceSpecialCharacters(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // Existing entities are not recognised here, so "&lt;" becomes "&amp;lt;".
        if (const char* entity = entityOf(ch))
            out += entity;
        else
            out += ch;
    }
    return out;
}

std::string RestoreSpecialCharacters(const std::string& text)
{
    const auto& entities = entityMap();
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (;;) {
        const std::size_t amp = text.find('&', pos);
        if (amp == std::string::npos)
            break;
        const std::size_t semi = text.find(';', amp);
        if (semi != std::string::npos) {
            // The key includes both "&" and ";", as the map's keys do.
            const auto found = entities.find(text.substr(amp, semi - amp + 1));
            if (found != entities.end()) {
                out.append(text, pos, amp - pos);
                out += found->second;
                // Resuming after the semicolon keeps a restored character from being scanned
                // again: "&amp;lt;" becomes "&lt;", not "<".
                pos = semi + 1;
                continue;
            }
        }
        // Only the text through the ampersand is copied, so an entity ending at the same semicolon
        // is still found. In "a & b &lt;" the first lookup is "& b &lt;" and fails, the second is
        // "&lt;", giving "a & b <".
        out.append(text, pos, amp + 1 - pos);
        pos = amp + 1;
    }
    out.append(text, pos, std::string::npos);
    return out;
}

} // namespace Xml
