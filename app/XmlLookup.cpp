#include "app/XmlLookup.h"

#include "app/XmlNesting.h"

#include <sstream>

std::string describe(const TiXmlNode* node) {
    std::string kind;
    switch (node->Type()) {
    case TiXmlNode::TINYXML_ELEMENT: kind = "element '" + std::string(node->Value()) + "'"; break;
    case TiXmlNode::TINYXML_COMMENT: kind = "comment"; break;
    case TiXmlNode::TINYXML_TEXT: kind = "text '" + std::string(node->Value()) + "'"; break;
    case TiXmlNode::TINYXML_DECLARATION: kind = "declaration"; break;
    case TiXmlNode::TINYXML_DOCUMENT: return "the document";
    default: kind = "node"; break;
    }
    return kind + " (line " + std::to_string(node->Row()) + ")";
}

std::string foldLineEnds(const std::string& text) {
    std::string folded;
    folded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            folded += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            folded += text[i];
        }
    }
    return folded;
}

void parseDocument(TiXmlDocument& document, const std::string& text, const std::string& fileName) {
    // TinyXML folds line ends only when it reads a file itself.
    std::string folded = foldLineEnds(text);
    // TinyXML's stack grows with every level of nesting: a document deeper than any
    // catalogue needs is refused before it gets there.
    const std::string tooDeep = xmlNestingProblem(folded, fileName);
    if (!tooDeep.empty())
        throw XmlError(tooDeep);
    // On a document cut short inside a comment, a CDATA section, a quoted value or a
    // multi-byte character, TinyXML steps a few bytes past the terminating NUL before it
    // notices; the padding gives it NULs to find there.
    folded.append(16, '\0');
    document.Parse(folded.c_str(), nullptr, TIXML_ENCODING_UTF8);
    if (document.Error()) {
        std::string message = "Couldn't load " + fileName + ": " + document.ErrorDesc();
        if (document.ErrorRow() > 0)
            message += " (line " + std::to_string(document.ErrorRow()) + ", column " +
                       std::to_string(document.ErrorCol()) + ")";
        throw XmlError(message);
    }
}

TiXmlElement* firstChild(TiXmlNode* parent, const char* name) {
    TiXmlElement* child = parent->FirstChildElement(name);
    if (!child)
        throw XmlError("Child element '" + std::string(name) + "' does not exist in " + describe(parent));
    return child;
}

TiXmlElement* asElement(TiXmlNode* node) {
    TiXmlElement* element = node->ToElement();
    if (!element)
        throw XmlError(describe(node) + " is not an element");
    return element;
}

std::string attribute(TiXmlElement* element, const char* name) {
    const std::string* value = element->Attribute(std::string(name));
    if (!value)
        throw XmlError("Attribute '" + std::string(name) + "' does not exist in " + describe(element));
    return *value;
}

std::string elementText(TiXmlElement* element) {
    const TiXmlNode* first = element->FirstChild();
    if (!first)
        throw XmlError("Text does not exist in " + describe(element) + ": the element is empty");
    if (!first->ToText())
        throw XmlError("Text does not exist in " + describe(element) + ": it starts with " + describe(first));
    return first->Value();
}

std::string childText(TiXmlElement* parent, const char* name) {
    return elementText(firstChild(parent, name));
}

namespace {

template <typename Number>
Number convert(const std::string& text, const std::string& what) {
    std::istringstream in(text);
    Number value{};
    in >> value;
    if (in.fail())
        throw XmlError("Could not convert \"" + text + "\" to a number: " + what);
    return value;
}

} // namespace

int toInt(const std::string& text, const std::string& what) { return convert<int>(text, what); }

unsigned toUnsigned(const std::string& text, const std::string& what) {
    // Extraction into an unsigned would take "-5" and wrap it around to 4294967291.
    size_t first = text.find_first_not_of(" \t\n\r\f\v");
    if (first != std::string::npos && text[first] == '-')
        throw XmlError("Could not convert \"" + text + "\" to an unsigned number: " + what);
    return convert<unsigned>(text, what);
}
