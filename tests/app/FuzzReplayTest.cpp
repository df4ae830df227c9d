// Every input a fuzzer once broke the program with, kept under
// tests/fuzz-regressions/<target>/, goes again through the same entry function the
// fuzzer used, built with the ordinary compiler: it must come back without a crash, a
// sanitizer report or a broken invariant (which would abort this test program).

#include "fuzz/FuzzTargets.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>

using namespace testing_support;

namespace {

const std::string keptInputs = std::string(MUSICDISK_SOURCE_DIR) + "/tests/fuzz-regressions";

std::vector<std::string> listFolder(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                names.push_back(entry->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(FuzzReplay, EveryKeptFolderNamesAFuzzTarget) {
    for (const std::string& folder : listFolder(keptInputs)) {
        std::vector<uint8_t> none;
        EXPECT_TRUE(fuzz::runTarget(folder, none.data(), 0)) << "no fuzz target called " << folder;
    }
}

TEST(FuzzReplay, KeptInputsRunCleanly) {
    size_t replayed = 0;
    for (const char* target : fuzz::targetNames) {
        for (const std::string& name : listFolder(keptInputs + "/" + target)) {
            SCOPED_TRACE(std::string(target) + "/" + name);
            const std::string bytes = readFile(keptInputs + "/" + target + "/" + name);
            ASSERT_TRUE(fuzz::runTarget(target, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
            ++replayed;
        }
    }
    EXPECT_GT(replayed, 0u) << "nothing kept under " << keptInputs;
}
