// Display codes into tag bytes and back, the old tag form, the backslash
// tag, and the expansion of value codes over variables and databases.
#include "engine/picture/text_codes.h"
#include "engine/picture/text_expansion.h"
#include "data/text_utils.h"
#include "engine/state/state_report.h"
#include "engine/messages/localize.h"
#include "../state/state_fixture.h"
#include "test_support.h"
#include <cstring>
#include <map>

using namespace state_test;

namespace {

std::string B(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(char(b));
    return s;
}

class TextCodeTest : public StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        g_VariableStore.variableBlocks.assign(10, std::vector<int32_t>(100));
        g_VariableStore.stringVariables.resize(10);
    }
    std::string Prepare(const std::string& text) {
        return ExpandSpecialCharacters(text, -1, -1, -1, false, false, nullptr, nullptr, false);
    }
    std::string Values(const std::string& text) {
        return ExpandSpecialCharacters(text, -1, -1, -1, true, false, nullptr, nullptr, false);
    }
};

TEST_F(TextCodeTest, DisplayCodesBecomeTags) {
    struct Case { const char* code; std::string tag; };
    const Case cases[] = {
        {"\\c[3]", B({1, 6, 2, 14, 14, 17, 1})},
        {"\\c[-4]", B({1, 6, 2, 14, 14, 14, 1})},
        {"\\f[1]", B({1, 5, 3, 14, 16, 1})},
        {"\\f[5000]", B({1, 5, 3, 14 + 15, 14 + 39, 1})},            // 999 = 15*64+39
        {"\\m[700]", B({1, 5, 4, 14 + 10, 14 + 0, 1})},              // screen width 640 = 10*64
        {"\\-[-100]", B({1, 3, 7, 20})},
        {"\\-[150]", B({1, 3, 7, 220})},
        {"\\sp[0]", B({1, 6, 12, 14 + 15, 14 + 63, 14 + 63, 1})},    // 65535
        {"\\sp[-3]", B({1, 6, 12, 14 + 15, 14 + 63, 14 + 63, 1})},
        {"\\sp[70000]", B({1, 6, 12, 14 + 14, 14 + 41, 14 + 32, 1})}, // 60000 = 14*4096+41*64+32
        {"\\space[-1000]", B({1, 4, 18, 14, 14})},
        {"\\space[2500]", B({1, 4, 18, 14 + 31, 14 + 16})},          // 2000 = 31*64+16
        {"\\mx[-20]", B({1, 5, 24, 0x5B, 0x42, 1})},
        {"\\cE[-5]", B({1, 5, 33, 14, 14, 14})},
        {"\\cS[2]", B({1, 5, 36, 14, 14, 17})},
        {"\\i[5]", B({1, 5, 22, 14, 14, 19})},
        {"\\iS[10000]", B({1, 5, 31, 14 + 2, 14 + 28, 14 + 15})},    // 9999 = 2*4096+28*64+15
        {"\\wE[9]", B({1, 5, 35, 14, 19, 1})},
        {"\\isize[50]", B({1, 5, 37, 14, 14, 14 + 50})},
        {"\\bx[10]", B({1, 5, 38, 14 + 78, 14 + 18, 1})},            // 5010 = 78*64+18
        {"\\f+[-4]", B({1, 5, 39, 14 + 78, 14 + 4, 1})},             // 4996
        {"\\ay[0]", B({1, 5, 30, 14 + 78, 14 + 8, 1})},              // 5000 = 78*64+8
        {"\\font[2]", B({1, 4, 17, 16, 1})},
        {"\\E\\N\\>\\<\\.\\!\\^", B({1, 2, 5, 1, 2, 6, 1, 2, 32, 1, 2, 11, 1, 2, 14, 1, 2, 15, 1, 2, 16})},
        {"<L><C><R>\\A+\\A-\\sh+\\sh-", B({1, 2, 19, 1, 2, 20, 1, 2, 21, 1, 2, 26, 1, 2, 27, 1, 2, 40, 1, 2, 41})},
        {"\\img[face.png]", B({1, 2, 23}) + "face.png]"},
        {"\\imgS[a]\\r[x,y]", B({1, 2, 34}) + "a]" + B({1, 2, 9}) + "x,y]"},
        {"\\q", B({1, 2, 1}) + "q"},
        {"\\\\", B({1, 2, 1})},
        {"a\rb", "ab"},
        {"\\c[ 7 x]", B({1, 6, 2, 14, 14, 21, 1})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Prepare(c.code), c.tag) << c.code;
    }
    EXPECT_TRUE(TakeReports().empty());
}

// File and image names: display codes become tags, value codes stay text.
TEST_F(TextCodeTest, TextCodesToTagsLeavesValuesAlone) {
    g_VariableStore.variableBlocks[0][3] = 42;
    EXPECT_EQ(ConvertTextCodesToTags("a\\\\b\\c[3]x"), "a" + B({1, 2, 1}) + "b" + B({1, 6, 2, 14, 14, 17, 1}) + "x");
    EXPECT_EQ(ConvertTextCodesToTags("\\v[3].png"), "\\v[3].png");
    EXPECT_TRUE(TakeReports().empty());
}

TEST_F(TextCodeTest, ConversionReportsAndLimits) {
    EXPECT_EQ(Prepare("\\c[12000]"), B({1, 6, 2, 14 + 2, 14 + 28, 14 + 15, 1}));
    ASSERT_EQ(world_.reports.size(), 1u);
    EXPECT_EQ(world_.reports[0].message, "エラー：\\cの[]内は9999以下までしか受け付けません");
    EXPECT_EQ(world_.reports[0].location, "指定色 > 12000");
    world_.reports.clear();

    // The font slot is held to 0..3 here, so no 0x00 or 0x01 byte can enter.
    EXPECT_EQ(Prepare("\\font[7]"), B({1, 4, 17, 17, 1}));
    EXPECT_EQ(Prepare("\\font[-13]"), B({1, 4, 17, 14, 1}));
    EXPECT_EQ(TakeReports(), std::vector<std::string>(2, "エラー：\\fontの[ ]内の値が0～3の範囲を超えています"));

    EXPECT_EQ(Prepare("ab\\c[2"), "ab" + B({1, 6, 2, 14, 14, 16, 1}) + "[2");
    EXPECT_EQ(TakeReports(), std::vector<std::string>{"エラー：\\cの「]」が見つかりません"});

    // The letter-spacing range is reported in test play only.
    Prepare("\\-[150]");
    EXPECT_TRUE(TakeReports().empty());
    world_.testPlay = true;
    Prepare("\\-[150]");
    ASSERT_EQ(world_.reports.size(), 1u);
    EXPECT_EQ(world_.reports[0].message, "エラー：\\-の数値が-100～100の範囲を超えています");
    EXPECT_EQ(world_.reports[0].location, "150");
    world_.reports.clear();

    const std::pair<const char*, const char*> brackets[] = {
        {"\\font[1", "エラー：\\fontの「]」が見つかりません"}, {"\\f[1", "エラー：\\fの「]」が見つかりません"},
        {"\\m[1", "エラー：\\mの「]」が見つかりません"},     {"\\-[1", "エラー：\\-の「]」が見つかりません"},
        {"\\sp[1", "エラー：\\spの「]」が見つかりません"},   {"\\space[1", "エラー：\\spaceの「]」が見つかりません"},
        {"\\iS[1", "エラー：\\iの「]」が見つかりません"},    {"\\ay[1", "エラー：\\ayの「]」が見つかりません"},
        {"\\cE[1", "エラー：\\cE[の「]」が見つかりません"},  {"\\f+[1", "エラー：\\f+[の「]」が見つかりません"},
    };
    for (const auto& [code, message] : brackets) {
        Prepare(code);
        EXPECT_EQ(TakeReports(), std::vector<std::string>{message}) << code;
    }
}

TEST_F(TextCodeTest, TagsBackToCodes) {
    const std::pair<const char*, const char*> cases[] = {
        {"\\c[12000]", "\\c[9999]"}, {"\\mx[-20]", "\\mx[-20]"}, {"\\cE[-1]", "\\cE[-1]"},
        {"\\cE[-5]", "\\cE[-1]"},    {"\\space[-1000]", "\\space[-1000]"}, {"\\space[2500]", "\\space[1000]"},
        {"\\sp[0]", "\\sp[65535]"},  {"\\-[-30]", "\\-[-30]"}, {"\\font[2]", "\\font[2]"},
        {"\\f+[7]x\\bx[3]", "\\f+[7]x\\bx[3]"}, {"\\isize[50]\\wE[2]", "\\isize[50]\\wE[2]"},
        {"\\\\", "\\"}, {"\\E\\c[7]\\r[", "\\E\\c[7]\\r["},
        {"<C>\\img[a]\\imgS[b]\\A+\\A-\\sh+\\sh-\\.\\!\\^\\>\\<", "<C>\\img[a]\\imgS[b]\\A+\\A-\\sh+\\sh-\\.\\!\\^\\>\\<"},
        {"plain text", "plain text"},
    };
    for (const auto& [code, back] : cases) {
        EXPECT_EQ(ConvertTagsToTextCodes(Prepare(code)), back) << code;
    }
    TakeReports();
    EXPECT_EQ(ConvertTagsAndEscapeNewlines("a\nb"), "a\\nb");
    EXPECT_EQ(ConvertTagsAndEscapeNewlines("\n\n" + B({1, 2, 5}) + "\n"), "\\n\\n\\E\\n");
    // Broken tags are never read past the text's end, and the loop ends.
    EXPECT_EQ(ConvertTagsToTextCodes(B({'x', 1, 6, 2, 14})), B({'x', 1, 6, 2, 14}));
    EXPECT_EQ(ConvertTagsToTextCodes(B({1, 2, 0, 'z'})), B({0, 'z'}));
    EXPECT_EQ(ConvertTagsToTextCodes(B({1, 2, 2, 'z'})), "z");   // colour tag too short for its number
    // A font digit kept to 8 bits comes back as the negative number it was.
    EXPECT_EQ(ConvertTagsToTextCodes(B({1, 4, 0x11, 0xFA, 1})), "\\font[-20]");
}

// A fixed sequence of numbers, the same on every run, for generated texts.
class FixedSequence {
public:
    explicit FixedSequence(uint32_t seed) : seed_(seed) {}
    uint32_t operator()() { return (seed_ = seed_ * 1103515245u + 12345u) >> 16; }

private:
    uint32_t seed_;
};

// A text shorter than `longest` bytes, each byte one of `bytes`.
template <size_t N>
std::string MixedBytes(FixedSequence& next, uint32_t longest, const uint8_t (&bytes)[N]) {
    std::string text(next() % longest, '\0');
    for (char& c : text) c = char(bytes[next() % N]);
    return text;
}

// The tags back to codes as first written: search from the start for the
// whole tag of the shortest length byte, replace it, start again. Slow on
// long texts, but it states the order in which tags that overlap, nest or
// meet are read, which the conversion keeps.
std::string ConvertTagsRestartingSearch(std::string text) {
    for (;;) {
        size_t found = std::string::npos;
        for (char l = 2; l <= 6 && found == std::string::npos; ++l) {
            const char prefix[2] = {'\x01', l};
            for (size_t at = text.find(prefix, 0, 2); at != std::string::npos; at = text.find(prefix, at + 1, 2))
                if (TagLengthAt(text, at)) {
                    found = at;
                    break;
                }
        }
        if (found == std::string::npos) return text;
        size_t length = 0;
        const std::string replacement = TagAsTextCode(text, found, &length);
        text.replace(found, length, replacement);
    }
}

TEST_F(TextCodeTest, TagsBackToCodesInTheOrderOfARestartedSearch) {
    const std::string colour = B({1, 6, 2, 14, 14, 21, 1});   // \c[7]
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"tags at both ends", B({1, 2, 5}) + "abc" + colour},
        {"adjacent tags", colour + colour + B({1, 2, 1, 1, 2, 6, 1, 5, 24, 0x5B, 0x42, 1})},
        {"unterminated tag at the end", "x" + colour + B({1, 6, 2, 14})},
        {"lone markers", B({1, 1, 1, 'a', 1})},
        {"shorter tag inside a longer one", B({1, 6, 2, 1, 2, 5, 1, 'z'})},
        {"tag over the length byte of another", B({1, 3, 1, 2, 5, 'x'})},
        {"removed tag joins a marker to a length", B({1, 1, 2, 63, 2, 5, 'q'})},
        {"removed tags in a row join", B({1, 1, 2, 63, 1, 2, 0, 2, 6})},
        {"code 0 of length 2 keeps its code byte", B({1, 2, 0, 1, 2, 0, 'z'})},
        {"longer text makes a tag whole", B({1, 6, 1, 2, 34})},
        {"too short for its number", B({1, 2, 2, 'z', 1, 3, 12, 20, 'y'})},
    };
    for (const auto& [name, text] : cases) {
        EXPECT_EQ(ConvertTagsToTextCodes(text), ConvertTagsRestartingSearch(text)) << name;
    }
    // Short texts of markers, length and code bytes and digits in every
    // mixture (a fixed sequence, the same on every run).
    const uint8_t kBytes[] = {1, 1, 1, 2, 3, 4, 5, 6, 0, 14, 17, 22, 34, 19, 28, 63, 'a', '\\'};
    FixedSequence next(12345);
    for (int n = 0; n < 20000; ++n) {
        const std::string text = MixedBytes(next, 25, kBytes);
        ASSERT_EQ(ConvertTagsToTextCodes(text), ConvertTagsRestartingSearch(text)) << testing::PrintToString(text);
    }
}

// The start of the conversion, read from the start of the text only as far
// as needed, is the start of the whole conversion: more than the bytes
// asked for, or all of it.
TEST_F(TextCodeTest, LeadingTagsBackToCodesAreTheStartOfTheWhole) {
    const std::string colour = B({1, 6, 2, 14, 14, 21, 1});   // \c[7]
    std::string many;
    for (int i = 0; i < 5000; ++i) many += colour;
    const std::string texts[] = {
        "", "plain", colour + "ab" + colour + "cd",
        many,                                                   // tags back to back, each ending in a marker
        colour + colour + B({1, 2, 63, 2, 5}),                  // a removed tag joins the last marker to a length
        "abc" + B({1, 2, 1, 2, 5}) + "x",                       // a tag over the length byte of another
        "ab" + B({1, 1, 3, 1, 2, 5}) + many,
    };
    for (const std::string& text : texts) {
        const std::string whole = ConvertTagsToTextCodes(text);
        for (size_t bytes : {size_t(0), size_t(1), size_t(5), size_t(32), size_t(150)}) {
            const std::string part = ConvertTagsToTextCodesLeading(text, bytes);
            EXPECT_EQ(part, whole.substr(0, part.size())) << testing::PrintToString(text.substr(0, 40)) << bytes;
            EXPECT_TRUE(part.size() > bytes || part == whole) << bytes;
        }
    }
    EXPECT_EQ(ConvertTagsToTextCodesLeading(many, 32).size(), 35u);   // seven tags of the 5000
    const uint8_t kBytes[] = {1, 1, 1, 2, 3, 4, 5, 6, 0, 14, 17, 22, 34, 19, 28, 63, 'a', '\\'};
    FixedSequence next(999);
    for (int n = 0; n < 20000; ++n) {
        std::string text = MixedBytes(next, 40, kBytes);
        if (next() % 2) text = colour + "ab" + colour + text;
        const std::string whole = ConvertTagsToTextCodes(text);
        const size_t bytes = next() % 12;
        const std::string part = ConvertTagsToTextCodesLeading(text, bytes);
        ASSERT_EQ(part, whole.substr(0, part.size())) << testing::PrintToString(text) << bytes;
        ASSERT_TRUE(part.size() > bytes || part == whole) << testing::PrintToString(text) << bytes;
    }
}

// The old tag form converted as first written: each tag grown in place,
// the walk going on behind its parameter bytes. One tag alone gives its
// new head.
std::string ConvertOldTagsInPlace(std::string text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\x01' || i + 1 >= text.size()) continue;
        const std::string head = ConvertOldTextTags(text.substr(i, 2));
        if (head.size() != 3) continue;
        text.replace(i, 2, head);
        i += uint8_t(head[1]);
    }
    return text;
}

TEST_F(TextCodeTest, OldTagsConvertAsWhenGrownInPlace) {
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"tags at both ends", B({1, 5, 'a', 1, 2, 14, 1, 17})},
        {"tag cut short by the end", B({'x', 1, 0x0C, 14, 15})},
        {"marker as the last byte", B({'x', 1})},
        {"marker among parameters", B({1, 3, 1, 5, 1, 1, 1, 6})},
        {"unknown code", B({1, 8, 1, 0x1F, 1})},
    };
    for (const auto& [name, text] : cases) EXPECT_EQ(ConvertOldTextTags(text), ConvertOldTagsInPlace(text)) << name;
    const uint8_t kBytes[] = {1, 1, 1, 2, 3, 5, 0x0C, 0x11, 0x1F, 0x20, 8, 0, 14, 'a'};
    FixedSequence next(777);
    for (int n = 0; n < 20000; ++n) {
        const std::string text = MixedBytes(next, 20, kBytes);
        ASSERT_EQ(ConvertOldTextTags(text), ConvertOldTagsInPlace(text)) << testing::PrintToString(text);
    }
}

TEST_F(TextCodeTest, OldTagsAndBackslashes) {
    EXPECT_EQ(ConvertOldTextTags("plain"), "plain");
    EXPECT_EQ(ConvertOldTextTags(B({'a', 1, 2, 14, 1, 17, 1, 'b'})), B({'a', 1, 6, 2, 14, 1, 17, 1, 'b'}));
    EXPECT_EQ(ConvertOldTextTags(B({1, 0x1F, 'x'})), B({1, 2, 1, 'x'}));
    EXPECT_EQ(ConvertOldTextTags(B({1, 8, 1, 5})), B({1, 8, 1, 2, 5}));
    EXPECT_EQ(RestoreBackslashes(B({'a', 1, 2, 1, 'b'})), "a\\b");
    EXPECT_EQ(RestoreBackslashes("c:\\x"), "c:\\x");
    EXPECT_EQ(RestoreBackslashes(B({1, 2, 1, 1, 2, 1})), "\\\\");
}

TEST_F(TextCodeTest, ScanStaysInsideTheText) {
    struct Case { std::string text; bool valuesOnly; std::vector<int32_t> kinds, positions; };
    const Case cases[] = {
        {B({1, 0xFF}) + "\\E", false, {105}, {2}},                  // bad length: plain bytes
        {B({1, 0xE3, 0x81, 0x82}) + "\\N", false, {106}, {4}},     // 0x01 before a UTF-8 lead byte
        {B({1, 6, 2}), false, {}, {}},                              // tag running past the end
        {B({1, 2, 1}) + "\\v[1]", true, {10}, {3}},
        {"\\\\v[1]", false, {1}, {0}},
        {"\\\\v[1]", true, {}, {}},
        {"\\v0[7]\\cz\\v3[7]", false, {13}, {9}},
        {"a\\v[", false, {}, {}},
        {"\\pic[", false, {}, {}},
        {"<L>x<Q>\r", true, {}, {}},
        {"<L>x<Q>\r", false, {123, 100}, {0, 7}},
        {"\\c[2]\\v[1]\\pic[3]", true, {10}, {5}},
        {"\\c[\\s[2]]\\cself[1]\\sysS[1]\\udb[1]\\sh-\\space[1]", false,
         {101, 20, 31, 41, 50, 149, 122}, {0, 3, 9, 18, 26, 33, 37}},
        {"\\", false, {2}, {0}},
    };
    for (const auto& c : cases) {
        std::vector<int32_t> kinds, positions;
        ScanTaggedText(c.text, kinds, positions, c.valuesOnly);
        EXPECT_EQ(kinds, c.kinds) << testing::PrintToString(c.text);
        EXPECT_EQ(positions, c.positions) << testing::PrintToString(c.text);
    }
}

TEST_F(TextCodeTest, ValueCodes) {
    SetVariable(2000001, 42);
    EXPECT_EQ(Prepare("a\\v[1]b"), "a42b");
    SetVariable(2000001, 3);
    SetVariable(2000003, 77);
    SetVariable(2300007, -5);
    SetVariable(9000005, 11);
    EXPECT_EQ(Prepare("\\v[\\v[1]]"), "77");
    EXPECT_EQ(Prepare("\\v3[7]/\\v0[7]/\\sys[5]"), "-5/\\v0[7]/11");
    EXPECT_EQ(Values("\\\\v[1]"), "\\\\v[1]");
    EXPECT_EQ(Prepare("\\\\v[1]"), B({1, 2, 1}) + "v[1]");
    EXPECT_EQ(Values("\\c[2]\\v[1]\r"), "\\c[2]3\r");
    EXPECT_EQ(Prepare("x\\v[1"), "x3[1");
    EXPECT_EQ(TakeReports(), std::vector<std::string>{"エラー：\\v[の「]」が見つかりません"});
    EXPECT_EQ(Prepare("a\\v[") + Prepare("\\pic["), "a\\v[\\pic[");
    EXPECT_EQ(Prepare("\\self[2]"), "0");
    EXPECT_EQ(Prepare("\\pic[4]"), "<<NotFound>>");
    EXPECT_TRUE(TakeReports().empty());
}

// A number past the top of the ID range addresses no variable: it reads as
// an ID beyond every range, never as the literal a wrapped sum would be.
TEST_F(TextCodeTest, ValueCodeNumbersPastTheIdRange) {
    const std::pair<const char*, const char*> cases[] = {
        {"\\v[2147483647]", "0"},           {"\\v9[2147483000]", "0"},
        {"\\sys[2147483647]", "0"},         {"\\s[2147483647]", "<<ERROR>>"},
        {"\\sysS[2147483647]", "<<ERROR>>"}, {"\\self[2147483647]", "0"},
    };
    for (const auto& [code, value] : cases) {
        EXPECT_EQ(ExpandSpecialCharacters(code, 3, -1, -1, false, false, nullptr, nullptr, false), value) << code;
    }
    EXPECT_TRUE(TakeReports().empty());
}

TEST_F(TextCodeTest, DatabaseCodesAndSecondPass) {
    AddType(g_ChangeableDataBase, {1000, 2000}, 3);   // type 0: a number and a string field
    g_ChangeableDataBase.definitions[0].dataNames = {"zero", "one \\v[1]", "two"};
    g_ChangeableDataBase.types[0].rows[2].numbers[0] = 31;
    g_ChangeableDataBase.types[0].rows[1].strings[0] = "cell \\v[1]";
    SetVariable(2000001, 9);
    SetStringVariable(3000001, nullptr, "s\\v[1]");
    EXPECT_EQ(Prepare("\\cdb[0:2:0]"), "31");
    EXPECT_EQ(Prepare("\\cdb[0:1:1]"), "cell 9");                  // expanded in the second pass
    EXPECT_EQ(Prepare("\\cdb[0:1]"), "one 9");
    EXPECT_EQ(Prepare("\\s[1]"), "s\\v[1]");                        // one pass only
    EXPECT_EQ(Prepare("\\s[1]\\cdb[0:2:0]"), "s\\v[1]31");   // a number cell: no second pass
    EXPECT_EQ(Prepare("\\s[1]\\cdb[0:2:1]"), "s9");            // an (empty) string cell: two passes
    EXPECT_EQ(Prepare("\\cdb[0:2:0"), "\\cdb[0:2:0");
    EXPECT_EQ(TakeReports(), std::vector<std::string>{"エラー：\\?dbの「]」が見つかりません"});
    // Out-of-range parts never reach a cell of another type or database.
    g_UserDataBase = g_ChangeableDataBase;
    g_UserDataBase.kind = 0;
    g_UserDataBase.types[0].rows[2].numbers[0] = 5;
    EXPECT_EQ(Prepare("\\udb[0:2:0]/\\udb[0:1000002:0]/\\udb[0:0:200]/\\udb[-1:2:0]"), "5/0/0/0");
}

// The expansion as first written: each code replaced in place, from the
// last to the first, moving the rest of the text each time. A value code's
// value is what the code alone expands to; database codes are read here.
// With `displayOnly` only the display codes, as ConvertTextCodesToTags.
std::string ExpandInPlace(std::string text, bool valuesOnly, bool displayOnly = false) {
    static const std::map<int32_t, std::pair<const char*, const char*>> kValueCodes = {
        {10, {"\\v[", "エラー：\\v[の「]」が見つかりません"}},    {13, {"\\v3[", "エラー：\\v?の「]」が見つかりません"}},
        {20, {"\\s[", "エラー：\\sの「]」が見つかりません"}},      {40, {"\\sys[", "エラー：\\sysの「]」が見つかりません"}},
        {150, {"\\pic[", "エラー：\\pic[の「]」が見つかりません"}},
    };
    int passCount = 1;
    for (int pass = 1; pass <= passCount && pass <= 2; ++pass) {
        std::vector<int32_t> kinds, positions;
        ScanTaggedText(text, kinds, positions, valuesOnly);
        for (size_t k = kinds.size(); k-- > 0;) {
            const int32_t kind = kinds[k];
            const size_t p = size_t(positions[k]);
            if (kind == 1 || kind == 2 || (kind >= 100 && kind <= 149)) {
                if (!valuesOnly) ConvertDisplayCodeToTag(text, p, kind);
            } else if (displayOnly) {
                continue;
            } else if (kind == 51) {
                size_t end = text.find(']', p);
                if (end == std::string::npos) {
                    ReportStateError(true, LocalizeText("エラー：\\?dbの「]」が見つかりません"), "", "");
                    continue;
                }
                const std::string params = text.substr(p + 5, end - p - 5);
                const size_t c1 = params.find(':'), c2 = c1 == std::string::npos ? c1 : params.find(':', c1 + 1);
                const int32_t t = ReadCodeNumber(params, 0);
                std::string value;
                if (c1 == std::string::npos) {
                    value = g_ChangeableDataBase.GetTypeName(t);
                } else if (c2 == std::string::npos) {
                    value = g_ChangeableDataBase.GetDataName(t, ReadCodeNumber(params, c1 + 1), 0);
                    passCount = 2;
                } else {
                    const int32_t d = ReadCodeNumber(params, c1 + 1), f = ReadCodeNumber(params, c2 + 1);
                    if (t < 0 || t >= 100 || d < 0 || d >= 10000 || f < 0 || f >= 100) {
                        value = "0";
                    } else {
                        const VariableId id = 1100000000 + t * 1000000 + d * 100 + f;
                        value = GetStringVariable(id);
                        if (value == "<<ERROR>>") value = IntToText(GetVariable(id));
                        else passCount = 2;
                    }
                }
                text.replace(p, end - p + 1, value);
            } else {
                const auto& [code, message] = kValueCodes.at(kind);
                size_t end = text.find(']', p);
                if (end == std::string::npos) {
                    ReportStateError(true, LocalizeText(message), "", "");
                    end = p + 1;
                }
                const int32_t n = ReadCodeNumber(text, p + std::strlen(code));
                const std::string value = ExpandSpecialCharacters(std::string(code) + std::to_string(n) + "]", -1, -1,
                                                                  -1, false, false, nullptr, nullptr, false);
                text.replace(p, std::min(end, text.size() - 1) - p + 1, value);
            }
        }
    }
    return text;
}

TEST_F(TextCodeTest, ExpansionGivesWhatReplacingInPlaceGave) {
    AddType(g_ChangeableDataBase, {1000, 2000}, 3);
    g_ChangeableDataBase.definitions[0].dataNames = {"zero", "]\\v[1", "\\c[2]"};
    g_ChangeableDataBase.types[0].rows[1].strings[0] = "\\s[2]]";
    g_ChangeableDataBase.types[0].rows[2].strings[0] = "\\v3[";
    g_ChangeableDataBase.types[0].rows[0].numbers[0] = 8;
    SetVariable(2000001, 2);
    SetVariable(2000002, -17);
    SetVariable(2300002, 5);
    SetVariable(9000001, 40);
    SetStringVariable(3000001, nullptr, "\\v[1]]");
    SetStringVariable(3000002, nullptr, "]x\\c[2");
    SetStringVariable(3000003, nullptr, "  7]\\");
    const char* cases[] = {
        "",
        "plain text",
        "a\\v[1]b\\c[7]c",
        "\\v[\\v[1]]",                      // the outer code's "]" after the inner value
        "\\v[1 \\s[2]",                     // "]" inside a value inserted by a later code
        "\\c[\\s[3]",                       // a display code's number and "]" in a value
        "x\\v[12",                          // no "]": two bytes replaced
        "\\v[\\v[\\v[\\v[",                // no "]" anywhere
        "\\s[1]\\cdb[0:1:0]",               // a second pass over both values
        "\\cdb[0:2]\\cdb[0:1]\\cdb[0]",
        "\\cdb[0:2:0",                      // no "]": left as it is
        "\\cdb[0:2:0\\v[1]]",
        "\\<L>\\<R>",                       // codes that overlap
        "\\\\v[1]\\q\r\n<C>\\E\\img[a.png]\\r[b,c]",
        "\\pic[3]\\sys[1]\\v3[2]",
        "\\font[\\s[1]",
    };
    for (const char* text : cases) {
        for (bool valuesOnly : {false, true}) {
            const std::string expanded =
                ExpandSpecialCharacters(text, -1, -1, -1, valuesOnly, false, nullptr, nullptr, false);
            const std::vector<std::string> reports = TakeReports();
            EXPECT_EQ(expanded, ExpandInPlace(text, valuesOnly)) << text << " valuesOnly " << valuesOnly;
            EXPECT_EQ(reports, TakeReports()) << text;
        }
        EXPECT_EQ(ConvertTextCodesToTags(text), ExpandInPlace(text, false, true)) << text;
        TakeReports();
    }
    // Texts of code pieces, brackets, numbers and tag bytes in every
    // mixture (a fixed sequence, the same on every run).
    const char* kPieces[] = {"\\v[", "\\v3[", "\\s[", "\\sys[", "\\pic[", "\\cdb[", "\\c[", "\\f[", "\\font[",
                             "\\-[", "\\r[", "\\img[", "\\E", "\\<", "<L>", "<R", "\\\\", "\\", "\r", "]", "]",
                             "[", ":", "0", "1", "2", "3", "-", " ", "a", "\x01", "\x02\x05", "\xE3\x81\x82"};
    FixedSequence next(4242);
    for (int n = 0; n < 6000; ++n) {
        std::string text;
        for (size_t k = next() % 14; k > 0; --k) text += kPieces[next() % std::size(kPieces)];
        const bool valuesOnly = next() % 3 == 0;
        const std::string expanded =
            ExpandSpecialCharacters(text, -1, -1, -1, valuesOnly, false, nullptr, nullptr, false);
        const std::vector<std::string> reports = TakeReports();
        ASSERT_EQ(expanded, ExpandInPlace(text, valuesOnly)) << testing::PrintToString(text) << " " << valuesOnly;
        ASSERT_EQ(reports, TakeReports()) << testing::PrintToString(text);
        ASSERT_EQ(ConvertTextCodesToTags(text), ExpandInPlace(text, false, true)) << testing::PrintToString(text);
        TakeReports();
    }
}

TEST_F(TextCodeTest, NumberLineAndWrapping) {
    auto Message = [](std::string text, const std::string* pre, const std::string* post) {
        return ExpandSpecialCharacters(text, -1, -1, -1, false, true, pre, post, true);
    };
    EXPECT_EQ(Message("@12\nHello", nullptr, nullptr), "Hello");
    EXPECT_EQ(GetVariable(9000000), 12);
    EXPECT_EQ(Message("@1234567890\nHi", nullptr, nullptr), "Hi");
    EXPECT_EQ(GetVariable(9000000), 0);
    EXPECT_EQ(TakeReports(), std::vector<std::string>{"＠後に数字だけでなく、文字が入っている可能性があります"});
    SetVariable(9000000, 5);
    EXPECT_EQ(Message("@12", nullptr, nullptr), "");
    EXPECT_EQ(GetVariable(9000000), 5);
    const std::string pre = "<", post = "\\E";
    EXPECT_EQ(Message("@3\nx", &pre, &post), "<x" + B({1, 2, 5}));
}

} // namespace
