#include "app/XmlNesting.h"

#include <cctype>
#include <cstring>

namespace {

// The walk follows TinyXML 2.6's reader step by step. Where TinyXML would give up with
// an error, the walk ends too: TinyXML reads nothing after its first error, so what
// follows cannot make its stack deeper. Everywhere else the walk must end each piece
// of markup exactly where TinyXML ends it; a walk that ended a quoted value or a
// character reference early would see end tags that TinyXML skips, and count too low.
class Walk {
public:
    explicit Walk(const std::string& text, int limit)
        : s(reinterpret_cast<const unsigned char*>(text.c_str())), n(std::strlen(text.c_str())), limit(limit) {}

    XmlNesting run() {
        while (i < n && result.depth <= limit) {
            if (s[i] != '<') {
                if (!text())
                    break;
            } else if (!markup()) {
                break;
            }
        }
        return result;
    }

    size_t deepestAt = 0; // offset of the element that set result.depth

private:
    const unsigned char* s; // NUL-terminated
    const size_t n;         // up to the first NUL, as TinyXML sees the text
    const int limit;
    size_t i = 0;
    int depth = 0;
    XmlNesting result;

    static bool space(unsigned char c) { return std::isspace(c) != 0; }
    // Letters as TinyXML takes them: any byte from 127 up may start or continue a name.
    static bool nameStart(unsigned char c) { return c >= 127 || std::isalpha(c) || c == '_'; }
    static bool nameChar(unsigned char c) {
        return c >= 127 || std::isalnum(c) || c == '_' || c == '-' || c == '.' || c == ':';
    }
    static bool hexDigit(unsigned char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    bool startsWith(size_t at, const char* word, bool ignoreCase = false) const {
        for (size_t k = 0; word[k]; ++k) {
            if (at + k >= n)
                return false;
            unsigned char c = s[at + k];
            unsigned char w = static_cast<unsigned char>(word[k]);
            if (ignoreCase && c < 128)
                c = static_cast<unsigned char>(std::tolower(c));
            if (c != w)
                return false;
        }
        return true;
    }

    // White space, and the three byte-order marks TinyXML skips with it.
    size_t skipSpace(size_t at) const {
        while (at < n) {
            if (s[at] == 0xEF && at + 2 < n &&
                ((s[at + 1] == 0xBB && s[at + 2] == 0xBF) || (s[at + 1] == 0xBF && (s[at + 2] == 0xBE || s[at + 2] == 0xBF)))) {
                at += 3;
            } else if (space(s[at])) {
                ++at;
            } else {
                break;
            }
        }
        return at;
    }

    // Past the next occurrence of `word` at or after `from`; npos when there is none.
    size_t pastNext(size_t from, const char* word) const {
        const size_t length = std::strlen(word);
        for (size_t at = from; at + length <= n; ++at)
            if (std::memcmp(s + at, word, length) == 0)
                return at + length;
        return std::string::npos;
    }

    // One character of text or of a quoted value: a UTF-8 lead byte takes its whole
    // sequence, whatever the bytes after it are; '&' starts a reference. npos where
    // TinyXML fails, or would step past the end.
    size_t nextChar(size_t at) const {
        const unsigned char c = s[at];
        size_t length = 1;
        if (c >= 0xC2 && c <= 0xDF)
            length = 2;
        else if (c >= 0xE0 && c <= 0xEF)
            length = 3;
        else if (c >= 0xF0 && c <= 0xF4)
            length = 4;
        if (length == 1)
            return c == '&' ? pastReference(at) : at + 1;
        return at + length <= n ? at + length : std::string::npos;
    }

    // A reference at '&'. "&#" takes everything up to the next ';' anywhere ahead (markup
    // included) as long as the characters just before that ';' are digits back to a '#'
    // (hexadecimal digits back to an 'x' after "&#x"): TinyXML checks them from the
    // ';' backwards. The five named entities take their own length; any other '&' is one
    // character.
    size_t pastReference(size_t at) const {
        if (at + 2 < n && s[at + 1] == '#') {
            const bool hex = s[at + 2] == 'x';
            if (hex && at + 3 >= n)
                return std::string::npos;
            const void* found = std::memchr(s + at + (hex ? 3 : 2), ';', n - at - (hex ? 3 : 2));
            if (!found)
                return std::string::npos;
            const size_t semicolon = static_cast<const unsigned char*>(found) - s;
            for (size_t k = semicolon - 1; s[k] != (hex ? 'x' : '#'); --k)
                if (hex ? !hexDigit(s[k]) : !(s[k] >= '0' && s[k] <= '9'))
                    return std::string::npos;
            return semicolon + 1;
        }
        static const char* const named[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
        for (const char* entity : named)
            if (startsWith(at, entity))
                return at + std::strlen(entity);
        return at + 1;
    }

    // Text up to the next '<'.
    bool text() {
        while (i < n && s[i] != '<') {
            if (space(s[i])) {
                ++i;
                continue;
            }
            const size_t next = nextChar(i);
            if (next == std::string::npos)
                return false;
            i = next;
        }
        return true;
    }

    // A name; false when none starts here.
    bool name() {
        if (i >= n || !nameStart(s[i]))
            return false;
        while (i < n && nameChar(s[i]))
            ++i;
        return true;
    }

    // name = value, the value quoted with ' or ", or unquoted up to white space, '/' or '>'.
    bool attribute() {
        if (!name() || i >= n)
            return false;
        i = skipSpace(i);
        if (i >= n || s[i] != '=')
            return false;
        i = skipSpace(i + 1);
        if (i >= n)
            return false;
        const unsigned char quote = s[i];
        if (quote == '\'' || quote == '"') {
            ++i;
            while (i < n && s[i] != quote) {
                const size_t next = nextChar(i);
                if (next == std::string::npos)
                    return false;
                i = next;
            }
            if (i >= n)
                return false;
            ++i;
            return true;
        }
        while (i < n && !space(s[i]) && s[i] != '/' && s[i] != '>') {
            if (s[i] == '\'' || s[i] == '"')
                return false;
            ++i;
        }
        return true;
    }

    void enter() {
        ++depth;
        if (depth > result.depth) {
            result.depth = depth;
            deepestAt = i;
        }
    }

    // An element's start tag, from its '<': the element counts from here.
    bool startTag() {
        enter();
        i = skipSpace(i + 1);
        if (!name() || i >= n)
            return false;
        for (;;) {
            i = skipSpace(i);
            if (i >= n)
                return false;
            if (s[i] == '/') {
                if (i + 1 >= n || s[i + 1] != '>')
                    return false;
                i += 2;
                --depth; // an empty element ends with its tag
                return true;
            }
            if (s[i] == '>') {
                ++i;
                return true;
            }
            if (!attribute() || i >= n)
                return false;
        }
    }

    // "<?xml": up to the first '>' outside the values of version, encoding and standalone.
    bool declaration() {
        i += 5;
        while (i < n) {
            if (s[i] == '>') {
                ++i;
                return true;
            }
            i = skipSpace(i);
            if (startsWith(i, "version", true) || startsWith(i, "encoding", true) ||
                startsWith(i, "standalone", true)) {
                if (!attribute())
                    return false;
            } else {
                while (i < n && s[i] != '>' && !space(s[i]))
                    ++i;
            }
        }
        return false;
    }

    bool skipPast(size_t from, const char* end) {
        const size_t past = pastNext(from, end);
        if (past == std::string::npos)
            return false;
        i = past;
        return true;
    }

    // Markup at '<', told apart in TinyXML's order.
    bool markup() {
        if (startsWith(i, "</")) {
            if (depth > 0) // at the top level TinyXML skips it as unknown markup
                --depth;
            return skipPast(i + 2, ">");
        }
        if (startsWith(i, "<?xml", true))
            return declaration();
        if (startsWith(i, "<!--"))
            return skipPast(i + 4, "-->");
        if (startsWith(i, "<![CDATA["))
            return skipPast(i + 9, "]]>");
        if (i + 1 < n && nameStart(s[i + 1]))
            return startTag();
        return skipPast(i + 1, ">"); // "<!DOCTYPE", "<?pi": TinyXML keeps them as unknown up to the first '>'
    }
};

} // namespace

XmlNesting xmlNestingDepth(const std::string& text, int limit) {
    Walk walk(text, limit);
    XmlNesting nesting = walk.run();
    if (nesting.depth > 0) {
        nesting.line = 1;
        for (size_t k = 0; k < walk.deepestAt && k < text.size(); ++k)
            if (text[k] == '\n')
                ++nesting.line;
    }
    return nesting;
}

std::string xmlNestingProblem(const std::string& text, const std::string& fileName) {
    const XmlNesting nesting = xmlNestingDepth(text, maxXmlNesting);
    if (nesting.depth <= maxXmlNesting)
        return std::string();
    return "Couldn't load " + fileName + ": its elements nest deeper than " + std::to_string(maxXmlNesting) +
           " levels (line " + std::to_string(nesting.line) + ")";
}
