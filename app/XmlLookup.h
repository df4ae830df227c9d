#pragma once
// Throwing lookups over TinyXML for the catalogue reader: every lookup either returns
// what was asked for or throws XmlError with a message that names the element,
// attribute or text and the line it is on, so one try block covers a whole document.

#include <tinyxml.h>

#include <stdexcept>
#include <string>

class XmlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// CR LF and a lone CR as LF, as TinyXML folds line ends when it reads a file itself:
// the lines parseDocument's messages count.
std::string foldLineEnds(const std::string& text);

// Parses a whole document held in memory (UTF-8). fileName only names it in messages.
// A document whose elements nest deeper than maxXmlNesting (app/XmlNesting.h) is
// refused before TinyXML reads it.
void parseDocument(TiXmlDocument& document, const std::string& text, const std::string& fileName);

// The first child element named `name` (exact, case-sensitive); throws when there is none.
TiXmlElement* firstChild(TiXmlNode* parent, const char* name);

// A child node that must be an element (a comment or text among parts throws).
TiXmlElement* asElement(TiXmlNode* node);

// The attribute's value; throws when the element does not carry it.
std::string attribute(TiXmlElement* element, const char* name);

// The value of the element's first child node, which must be text; throws for an empty
// element or one that starts with anything else.
std::string elementText(TiXmlElement* element);

// elementText(firstChild(parent, name)).
std::string childText(TiXmlElement* parent, const char* name);

// Numbers as stream extraction reads them: leading white space skipped, reading stops
// at the first character that does not belong to the number; no digits at all throws.
// `what` names the source (element or attribute with its line) in the message.
int toInt(const std::string& text, const std::string& what);
unsigned toUnsigned(const std::string& text, const std::string& what);

// "element 'name' (line N)" for messages.
std::string describe(const TiXmlNode* node);
