#pragma once
// How deep the elements of an XML document nest, found before TinyXML reads it.
//
// TinyXML parses each element by calling itself for the element's children, so the depth
// of the document is the depth of its stack: a catalogue with an element nested 50,000
// deep overflows the stack and ends the program. The scan below walks the bytes once,
// without recursion, and reads them by TinyXML's own rules (which '<' starts an element,
// where comments, CDATA sections, declarations, other "<!" and "<?" markup, quoted
// attribute values and character references end), so the depth it finds is never less
// than the depth TinyXML would reach. Pure functions, safe on any thread.

#include <string>

// Deepest element nesting a catalogue may have. The catalogue nests 7 deep
// (compilation, parts, part, tracks, track, artist, name); 32 leaves room for any
// wrapping a hand-written catalogue might carry, and TinyXML needs only a few
// kilobytes of stack for it. The program and the disk tool both refuse a deeper one.
constexpr int maxXmlNesting = 32;

struct XmlNesting {
    int depth = 0; // deepest element level reached; counting stops one past the limit asked for
    int line = 0;  // 1-based line of the element that reached it; 0 when there is no element
};

// Scans the document as TinyXML would read it, up to the first NUL (where TinyXML
// stops) or the first place where TinyXML would stop with an error. An element counts
// from its '<' until its "/>" or its end tag.
XmlNesting xmlNestingDepth(const std::string& text, int limit = maxXmlNesting);

// Empty when the document's elements nest no deeper than maxXmlNesting; otherwise why
// it is refused: "Couldn't load <fileName>: its elements nest deeper than 32 levels
// (line N)".
std::string xmlNestingProblem(const std::string& text, const std::string& fileName);
