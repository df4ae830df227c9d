/*
 * Finds, in the catalogue's raw bytes, the text of the first <duration> of each track and splices
 * new values in without touching any other byte. scan turns the markup into a tree of Node records
 * that hold only byte offsets into the scanned string. findDurations walks compilation, parts,
 * each part's tracks and each track's children, then trims white space from the duration's
 * content. replaceDurations copies the bytes forward with a single cursor, so it needs the spots
 * in ascending byte order, as findDurations returns them.
 */
#include "DurationEdit.h"

#include <cstring>
#include <memory>

namespace {

// One element found by scan; its offsets index the scanned string, and children holds the nested
// elements in document order.
struct Node {
    std::string name;
    size_t start = 0;        // '<' of the start tag
    size_t contentBegin = 0; // after the start tag's '>'
    size_t contentEnd = 0;   // '<' of the end tag (contentBegin for an empty element)
    // Set once anything but plain text sits directly inside: a child element, a comment, a CDATA
    // section or an '&' reference; it is also preset for self-closing elements.
    bool markupInside = false;
    std::vector<std::unique_ptr<Node>> children;
};

// Characters that continue a tag name: anything but white space, '/', '>' or NUL, so "<duration/>"
// yields the name "duration".
bool nameCharacter(char c) {
    return !(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '/' || c == '>' || c == '\0');
}

// Builds the element tree of the document; false when its markup cannot be followed.
bool scan(const std::string& s, Node& root) {
    // The elements whose end tag is still to come; root stays at the bottom, so text outside every
    // element marks the root.
    std::vector<Node*> open{&root};
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] != '<') {
            if (s[i] == '&')
                open.back()->markupInside = true;
            ++i;
            continue;
        }
        // Searches from the current '<', moves i past the terminator, and fails when the
        // terminator never occurs, so an unterminated comment or section rejects the whole
        // document.
        const auto skipTo = [&](const char* end) {
            const size_t at = s.find(end, i);
            if (at == std::string::npos)
                return false;
            i = at + std::strlen(end);
            return true;
        };
        // "<!--" and "<![CDATA[" are tested before the general "<!" case, which would otherwise
        // end them at their first '>'.
        if (s.compare(i, 4, "<!--") == 0) {
            open.back()->markupInside = true;
            if (!skipTo("-->"))
                return false;
        } else if (s.compare(i, 9, "<![CDATA[") == 0) {
            open.back()->markupInside = true;
            if (!skipTo("]]>"))
                return false;
        } else if (s.compare(i, 2, "<?") == 0) {
            if (!skipTo("?>"))
                return false;
        } else if (s.compare(i, 2, "<!") == 0) {
            if (!skipTo(">"))
                return false;
        } else if (s.compare(i, 2, "</") == 0) {
            // With only the root open there is nothing to close. End-tag names are not compared
            // with the open element's name; any "</" closes the innermost open element.
            if (open.size() < 2)
                return false;
            open.back()->contentEnd = i;
            open.pop_back();
            if (!skipTo(">"))
                return false;
        } else {
            auto node = std::make_unique<Node>();
            node->start = i;
            size_t j = i + 1;
            while (j < s.size() && nameCharacter(s[j]))
                ++j;
            node->name = s.substr(i + 1, j - i - 1);
            // Attributes: a quoted value may hold '>'.
            char quote = 0;
            for (; j < s.size(); ++j) {
                if (quote) {
                    if (s[j] == quote)
                        quote = 0;
                } else if (s[j] == '"' || s[j] == '\'') {
                    quote = s[j];
                } else if (s[j] == '>') {
                    break;
                }
            }
            // A start tag with no closing '>' before the end of the input rejects the document.
            if (j >= s.size())
                return false;
            // A '/' just before '>' marks a self-closing element; it is never pushed, and its
            // content is empty, with contentBegin equal to contentEnd.
            const bool empty = s[j - 1] == '/';
            i = j + 1;
            node->contentBegin = node->contentEnd = i;
            node->markupInside = empty; // <duration/> has no value to replace
            Node* raw = node.get();
            // The parent now holds markup, so a <duration> that contains a child element is not
            // plain.
            open.back()->markupInside = true;
            open.back()->children.push_back(std::move(node));
            if (!empty)
                open.push_back(raw);
        }
    }
    // Every element must have been closed: "<a><b></b>" leaves a open and returns false.
    return open.size() == 1;
}

// Exact, case-sensitive match; later children with the same name are ignored.
const Node* firstChild(const Node& parent, const char* name) {
    for (const auto& c : parent.children)
        if (c->name == name)
            return c.get();
    return nullptr;
}

// Lines as the program counts them: a line feed, a carriage return with a line feed,
// or a lone carriage return ends a line.
int lineAt(const std::string& s, size_t at) {
    int line = 1;
    for (size_t i = 0; i < at && i < s.size(); ++i) {
        if (s[i] == '\n')
            ++line;
        else if (s[i] == '\r' && (i + 1 >= s.size() || s[i + 1] != '\n'))
            ++line;
    }
    return line;
}

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

} // namespace

// Each child of <tracks> yields one spot, whatever its name. The result is empty when scan fails
// or when <compilation> or <parts> is missing.
std::vector<DurationSpot> findDurations(const std::string& bytes) {
    std::vector<DurationSpot> spots;
    Node document;
    if (!scan(bytes, document))
        return spots;
    const Node* compilation = firstChild(document, "compilation");
    const Node* parts = compilation ? firstChild(*compilation, "parts") : nullptr;
    if (!parts)
        return spots;
    for (const auto& part : parts->children) {
        const Node* tracks = firstChild(*part, "tracks");
        if (!tracks)
            continue;
        for (const auto& track : tracks->children) {
            DurationSpot spot;
            if (const Node* duration = firstChild(*track, "duration")) {
                size_t begin = duration->contentBegin, end = duration->contentEnd;
                // Example: content "\n  245 \n" starting at offset 10 ends at 18; begin moves to
                // 13 and end to 16, so only "245" is replaced and the indentation stays.
                while (begin < end && space(bytes[begin]))
                    ++begin;
                while (end > begin && space(bytes[end - 1]))
                    --end;
                spot.begin = begin;
                spot.end = end;
                // Counted from the '<' of the start tag, for comparison with the line the
                // program's reader recorded.
                spot.line = lineAt(bytes, duration->start);
                spot.plain = !duration->markupInside;
            }
            spots.push_back(spot);
        }
    }
    return spots;
}

std::string replaceDurations(const std::string& bytes, const std::vector<DurationSpot>& spots,
                             const std::vector<std::string>& values) {
    std::string out;
    out.reserve(bytes.size());
    size_t at = 0;
    for (size_t i = 0; i < spots.size() && i < values.size(); ++i) {
        if (values[i].empty() || spots[i].line == 0)
            continue;
        out.append(bytes, at, spots[i].begin - at);
        out += values[i];
        at = spots[i].end;
    }
    // Everything after the last replaced value is copied unchanged.
    out.append(bytes, at, std::string::npos);
    return out;
}
