/*
 * Checks xmlNestingDepth, which measures how deep a document's elements nest, against the depth
 * TinyXML's own parse reaches, its cut-off past a limit with the line where that happened, the
 * message xmlNestingProblem builds from it, and readCompilation's refusal of an over-deep
 * catalogue. treeDepth parses the same text with TinyXML and walks the built tree with an explicit
 * stack, so no case can overflow the test's own call stack. Each case is checked against a fixed
 * answer and against that tree.
 */
#include "app/XmlNesting.h"

#include "app/Catalogue.h"
#include "app/XmlLookup.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <utility>
#include <vector>

namespace {

// nested(2) is "<e><e>x</e></e>".
std::string nested(int levels, const std::string& inner = "x") {
    std::string text;
    for (int k = 0; k < levels; ++k)
        text += "<e>";
    text += inner;
    for (int k = 0; k < levels; ++k)
        text += "</e>";
    return text;
}

// How deep the elements TinyXML actually built nest (walked without recursion), also
// after a parse that stopped with an error: what it read is kept.
int treeDepth(const std::string& text) {
    std::string padded = text;
    // The NUL bytes end the C string and leave 16 zero bytes behind it, so a parser that looks a
    // few bytes ahead stays inside the buffer.
    padded.append(16, '\0');
    TiXmlDocument document;
    document.Parse(padded.c_str(), nullptr, TIXML_ENCODING_UTF8);
    int deepest = 0;
    // Depth-first stack of (node, depth): the document is depth 0 and only element children count
    // as one level deeper.
    std::vector<std::pair<const TiXmlNode*, int>> pending = {{&document, 0}};
    while (!pending.empty()) {
        auto [node, depth] = pending.back();
        pending.pop_back();
        for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling())
            if (child->ToElement()) {
                deepest = std::max(deepest, depth + 1);
                pending.push_back({child, depth + 1});
            }
    }
    return deepest;
}

} // namespace

// Each document is read by TinyXML too: the scan must never find less nesting than
// TinyXML builds, or a deep document could slip past it.
TEST(XmlNesting, FindsTheDepthTinyXmlReaches) {
    struct Case {
        const char* what;
        std::string text;
        int depth;
    };
    const Case cases[] = {
        {"a catalogue",
         "<?xml version=\"1.0\"?><compilation><title>T</title><parts><part index=\"1\"><tracks>"
         "<track index=\"1\"><artist><name>N</name></artist></track></tracks></part></parts></compilation>",
         7},
        {"empty elements end with their tag", "<a><b/><b /><b x='1'/></a>", 2},
        {"markup inside a comment", "<a><!-- <b><c><d> --></a>", 1},
        {"markup inside CDATA", "<a><![CDATA[<b><c><d>]]></a>", 1},
        {"end tags and '>' inside quoted values", "<a x=\"</a></a>\"><b y='/>'><c/></b></a>", 3},
        {"'>' inside the declaration's version", "<?xml version=\">\" ?><a><b></b></a>", 2},
        {"an instruction ends at its first '>'", "<?pi a><a><b><c/></b></a>", 3},
        {"a DOCTYPE ends at its first '>'", "<!DOCTYPE a><a><b/></a>", 2},
        {"end tags at the top level", "</a></a><a><b/></a>", 2},
        {"white space after '<' is no element", "< a><b/></a>", 1},
        {"end tags skipped by a hexadecimal reference", "<a>&#x</a></a></a>x1;<b><c></c></b></a>", 3},
        {"end tags skipped by a decimal reference", "<a>&#</a></a>#1;<b/></a>", 2},
        {"a reference in a value runs past its quote", "<a x=\"&#x\"></a></a>x1;\"><b/></a>", 2},
        {"named references", "<a x=\"&quot;&amp;\">&lt;b&gt;<b/></a>", 2},
        {"a lead byte takes the quote after it", "<a x=\"\xC3\"><b/>\"/>", 1},
        {"an unclosed document", "<a><a><a>", 3},
        {"text after an error is not read", "<a><b x=y'></b><c><d><e/></d></c></a>", 2},
        {"nothing after the first NUL", std::string("<a>") + '\0' + "<b><c/></b></a>", 1},
        {"32 levels", nested(32), 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A limit of 1000 is far above every case, so the scan reports its full depth.
        EXPECT_EQ(xmlNestingDepth(c.text, 1000).depth, c.depth);
        // More than TinyXML builds is allowed, for instance after a parse error; fewer is not.
        EXPECT_GE(xmlNestingDepth(c.text, 1000).depth, treeDepth(c.text));
    }
}

TEST(XmlNesting, StopsCountingPastTheLimitAndNamesTheLine) {
    const std::string deep = "<?xml version=\"1.0\"?>\n<compilation>\n<parts>\n" + nested(50000) + "</parts>";
    const XmlNesting nesting = xmlNestingDepth(deep, maxXmlNesting);
    EXPECT_EQ(nesting.depth, maxXmlNesting + 1);
    EXPECT_EQ(nesting.line, 4);
    EXPECT_EQ(xmlNestingProblem(deep, "velmora2.xml"),
              "Couldn't load velmora2.xml: its elements nest deeper than 32 levels (line 4)");
    // Exactly the limit is accepted, one more level is refused.
    EXPECT_EQ(xmlNestingProblem(nested(maxXmlNesting), "velmora2.xml"), "");
    EXPECT_NE(xmlNestingProblem(nested(maxXmlNesting + 1), "velmora2.xml"), "");
    EXPECT_EQ(xmlNestingDepth("no markup at all").line, 0);
}

TEST(XmlNesting, CatalogueNestedTooDeepIsRefusedBeforeItIsParsed) {
    testing_support::TempDir dir;
    const std::string file = dir.file("velmora2.xml");
    testing_support::writeFile(file, "<compilation><title>T</title><parts>" + nested(50000) + "</parts></compilation>");
    // A 50,000-deep document must come back as an XmlError naming the nesting limit, not crash the
    // reader or be read.
    try {
        readCompilation(file);
        FAIL() << "a catalogue nested 50,000 deep was read";
    } catch (const XmlError& error) {
        EXPECT_NE(std::string(error.what()).find("nest deeper than 32 levels"), std::string::npos) << error.what();
    }
}
