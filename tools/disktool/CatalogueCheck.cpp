/*
 * Checks a music-disk catalogue and reports findings with their lines. checkCatalogueText stops at
 * the first gate that fails: an encoding the disk cannot read, then too deep a nesting, then XML
 * that does not parse, then a missing <compilation>. Only after those does CatalogueWalk descend
 * compilation, parts, part, tracks, track. Missing required elements become errors; repeated or
 * unknown ones become warnings. The walk fills a CheckedCatalogue with titles, paths, indices and
 * the line each value came from. Duplicate indices are found through maps from index to first
 * line, one map for the parts and one for each part's tracks.
 */
#include "CatalogueCheck.h"

#include "app/Catalogue.h"
#include "app/XmlLookup.h"
#include "app/XmlNesting.h"
#include "render/TextEncoding.h"

#include <tinyxml.h>

#include <cstring>
#include <map>
#include <set>
#include <tuple>

namespace {

// Longest piece of catalogue text quoted in a finding: a million bytes of nonsense
// must not become a million-byte line.
constexpr size_t longestQuote = 60;

// The text is decoded to code points so the cut at longestQuote never splits a UTF-8 sequence.
// Text of 60 code points or fewer is shown whole; 100 code points show as the first 60 followed by
// "...".
std::string quote(const std::string& text) {
    std::string shown = text;
    const std::vector<uint32_t> points = decodeUtf8(text);
    if (points.size() > longestQuote) {
        shown.clear();
        for (size_t i = 0; i < longestQuote; ++i)
            shown += encodeUtf8(points[i]);
        shown += "...";
    }
    return "\"" + shown + "\"";
}

std::string tag(const std::string& name) { return "<" + name + ">"; }

// What a node is, for a finding: "a comment", "the element <x>", "the text "abc"".
std::string whatIs(const TiXmlNode* node) {
    switch (node->Type()) {
    case TiXmlNode::TINYXML_ELEMENT: return "the element " + tag(node->Value());
    case TiXmlNode::TINYXML_COMMENT: return "a comment";
    case TiXmlNode::TINYXML_TEXT: return "the text " + quote(node->Value());
    case TiXmlNode::TINYXML_DECLARATION: return "an XML declaration";
    default: return "markup";
    }
}

// The elements the music disk reads inside each element; anything else is ignored.
const std::map<std::string, std::set<std::string>> knownChildren = {
    {"compilation", {"title", "version", "releasedate", "path", "parts"}},
    {"part", {"title", "path", "tracks"}},
    {"track", {"title", "duration", "filename", "infofile", "artist"}},
    {"artist", {"name"}},
};

// Holds the file name and the report, so every finding names the same file. The index maps are
// passed down as arguments rather than kept here.
class CatalogueWalk {
public:
    CatalogueWalk(const std::string& fileName, Report& report) : file(fileName), report(report) {}

    void compilation(TiXmlElement* root, CheckedCatalogue& out);

private:
    // When no text value was found, read stays false, text stays empty and line stays 0. Callers
    // test line for 0 to fall back to the element's or the track's own line.
    struct Value {
        bool read = false;
        std::string text;
        int line = 0;
    };

    void error(const TiXmlNode* at, const std::string& text) { report.error(file, at->Row(), text); }
    void warning(const TiXmlNode* at, const std::string& text) { report.warning(file, at->Row(), text); }

    TiXmlElement* child(TiXmlElement* parent, const char* name, const std::string& parentName);
    Value value(TiXmlElement* parent, const char* name, const std::string& parentName);
    Value elementValue(TiXmlElement* element);
    bool number(TiXmlElement* element, const Value& v, const std::string& what, bool isUnsigned, long long& result);
    bool indexOf(TiXmlElement* element, const std::string& what, int& result);
    void unknownChildren(TiXmlElement* element, const std::string& kind);
    void part(TiXmlElement* element, CheckedCatalogue& out, std::map<int, int>& partIndices);
    void track(TiXmlElement* element, const CheckedPart& part, int partIndex, bool partIndexRead,
               std::map<int, int>& trackIndices, CheckedCatalogue& out);
    // Every child node of a list element (parts, tracks) must be an element.
    std::vector<TiXmlElement*> listElements(TiXmlElement* list, const char* itemKind);

    std::string file;
    Report& report;
};

// Returns the first child of that name, which is the one that is read. Later ones draw only a
// warning. A missing child is an error and yields null, so the caller skips everything beneath it.
TiXmlElement* CatalogueWalk::child(TiXmlElement* parent, const char* name, const std::string& parentName) {
    TiXmlElement* first = parent->FirstChildElement(name);
    if (!first) {
        error(parent, tag(parentName) + " has no " + tag(name) +
                          ": the music disk rejects the whole catalogue without it; add " + tag(name) + " to " +
                          tag(parentName));
        return nullptr;
    }
    for (TiXmlElement* again = first->NextSiblingElement(name); again; again = again->NextSiblingElement(name))
        warning(again, "a second " + tag(name) + " in " + tag(parentName) + " is ignored (the one on line " +
                           std::to_string(first->Row()) + " is read); remove one of them");
    return first;
}

// Only the first child node counts as the value. It must be text: an empty element, or one that
// begins with a comment or an element, is an error. Nothing after that first text node is
// examined.
CatalogueWalk::Value CatalogueWalk::elementValue(TiXmlElement* element) {
    Value v;
    v.line = element->Row();
    const std::string name = element->Value();
    const TiXmlNode* first = element->FirstChild();
    if (!first) {
        error(element, tag(name) + " is empty: the music disk rejects the whole catalogue; write its value in it");
        return v;
    }
    if (!first->ToText()) {
        error(element, whatIs(first) + " stands where the value of " + tag(name) +
                           " is expected: the music disk rejects the whole catalogue; move it out of " + tag(name) +
                           " or after the value");
        return v;
    }
    v.read = true;
    v.text = first->Value();
    return v;
}

CatalogueWalk::Value CatalogueWalk::value(TiXmlElement* parent, const char* name, const std::string& parentName) {
    TiXmlElement* element = child(parent, name, parentName);
    return element ? elementValue(element) : Value();
}

// Parses with toUnsigned or toInt, where a thrown XmlError becomes an error. Then it checks
// whether the trimmed text was only an optional sign and digits. For " 12s ", 12 is parsed, the
// trimmed text is "12s", the scan stops at index 2 of 3, and a warning says it is read as 12. The
// finding uses the value's line, or the element's row when that is 0.
bool CatalogueWalk::number(TiXmlElement* element, const Value& v, const std::string& what, bool isUnsigned,
                           long long& result) {
    // First as the program reads it (stream extraction), then whether that was all.
    try {
        result = isUnsigned ? static_cast<long long>(toUnsigned(v.text, what)) : toInt(v.text, what);
    } catch (const XmlError&) {
        report.error(file, v.line ? v.line : element->Row(),
                     what + " " + quote(v.text) + " is not a " + (isUnsigned ? "whole number of seconds" : "number") +
                         ": the music disk rejects the whole catalogue; write " +
                         (isUnsigned ? "the seconds as digits only" : "a whole number"));
        return false;
    }
    // Trimming only happens after a successful parse, so the text is known to hold a non-space
    // character here.
    const size_t end = v.text.find_last_not_of(" \t\n\r\f\v");
    const size_t start = v.text.find_first_not_of(" \t\n\r\f\v");
    std::string digits = v.text.substr(start, end - start + 1);
    // One leading sign is allowed before the digits.
    size_t i = (digits[0] == '+' || digits[0] == '-') ? 1 : 0;
    while (i < digits.size() && digits[i] >= '0' && digits[i] <= '9')
        ++i;
    if (i != digits.size())
        report.warning(file, v.line ? v.line : element->Row(),
                       what + " " + quote(v.text) + " is read as " + std::to_string(result) +
                           ", the rest is ignored; write only the number");
    return true;
}

// The index is read as a signed number and narrowed to int. A missing or unparsable attribute is
// an error, and result is left as it was.
bool CatalogueWalk::indexOf(TiXmlElement* element, const std::string& what, int& result) {
    const std::string* attribute = element->Attribute(std::string("index"));
    if (!attribute) {
        error(element, "the " + what + " " + tag(element->Value()) +
                           " has no index attribute: the music disk rejects the whole catalogue; add index=\"N\"");
        return false;
    }
    // The attribute is wrapped in a Value on the element's line, so that number() reports it
    // there.
    Value v;
    v.read = true;
    v.text = *attribute;
    v.line = element->Row();
    long long number = 0;
    if (!this->number(element, v, "the " + what + " index", false, number))
        return false;
    result = static_cast<int>(number);
    return true;
}

void CatalogueWalk::unknownChildren(TiXmlElement* element, const std::string& kind) {
    // at() throws for a kind that is not a key of knownChildren, so callers may pass only
    // compilation, part, track or artist.
    const std::set<std::string>& known = knownChildren.at(kind);
    for (TiXmlElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement())
        if (!known.count(c->Value()))
            warning(c, "the music disk does not read " + tag(c->Value()) + " in " + tag(element->Value()) +
                           " and ignores it; check the name, or remove it");
}

// Child nodes that are not elements are reported and left out. The result holds only the elements,
// in document order, so one stray node does not stop the walk.
std::vector<TiXmlElement*> CatalogueWalk::listElements(TiXmlElement* list, const char* itemKind) {
    std::vector<TiXmlElement*> elements;
    for (TiXmlNode* node = list->FirstChild(); node; node = node->NextSibling()) {
        if (TiXmlElement* element = node->ToElement()) {
            elements.push_back(element);
            continue;
        }
        error(node, whatIs(node) + " stands among the " + itemKind + "s in " + tag(list->Value()) +
                        ", where the music disk takes every entry for a " + itemKind +
                        " and rejects the whole catalogue; move it out of " + tag(list->Value()));
    }
    return elements;
}

void CatalogueWalk::compilation(TiXmlElement* root, CheckedCatalogue& out) {
    unknownChildren(root, "compilation");
    const Value title = value(root, "title", "compilation");
    out.title = title.text;
    // version and releasedate are checked only for being present and holding text; their values
    // are not kept.
    value(root, "version", "compilation");
    value(root, "releasedate", "compilation");
    const Value path = value(root, "path", "compilation");
    out.path = path.text;
    out.pathLine = path.line;
    TiXmlElement* parts = child(root, "parts", "compilation");
    if (!parts)
        return;
    // One map serves all parts of the compilation, so part indices must be unique across the whole
    // catalogue.
    std::map<int, int> partIndices;
    for (TiXmlElement* element : listElements(parts, "part"))
        part(element, out, partIndices);
}

void CatalogueWalk::part(TiXmlElement* element, CheckedCatalogue& out, std::map<int, int>& partIndices) {
    const std::string kind = element->Value();
    int index = 0;
    // When the index cannot be read it stays 0, and later findings take indexRead into account.
    const bool indexRead = indexOf(element, "part", index);
    if (indexRead) {
        // emplace keeps the first line for an index, so a third duplicate is also reported against
        // the first one.
        auto seen = partIndices.emplace(index, element->Row());
        if (!seen.second)
            error(element, "part index " + std::to_string(index) + " is also the index of the part on line " +
                               std::to_string(seen.first->second) +
                               ": the track list numbers both parts' tracks alike; give each part its own index");
    }
    unknownChildren(element, "part");
    value(element, "title", kind);
    const Value path = value(element, "path", kind);
    CheckedPart checked;
    checked.line = element->Row();
    checked.path = path.text;
    checked.pathLine = path.line;
    // The part is recorded before its tracks are walked, even when its index or path is missing,
    // so out.parts lists every part element.
    out.parts.push_back(checked);
    TiXmlElement* tracks = child(element, "tracks", kind);
    if (!tracks)
        return;
    // A fresh map for each part: two parts may both have a track 1, but one part may not have two.
    std::map<int, int> trackIndices;
    for (TiXmlElement* t : listElements(tracks, "track"))
        track(t, checked, index, indexRead, trackIndices, out);
}

void CatalogueWalk::track(TiXmlElement* element, const CheckedPart& part, int partIndex, bool partIndexRead,
                          std::map<int, int>& trackIndices, CheckedCatalogue& out) {
    const std::string kind = element->Value();
    CheckedTrack t;
    t.line = element->Row();
    t.partIndex = partIndex;
    // The part index is stored even when it could not be read, in which case it is 0.
    const bool indexRead = indexOf(element, "track", t.index);
    if (indexRead) {
        auto seen = trackIndices.emplace(t.index, element->Row());
        if (!seen.second) {
            std::string label = std::to_string(t.index);
            // The label pads one digit to two, as the track list shows it: part 2, track 3 gives
            // "203", and without a readable part index just "03".
            if (label.size() == 1)
                label = "0" + label;
            error(element, "track index " + std::to_string(t.index) + " is also the index of the track on line " +
                               std::to_string(seen.first->second) + ": both show as " +
                               (partIndexRead ? std::to_string(partIndex) : std::string("")) + label +
                               " in the track list; give each track of a part its own index");
        }
    }
    unknownChildren(element, "track");
    const Value title = value(element, "title", kind);
    t.title = title.text;
    // A missing title falls back to the track's line, so findings about it still point somewhere.
    t.titleLine = title.line ? title.line : t.line;
    if (TiXmlElement* duration = child(element, "duration", kind)) {
        const Value v = elementValue(duration);
        t.durationLine = duration->Row();
        long long seconds = 0;
        // A duration is kept only when the element holds text that parses as unsigned; otherwise
        // hasDuration stays false. It is then narrowed to unsigned.
        if (v.read && number(duration, v, "the duration", true, seconds)) {
            t.hasDuration = true;
            t.duration = static_cast<unsigned>(seconds);
        }
    }
    const Value filename = value(element, "filename", kind);
    t.filename = filename.text;
    t.filenameLine = filename.line ? filename.line : t.line;
    const Value infofile = value(element, "infofile", kind);
    t.infofile = infofile.text;
    t.infofileLine = infofile.line ? infofile.line : t.line;
    // <artist> is required like the others, so child() reports its absence. Its line then falls
    // back to the track's.
    if (TiXmlElement* artist = child(element, "artist", kind)) {
        unknownChildren(artist, "artist");
        const Value name = value(artist, "name", "artist");
        t.artist = name.text;
        t.artistLine = name.line ? name.line : artist->Row();
    } else {
        t.artistLine = t.line;
    }
    // The artist's name and the title are measured in characters with countCharacters, not bytes.
    // A missing value is empty, measures 0 and adds no second finding.
    for (const auto& [name, line, what] : {std::make_tuple(&t.artist, t.artistLine, "artist's <name>"),
                                           std::make_tuple(&t.title, t.titleLine, "<title>")}) {
        const size_t length = countCharacters(*name);
        if (length > longestTrackName)
            report.error(file, line,
                         std::string("the ") + what + " has " + std::to_string(length) +
                             " characters: the music disk cuts it to its first " + std::to_string(longestTrackName) +
                             "; shorten it");
    }
    // A folder is set only when both paths were read: "comp" and "p1" give "comp/p1/". Otherwise
    // folder and partPath stay empty.
    if (!out.path.empty() && !part.path.empty()) {
        t.folder = out.path + "/" + part.path + "/";
        t.partPath = part.path;
    }
    out.tracks.push_back(t);
}

} // namespace

// Looks at byte order marks first. The UTF-32 little-endian mark begins with the UTF-16 one (FF
// FE), so UTF-32 must be tested first or it would be named UTF-16.
std::string unreadableEncoding(const std::string& bytes) {
    const auto starts = [&](const char* prefix, size_t n) {
        return bytes.size() >= n && std::memcmp(bytes.data(), prefix, n) == 0;
    };
    const char* what = nullptr;
    if (starts("\xFF\xFE\x00\x00", 4) || starts("\x00\x00\xFE\xFF", 4))
        what = "it is written in UTF-32";
    else if (starts("\xFF\xFE", 2) || starts("\xFE\xFF", 2))
        what = "it is written in UTF-16";
    else if (bytes.find('\0') != std::string::npos) {
        // Text in UTF-16 without a byte order mark has a NUL beside nearly every letter.
        size_t zeros = 0;
        for (char c : bytes)
            zeros += c == '\0' ? 1 : 0;
        // At least a third of the bytes being NUL counts as a wide encoding: with 90 bytes, 30
        // NULs give the UTF-16/UTF-32 message and 29 give the stray-NUL message.
        what = zeros * 3 >= bytes.size() ? "it looks like UTF-16 or UTF-32 (every other byte is 0)"
                                         : "it holds NUL bytes, where the music disk's reading stops";
    }
    // An empty result means none of these problems was found.
    if (!what)
        return std::string();
    return std::string(what) + "; the music disk reads text as UTF-8 or Latin-1: save it as UTF-8";
}

CheckedCatalogue checkCatalogueText(const std::string& bytes, const std::string& fileName, Report& report) {
    CheckedCatalogue out;
    const std::string encoding = unreadableEncoding(bytes);
    if (!encoding.empty()) {
        report.error(fileName, 0, encoding);
        return out;
    }
    // Too deep a catalogue is refused before it is parsed, by the program's own check
    // and in its words.
    const std::string utf8 = toUtf8(bytes);
    const std::string folded = foldLineEnds(utf8);
    const std::string tooDeep = xmlNestingProblem(folded, fileName);
    if (!tooDeep.empty()) {
        report.error(fileName, xmlNestingDepth(folded).line,
                     tooDeep + ": the music disk rejects the whole catalogue; nest its elements no deeper than " +
                         std::to_string(maxXmlNesting) + " levels");
        return out;
    }
    TiXmlDocument document;
    try {
        parseDocument(document, utf8, fileName);
    } catch (const XmlError&) {
        // The column is added only when TinyXML gives a row above 0.
        std::string what = document.ErrorDesc();
        report.error(fileName, document.ErrorRow(),
                     "not well-formed XML (" + what + (document.ErrorRow() > 0
                                                         ? ", column " + std::to_string(document.ErrorCol())
                                                         : std::string()) +
                         "): the music disk rejects the whole catalogue; correct the XML there");
        return out;
    }
    // parsed is set as soon as the XML parses, even if the <compilation> check below then fails.
    out.parsed = true;
    TiXmlElement* root = document.FirstChildElement("compilation");
    if (!root) {
        report.error(fileName, 0,
                     "no <compilation> element: the music disk rejects the catalogue; the whole catalogue goes "
                     "inside <compilation>...</compilation>");
        return out;
    }
    // A temporary walker; all its findings go into report, and its data into out.
    CatalogueWalk(fileName, report).compilation(root, out);
    return out;
}
