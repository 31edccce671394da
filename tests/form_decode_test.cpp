#include <gtest/gtest.h>

#include "form_decode.h"

namespace {

struct Component_Case {
    const char* raw;
    bool ok;
    const char* decoded;
};

TEST(FormDecode, ComponentTable) {
    const Component_Case cases[] = {
        {"get_information", true, "get_information"},
        {"a+b", true, "a b"},
        {"%2Fx%2f", true, "/x/"},
        {"%41%42", true, "AB"},
        {"100%25", true, "100%"},
        {"", true, ""},
        {"%", false, nullptr},
        {"%4", false, nullptr},
        {"ab%", false, nullptr},
        {"%zz", false, nullptr},
        {"%G1", false, nullptr},
        {"%00", false, nullptr},
        {"get_information%00x", false, nullptr},
        {"%e2%82%ac", true, "\xe2\x82\xac"},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(Decode_Form_Component(c.raw, out), c.ok) << c.raw;
        if (c.ok) {
            EXPECT_EQ(out, c.decoded) << c.raw;
        }
    }
}

TEST(FormDecode, PairsKeepOrderAndMarkInvalidValues) {
    std::vector<Form_Pair> pairs;
    Parse_Form("a=1&&b&c=x%zz&d%zz=2&a=3&e=", pairs);
    ASSERT_EQ(pairs.size(), 5u);
    EXPECT_EQ(pairs[0].name, "a");
    EXPECT_EQ(pairs[0].value, "1");
    EXPECT_TRUE(pairs[0].valid);
    EXPECT_EQ(pairs[1].name, "b");
    EXPECT_EQ(pairs[1].value, "");
    EXPECT_TRUE(pairs[1].valid);
    EXPECT_EQ(pairs[2].name, "c");
    EXPECT_FALSE(pairs[2].valid);
    EXPECT_EQ(pairs[3].name, "a");
    EXPECT_EQ(pairs[3].value, "3");
    EXPECT_EQ(pairs[4].name, "e");
    EXPECT_TRUE(pairs[4].valid);
}

}  // namespace
