#pragma once
// Where the catalogue's duration values lie in its bytes, so that they can be replaced
// and every other byte kept as it was. A light scan of the markup (elements, end tags,
// comments, CDATA sections, declarations, quoted attribute values) finds, in the
// catalogue's own bytes, the elements the program reads: the first <duration> of every
// track of every part, in play-list order.

#include <string>
#include <vector>

struct DurationSpot {
    size_t begin = 0;   // the value's first byte (white space around it stays)
    size_t end = 0;     // one past its last byte
    int line = 0;       // of the <duration> element, counted as the program counts lines
    bool plain = false; // the element holds only text: no markup, no character references
};

// The duration of each track in play-list order; empty when the markup cannot be
// followed (the program would reject such a catalogue anyway). A track without a
// <duration> has a spot with begin == end == 0 and line 0.
std::vector<DurationSpot> findDurations(const std::string& bytes);

// The bytes with each spot's value replaced by the matching text; spots with an empty
// replacement are left as they are.
std::string replaceDurations(const std::string& bytes, const std::vector<DurationSpot>& spots,
                             const std::vector<std::string>& values);
