#pragma once

#include <tinyxml.h>

#include <string>

namespace Xml {

// Appends <name>text</name> to `parent`, which owns the new element. A text holding
// one of the five special characters is written unescaped in a CDATA section, unless
// it holds "]]>" (which would end the section early): then TinyXML escapes it.
void AddStrElement(TiXmlElement& parent, const std::string& name, const std::string& text);

// Appends <name>value</name> with the value in plain decimal.
void AddNumElement(TiXmlElement& parent, const std::string& name, int value);

// True when the text holds any of & < > " '.
bool HasSpecialCharacters(const std::string& text);

// Each special character replaced by its predefined entity (&amp; &lt; &gt; &quot; &apos;).
std::string ReplaceSpecialCharacters(const std::string& text);

// The five predefined entities turned back into their characters, one level deep;
// anything else (numeric references, unknown names, a lone "&") stays as it is.
std::string RestoreSpecialCharacters(const std::string& text);

} // namespace Xml
