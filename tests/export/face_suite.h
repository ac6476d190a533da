// A test suite that opens the pattern's face once, before its first test, and closes it after
// its last: fontconfig's match and FreeType's open are the slow part of every case.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "export/font.h"

class FaceSuite : public testing::Test {
protected:
    static void SetUpTestSuite() {
        face_ = new PatternFace;
        std::string error;
        ASSERT_TRUE(OpenPatternFace(*face_, error)) << error;
    }
    static void TearDownTestSuite() {
        delete face_;
        face_ = nullptr;
    }
    static inline PatternFace* face_ = nullptr;
};
