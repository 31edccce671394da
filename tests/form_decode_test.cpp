#include <cerrno>
#include <cstdlib>
#include <gtest/gtest.h>
#include <unistd.h>

#include "form_decode.h"
#include "sha256.h"

namespace {

// decoded is null in the rows that must fail; it is read only when ok is true, since comparing a
// string with a null pointer is undefined.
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
    // Seven pieces between the "&" signs give five pairs. The empty piece and the one whose name
    // is malformed, "d%zz", are dropped, while a malformed value keeps its pair and only clears
    // valid. Both "a" pairs stay, in order.
    Parse_Form("a=1&&b&c=x%zz&d%zz=2&a=3&e=", pairs);
    // ASSERT stops the test here, because the indexes below need five pairs.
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

namespace {

// The standard test vectors of SHA-256 (FIPS 180-2): the session store names
// its files with this digest, so a wrong one would still "work" against itself.
TEST(Sha256, StandardVectors) {
    // The lengths exercise the padding: 56 bytes leave no room in a 64-byte block for the end mark
    // and the 8-byte length, so a second block is needed.
    const struct {
        std::string input;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) EXPECT_EQ(Sha256_Hex(c.input), c.digest) << c.input.substr(0, 20);
}

// Fed in pieces, the digest is the one-piece one, whatever the cuts: at
// and around the block's 64 bytes and the padding's 56.
TEST(Sha256, PiecesGiveTheWholeDigest) {
    for (size_t size : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 1000}) {
        std::string text;
        for (size_t i = 0; i < size; ++i) text += char('a' + i * 7 % 26);
        const std::string whole = Sha256_Hex(text);
        for (size_t cut : {size_t(1), size_t(3), size_t(55), size_t(64), size_t(65)}) {
            Sha256 digest;
            for (size_t at = 0; at < size; at += cut) digest.Add(std::string_view(text).substr(at, cut));
            EXPECT_EQ(digest.Hex(), whole) << size << " bytes in pieces of " << cut;
        }
    }
}

// A file's digest is its text's, read from its start whatever the
// descriptor's offset, which stays where it was; a descriptor that cannot
// be read gives its errno and no digest.
TEST(Sha256, FileDigestReadsFromTheStart) {
    char path[] = "/tmp/sha256_test.XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    unlink(path);
    std::string text(200000, '\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = char(i * 31 % 251);
    ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
    ASSERT_EQ(lseek(fd, 1234, SEEK_SET), 1234);
    std::string hex;
    EXPECT_EQ(Sha256_File_Hex(fd, hex), 0);
    EXPECT_EQ(hex, Sha256_Hex(text));
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 1234);
    close(fd);
    hex = "stale";
    EXPECT_EQ(Sha256_File_Hex(fd, hex), -EBADF);
    EXPECT_EQ(hex, "");
}

}  // namespace
