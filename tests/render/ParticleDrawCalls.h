#pragma once
// The render GL tests see every glDrawArrays and glBegin the program makes: the test
// executable defines both functions itself (they take precedence over libGL's for the
// program's own code), records the call and passes it on to libGL.

#include <vector>

namespace testing_support {

struct DrawArraysCall {
    unsigned mode;
    int first;
    int count;
};

struct DrawCallLog {
    std::vector<DrawArraysCall> drawArrays;
    int begins = 0; // immediate-mode batches
    void reset() {
        drawArrays.clear();
        begins = 0;
    }
};

extern DrawCallLog drawCallLog;

} // namespace testing_support
