// The release signature check against Debian's minisign: keys that
// `minisign -G -W` makes and signatures that `minisign -S` makes (pre-hashed
// and legacy) are taken; any change to what is signed, to the archive, or to
// which key signed is refused, each with its own cause. The keys are made
// in a temporary folder for each test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "checksum_list.h"
#include "process.h"
#include "release_signature.h"
#include "sha256.h"
#include "signature_file.h"
#include "trusted_keys.h"

namespace {

// The default archive in Verify, and the one most tests damage. SHA256SUMS lists it beside
// kOtherArchive, so a test can put one archive under the other's name.
const std::string kArchive = "orvane-1.0.0-i386.tar.gz";
const std::string kOtherArchive = "orvane-1.0.0-x86_64.tar.gz";
const std::string kComment = "orvane 1.0.0 commit 0123abcd files orvane-1.0.0-i386.tar.gz orvane-1.0.0-x86_64.tar.gz";

// Runs a tool found on PATH (minisign, tar, sh); 127 when it is missing.
Run_Result Run_Tool(std::vector<std::string> argv) {
    // env does the PATH search, so Run_Process gets an absolute path as argv[0].
    argv.insert(argv.begin(), "/usr/bin/env");
    return Run_Process(argv, {}, {});
}

// Gives line index, counted from 0, without its line feed. The text must hold at least index line
// feeds: a failed find gives npos, and npos + 1 wraps to 0, which starts again at the first line.
std::string Line(const std::string& text, size_t index) {
    size_t start = 0;
    for (size_t i = 0; i < index; ++i) start = text.find('\n', start) + 1;
    // When the last line has no line feed, npos - start is longer than what is left, and substr
    // stops at the end of the text.
    return text.substr(start, text.find('\n', start) - start);
}

// Swaps line index, counted from 0, for line, which is passed without a line feed because the old
// one is kept. The old line must end with a line feed, as substr at npos throws std::out_of_range.
std::string Replace_Line(const std::string& text, size_t index, const std::string& line) {
    size_t start = 0;
    for (size_t i = 0; i < index; ++i) start = text.find('\n', start) + 1;
    return text.substr(0, start) + line + text.substr(text.find('\n', start));
}

std::string Base64(const std::string& bytes) {
    // The length that libsodium gives counts a closing NUL, which pop_back takes off below. For 42
    // bytes it is 56 characters and the NUL, 57 in all.
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.pop_back();
    return text;
}

std::string Unbase64(const std::string& text) {
    // Four characters decode to at most three bytes, so a buffer as long as the text is enough.
    // The resize below then cuts it to the decoded size, 56 characters giving 42 bytes for a key
    // line.
    std::string bytes(text.size(), '\0');
    size_t size = 0;
    // No characters are given to be skipped, so the text must come without its line feed, as Line
    // returns it.
    sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(), nullptr,
                      &size, nullptr, sodium_base64_VARIANT_ORIGINAL);
    bytes.resize(size);
    return bytes;
}

// The key id that minisign's public key comment names, as Key_Id_Text
// writes it: minisign's own, without leading zeros.
std::string Comment_Key_Id(const std::string& pub) { return Line(pub, 0).substr(Line(pub, 0).rfind(' ') + 1); }

// A release folder: two small archives, SHA256SUMS made by sha256sum,
// SHA256SUMS.minisig made by minisign with key a; keys a and b, and the
// trusted keys file holding a.
class Signature : public ::testing::Test {
protected:
    // A fatal failure inside Make_Release counts as one of SetUp, and GoogleTest then doesn't run
    // the test body.
    void SetUp() override { Make_Release(); }

    // The release made anew, with new keys, in the same folder.
    void Make_Release() {
        // The folder's path goes in as $0, so the shell never parses it as script, and the * stays
        // outside the quotes so that it expands. The folder must be emptied because the mkdir
        // calls below fail on folders that exist.
        Run_Result cleared = Run_Tool({"sh", "-c", "rm -rf \"$0\"/*", dir.path()});
        ASSERT_EQ(cleared.exit_status, 0) << cleared.err;
        for (const char* key : {"a", "b"}) {
            // -W makes a key without a password, so neither this call nor the later signing stops
            // to ask for one.
            Run_Result made = Run_Tool({"minisign", "-G", "-W", "-p", File(std::string(key) + ".pub"), "-s",
                                   File(std::string(key) + ".key")});
            ASSERT_EQ(made.exit_status, 0) << made.err << (made.exit_status == 127 ? "(scripts/install-deps.sh installs minisign)" : "");
        }
        ASSERT_EQ(mkdir(release.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(File("content").c_str(), 0755), 0);
        Write_File(File("content/INFO"), "name = orvane\n");
        for (const std::string& name : {kArchive, kOtherArchive}) {
            // The arch file holds the archive's own name, so the two archives differ in content.
            // With equal content they could share a checksum, and swapping them would go
            // unnoticed.
            Write_File(File("content/arch"), name + "\n");
            Run_Result packed = Run_Tool({"tar", "czf", release + "/" + name, "-C", File("content"), "INFO", "arch"});
            ASSERT_EQ(packed.exit_status, 0) << packed.err;
        }
        // The cd comes first so that sha256sum writes bare file names. With paths, the names would
        // hold slashes, which Parse_Checksum_List refuses.
        Run_Result sums = Run_Tool({"sh", "-c", "cd '" + release + "' && sha256sum " + kArchive + " " + kOtherArchive + " >SHA256SUMS"});
        ASSERT_EQ(sums.exit_status, 0) << sums.err;
        // This must follow sha256sum, since it signs the finished list.
        Sign("a", false);
        // Only a's key is trusted. Key b exists so that tests can sign with a key the file doesn't
        // hold.
        Write_File(keys, Read_File(File("a.pub")));
    }

    // Signs SHA256SUMS with key, pre-hashed or in the legacy form, and
    // returns the signature file's text.
    std::string Sign(const std::string& key, bool legacy, const std::string& comment = kComment) {
        // minisign writes the signature beside the signed file, with .minisig added to its name.
        // Each call therefore replaces the signature before it, and a caller who needs both must
        // keep the returned text.
        std::vector<std::string> argv = {"minisign", "-S", "-s", File(key + ".key"), "-m", release + "/SHA256SUMS",
                                         "-t", comment};
        if (legacy) argv.push_back("-l");
        Run_Result signed_ = Run_Tool(argv);
        // EXPECT and not ASSERT, because ASSERT returns without a value and so can't be used in a
        // function that returns a string.
        EXPECT_EQ(signed_.exit_status, 0) << signed_.err;
        return Read_File(release + "/SHA256SUMS.minisig");
    }

    // Opens the archive and checks it as a caller would. The descriptor stays this method's own:
    // it must be open throughout Verify_Release and is closed here afterwards. If the open fails,
    // -1 is passed on, a value that the check itself must handle.
    Release_Verdict Verify(const std::string& name = kArchive) {
        std::string path = release + "/" + name;
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        Release_Verdict verdict = Verify_Release(Release_Files_Beside(keys, path, fd));
        if (fd >= 0) close(fd);
        return verdict;
    }

    std::string File(const std::string& name) const { return dir.file(name); }

    // Must stay declared before release and keys, whose initial values call dir.file, since
    // members are set up in the order of their declaration.
    Temp_Dir dir;
    std::string release = dir.file("release");
    // Lies outside the release folder, so its path is handed to Release_Files_Beside separately
    // from the archive's.
    std::string keys = dir.file("trusted-keys");
};

TEST_F(Signature, MinisignSignaturesVerifyPreHashedAndLegacy) {
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "pre-hashed");
        std::string text = Sign("a", legacy);
        Signature_File parsed;
        ASSERT_EQ(Parse_Signature_File(text, parsed), 0u);
        // The form is read from the signature's first two bytes: "Ed" is legacy and "ED" is
        // pre-hashed.
        EXPECT_EQ(parsed.prehashed, !legacy);
        for (const std::string& name : {kArchive, kOtherArchive}) {
            Release_Verdict verdict = Verify(name);
            EXPECT_EQ(verdict.check, Release_Check::Verified) << Release_Verdict_Line(verdict);
            // A verified release names the bare archive, while a refusal over the signature, the
            // list or the keys names that file's full path.
            EXPECT_EQ(verdict.file, name);
            EXPECT_EQ(verdict.trusted_comment, kComment);
            EXPECT_EQ(verdict.key_id, Comment_Key_Id(Read_File(File("a.pub"))));
        }
    }
}

TEST_F(Signature, MinisignKeysParseAndTheSecretKeyDoesNot) {
    std::string a = Read_File(File("a.pub")), b = Read_File(File("b.pub"));
    std::vector<Trusted_Key> parsed;
    // Each public key file is a comment line and a key line, so two of them joined make a valid
    // file of two keys, kept in order.
    ASSERT_EQ(Parse_Trusted_Keys(a + b, parsed), 0u);
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(Key_Id_Text(parsed[0].id), Comment_Key_Id(a));
    EXPECT_EQ(Key_Id_Text(parsed[1].id), Comment_Key_Id(b));
    // The same bytes that minisign puts after "Ed" and the id.
    std::string raw = Unbase64(Line(a, 1));
    // The decoded line is 2 bytes of algorithm, 8 of key id and 32 of key, so the key starts at
    // byte 10.
    EXPECT_EQ(std::string(parsed[0].public_key.begin(), parsed[0].public_key.end()), raw.substr(10));
    // A secret key put where the public one belongs is refused at its key line.
    EXPECT_EQ(Parse_Trusted_Keys(Read_File(File("a.key")), parsed), 2u);
    // The vector still held two keys from the parse above. A refused file must leave none of them
    // behind.
    EXPECT_TRUE(parsed.empty());
}

// The untrusted comment's text is signed by nothing, as in minisign: a
// change there verifies. Every other byte is covered.
TEST_F(Signature, EveryByteOfTheSignatureFileFlippedIsRefused) {
    for (bool legacy : {false, true}) {
        std::string text = Sign("a", legacy);
        // The unsigned part runs from byte 19, just after the prefix, up to but not including the
        // line feed. The prefix and the line feed belong to the format, so a flip in them must be
        // refused.
        size_t unsigned_from = std::string("untrusted comment: ").size(), unsigned_to = text.find('\n');
        // 0x01 often turns one base64 character into another, such as B into C, so the change gets
        // past decoding to the signature check. 0x80 moves an ASCII byte out of ASCII altogether.
        for (unsigned char mask : {0x01, 0x80}) {
            for (size_t i = 0; i < text.size(); ++i) {
                std::string flipped = text;
                flipped[i] = char(flipped[i] ^ mask);
                Write_File(release + "/SHA256SUMS.minisig", flipped);
                // The cause is left open for refused bytes, because it depends on where the flip
                // lands: it may break the format, the key id, a signature or the trusted comment.
                Release_Check check = Verify().check;
                if (i >= unsigned_from && i < unsigned_to)
                    EXPECT_EQ(check, Release_Check::Verified) << "byte " << i;
                else
                    EXPECT_NE(check, Release_Check::Verified) << (legacy ? "legacy" : "pre-hashed") << " byte " << i
                                                              << " mask " << int(mask);
            }
        }
    }
}

TEST_F(Signature, EveryByteOfTheChecksumListFlippedIsRefused) {
    std::string sums = Read_File(release + "/SHA256SUMS");
    for (unsigned char mask : {0x01, 0x80}) {
        for (size_t i = 0; i < sums.size(); ++i) {
            std::string flipped = sums;
            flipped[i] = char(flipped[i] ^ mask);
            Write_File(release + "/SHA256SUMS", flipped);
            // Even a flip that breaks the list's format, such as one in a line feed, must give
            // Bad_Signature. A verdict about the list's content would mean that unsigned text had
            // been parsed before its signature was checked.
            EXPECT_EQ(Verify().check, Release_Check::Bad_Signature) << "byte " << i << " mask " << int(mask);
        }
    }
}

TEST_F(Signature, EveryByteOfTheArchiveFlippedIsRefused) {
    std::string archive = Read_File(release + "/" + kArchive);
    // With an empty archive the loop below would check nothing and still pass.
    ASSERT_GT(archive.size(), 0u);
    for (size_t i = 0; i < archive.size(); ++i) {
        std::string flipped = archive;
        flipped[i] = char(flipped[i] ^ 0x01);
        Write_File(release + "/" + kArchive, flipped);
        EXPECT_EQ(Verify().check, Release_Check::Checksum_Mismatch) << "byte " << i;
    }
    // The flips keep the size the same, so growth and shrinkage by one byte are tried separately.
    Write_File(release + "/" + kArchive, archive + "x");
    EXPECT_EQ(Verify().check, Release_Check::Checksum_Mismatch) << "a byte more";
    Write_File(release + "/" + kArchive, archive.substr(0, archive.size() - 1));
    EXPECT_EQ(Verify().check, Release_Check::Checksum_Mismatch) << "a byte less";
}

// Each change to the release, the verdict it gets, and the file the
// verdict names.
TEST_F(Signature, EachWrongReleaseHasItsOwnCause) {
    // These paths stay the same through each Make_Release, so the changes below can hold them by
    // reference. Key and signature contents do change, so they are read only when a change runs.
    std::string sig = release + "/SHA256SUMS.minisig", sums = release + "/SHA256SUMS";
    // Leaves kOtherArchive's bytes under kArchive's name. The name is listed, so only the checksum
    // can give the swap away.
    auto swap_archives = [&] {
        rename((release + "/" + kArchive).c_str(), File("aside").c_str());
        rename((release + "/" + kOtherArchive).c_str(), (release + "/" + kArchive).c_str());
    };
    // A key with the signature's id and other key bytes (b's).
    auto same_id_other_key = [&] {
        // Bytes 0 to 9 are "Ed" and a's id, and the rest is b's key. The id is therefore found
        // among the trusted keys, and the refusal must come from the signature itself and not be
        // Unknown_Key.
        std::string a = Unbase64(Line(Read_File(File("a.pub")), 1)), b = Unbase64(Line(Read_File(File("b.pub")), 1));
        Write_File(keys, "untrusted comment: a's id, b's key\n" + Base64(a.substr(0, 10) + b.substr(10)) + "\n");
    };
    // The legacy signature, marked pre-hashed.
    auto legacy_called_prehashed = [&] {
        std::string text = Sign("a", true), raw = Unbase64(Line(text, 1));
        // "Ed" becomes "ED". A legacy signature covers the list itself and a pre-hashed one covers
        // its hash, so the same 64 bytes no longer match.
        raw[1] = 'D';
        Write_File(sig, Replace_Line(text, 1, Base64(raw)));
    };
    // The signature line of one signing with the trusted comment and global
    // signature of another, by the same key over the same list (in the
    // other form: Ed25519 signs one message the same way every time).
    auto comment_of_another_signing = [&] {
        // The order matters: the second Sign overwrites the first signature file, and the legacy
        // text lives on only in the string.
        std::string legacy = Sign("a", true), other = Sign("a", false, "orvane 9.9.9");
        Write_File(sig, Replace_Line(other, 1, Line(legacy, 1)));
    };
    // One change to a good release and the expected verdict. The name is the archive to verify,
    // and a case gives it only when it isn't kArchive.
    struct Case {
        const char* what;
        std::function<void()> change;
        Release_Check check;
        std::string file;
        std::string name = kArchive;
    } cases[] = {
        {"signed by another key", [&] { Sign("b", false); }, Release_Check::Unknown_Key, sig},
        {"signed by another key, legacy", [&] { Sign("b", true); }, Release_Check::Unknown_Key, sig},
        {"a trusted key's id with other key bytes", same_id_other_key, Release_Check::Bad_Signature, sig},
        {"the legacy signature marked pre-hashed", legacy_called_prehashed, Release_Check::Bad_Signature, sig},
        {"a changed trusted comment", [&] { Write_File(sig, Replace_Line(Read_File(sig), 2, "trusted comment: orvane 9.9.9")); },
         Release_Check::Trusted_Comment_Changed, sig},
        {"the trusted comment of another signing", comment_of_another_signing, Release_Check::Trusted_Comment_Changed, sig},
        {"an archive that SHA256SUMS does not list",
         [&] { rename((release + "/" + kArchive).c_str(), (release + "/orvane-1.0.0-armhf.tar.gz").c_str()); },
         Release_Check::Not_Listed, "orvane-1.0.0-armhf.tar.gz", "orvane-1.0.0-armhf.tar.gz"},
        {"an archive renamed to another listed name", swap_archives, Release_Check::Checksum_Mismatch, kArchive},
        {"no signature", [&] { unlink(sig.c_str()); }, Release_Check::Signature_Missing, sig},
        {"a FIFO for the signature, not waited on", [&] {
             // The old file must go first, as mkfifo fails on a path that exists. A plain open for
             // reading would block here, with no writer on the FIFO, so a check that waited would
             // hang the test.
             unlink(sig.c_str());
             mkfifo(sig.c_str(), 0644);
         },
         Release_Check::Signature_Missing, sig},
        {"a truncated signature", [&] { Write_File(sig, Read_File(sig).substr(0, 150)); }, Release_Check::Signature_Malformed, sig},
        {"no SHA256SUMS", [&] { unlink(sums.c_str()); }, Release_Check::Checksums_Missing, sums},
        {"no trusted keys file", [&] { unlink(keys.c_str()); }, Release_Check::Keys_Missing, keys},
        {"the trusted keys file a symbolic link",
         [&] {
             // The link leads to the very key that signed the release, so the refusal can only
             // come from its being a link.
             unlink(keys.c_str());
             ASSERT_EQ(symlink(File("a.pub").c_str(), keys.c_str()), 0);
         }, Release_Check::Keys_Missing, keys},
        {"a trusted keys file that others may write", [&] { chmod(keys.c_str(), 0646); }, Release_Check::Keys_Unsafe, keys},
        {"a trusted keys file that its group may write", [&] { chmod(keys.c_str(), 0664); }, Release_Check::Keys_Unsafe, keys},
        {"an empty trusted keys file", [&] { Write_File(keys, ""); }, Release_Check::No_Trusted_Key, keys},
        {"a malformed trusted keys file", [&] { Write_File(keys, Read_File(File("a.pub")) + "\n"); },
         Release_Check::Keys_Malformed, keys},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh release, because the changes move, delete and overwrite
        // files. The keys file is made anew too, so a mode set by chmod doesn't carry over to the
        // next case.
        Make_Release();
        c.change();
        Release_Verdict verdict = Verify(c.name);
        EXPECT_EQ(verdict.check, c.check) << Release_Verdict_Line(verdict);
        EXPECT_EQ(verdict.file, c.file);
    }
}

TEST_F(Signature, TrustedKeysOfAnotherOwnerAreRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "giving the file to another user needs root";
    // A group of -1 leaves the group as it is, so the owner is the only thing that changes.
    ASSERT_EQ(chown(keys.c_str(), 65534, gid_t(-1)), 0);
    Release_Verdict verdict = Verify();
    EXPECT_EQ(verdict.check, Release_Check::Keys_Unsafe);
    EXPECT_EQ(verdict.detail, "owned by uid 65534");
}

// The archive is read from the caller's descriptor, whatever its offset,
// which stays where it was, so that the caller unpacks what was checked.
TEST_F(Signature, TheArchiveIsReadThroughTheCallersDescriptor) {
    std::string path = release + "/" + kArchive;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // An offset that isn't 0 tests two things: the checksum must still cover the archive from its
    // first byte, and the offset must be 5 again afterwards.
    ASSERT_EQ(lseek(fd, 5, SEEK_SET), 5);
    // The file at the path is replaced; the descriptor still reads the listed one.
    ASSERT_EQ(rename((release + "/" + kOtherArchive).c_str(), path.c_str()), 0);
    // The path now leads to the other archive, whose checksum is listed under another name.
    // Reading by path would give Checksum_Mismatch, so Verified shows that the descriptor was
    // read.
    Release_Verdict verdict = Verify_Release(Release_Files_Beside(keys, path, fd));
    EXPECT_EQ(verdict.check, Release_Check::Verified) << Release_Verdict_Line(verdict);
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 5);
    close(fd);
    // A readable file still lies at the path, yet a descriptor of -1 must be refused and not made
    // good by opening the path.
    verdict = Verify_Release(Release_Files_Beside(keys, path, -1));
    EXPECT_EQ(verdict.check, Release_Check::Archive_Unreadable);
}

// A digest that the caller computed as it copied the archive is compared
// in place of a read: the descriptor is not read at all, and a digest that
// is not the listed one is refused as the archive's own would be.
TEST_F(Signature, TheCallersDigestIsComparedInPlaceOfARead) {
    std::string path = release + "/" + kArchive;
    Release_Files files = Release_Files_Beside(keys, path, -1);
    files.archive_sha256 = Sha256_Hex(Read_File(path));
    Release_Verdict verdict = Verify_Release(files);
    EXPECT_EQ(verdict.check, Release_Check::Verified) << Release_Verdict_Line(verdict);
    files.archive_sha256 = Sha256_Hex(Read_File(release + "/" + kOtherArchive));
    EXPECT_EQ(Verify_Release(files).check, Release_Check::Checksum_Mismatch);
}

TEST(SignatureVerdict, EachCauseHasItsOwnLine) {
    std::set<std::string> lines;
    // Relies on the values of Release_Check running without gaps from Verified to
    // Crypto_Unavailable. A cause added outside that range would not be tested.
    for (int i = int(Release_Check::Verified); i <= int(Release_Check::Crypto_Unavailable); ++i) {
        Release_Verdict verdict;
        verdict.check = Release_Check(i);
        verdict.file = "/r/FILE";
        verdict.detail = "DETAIL";
        std::string line = Release_Verdict_Line(verdict);
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        // The file and detail are the same for each cause, so two lines can differ only by the
        // cause's own wording. insert returns false in second when the line is already there.
        EXPECT_TRUE(lines.insert(line).second) << "said twice: " << line;
    }
}

// A key line: base64 of "Ed", the id and the key, from bytes chosen here.
std::string Key_Line(char first, const std::string& algorithm = "Ed") {
    // 2 + 8 + 32 bytes make 42, which is exactly 56 base64 characters without padding. The first
    // argument fills the whole id, so keys with different letters have different ids.
    return Base64(algorithm + std::string(8, first) + std::string(32, 'k'));
}

TEST(SignatureKeys, FormatTable) {
    const std::string c = "untrusted comment: k\n";
    const std::string a = c + Key_Line('a') + "\n", b = c + Key_Line('b') + "\n";
    struct {
        std::string text;
        size_t wrong_line;
        size_t keys;
    } cases[] = {
        {"", 0, 0},
        {a, 0, 1},
        {a + b, 0, 2},
        {a + c + Key_Line('b'), 0, 2},                   // no line feed at the end
        {a + "\n" + b, 3, 0},                           // a blank line
        {a + a, 4, 0},                                   // one id twice
        {a + c, 4, 0},                                   // a comment with no key after it
        {"untrusted comment:k\n" + Key_Line('a') + "\n", 1, 0},
        {"trusted comment: k\n" + Key_Line('a') + "\n", 1, 0},
        {c + Key_Line('a', "ED") + "\n", 2, 0},         // no such key algorithm
        {c + Key_Line('a') + "\r\n", 2, 0},
        {c + " " + Key_Line('a') + "\n", 2, 0},
        {c + Key_Line('a').substr(0, 55) + "\n", 2, 0},
        {c + Base64(std::string("Ed") + std::string(8, 'a') + std::string(33, 'k')) + "\n", 2, 0},
    };
    for (const auto& k : cases) {
        // Starts with one key in the vector, so the count also shows that the parser replaces what
        // was there, on success and on failure alike.
        std::vector<Trusted_Key> keys = {Trusted_Key{}};
        EXPECT_EQ(Parse_Trusted_Keys(k.text, keys), k.wrong_line) << k.text;
        EXPECT_EQ(keys.size(), k.keys) << k.text;
    }
}

// What the build made of ORVANE_TRUSTED_KEYS, as the package installs it.
TEST(SignatureKeys, TheBuildsTrustedKeysFileParses) {
    std::string text = Read_File(ORVANE_TRUSTED_KEYS_FILE);
    std::vector<Trusted_Key> keys;
    EXPECT_EQ(Parse_Trusted_Keys(text, keys), 0u) << text;
    // Each key takes two lines, so half the line feeds is the number of keys. A build with no keys
    // gives an empty file and 0 on both sides.
    EXPECT_EQ(keys.size(), size_t(std::count(text.begin(), text.end(), '\n') / 2));
}

TEST(SignatureKeys, IdTextIsTheLittleEndianNumber) {
    // As minisign's comments show it: upper-case hex, no leading zeros.
    EXPECT_EQ(Key_Id_Text({0x77, 0xbc, 0xa3, 0xe8, 0x54, 0x57, 0xc1, 0x15}), "15C15754E8A3BC77");
    // The last byte is the highest, so 0x05 comes first in the text. Its leading zero is dropped
    // as a single digit, leaving 15 digits and not 16.
    EXPECT_EQ(Key_Id_Text({0x77, 0xbc, 0xa3, 0xe8, 0x54, 0x57, 0xc1, 0x05}), "5C15754E8A3BC77");
    EXPECT_EQ(Key_Id_Text({0x01, 0, 0, 0, 0, 0, 0, 0}), "1");
    // One digit must remain for an id of zero, or the text would be empty.
    EXPECT_EQ(Key_Id_Text({0, 0, 0, 0, 0, 0, 0, 0}), "0");
}

TEST(SignatureFileFormat, FormatTable) {
    // 2 + 8 + 64 bytes, 74 in all. Among the cases, "Ee" with 72 more bytes keeps that length and
    // fails on the algorithm, while "ED" with 73 more has a right algorithm and fails for being
    // one byte too long.
    const std::string sig = Base64(std::string("ED") + std::string(8, 'i') + std::string(64, 's'));
    const std::string global = Base64(std::string(64, 'g'));
    const std::string good = "untrusted comment: u\n" + sig + "\ntrusted comment: t t\n" + global + "\n";
    struct {
        std::string text;
        size_t wrong_line;
    } cases[] = {
        {good, 0},
        {good.substr(0, good.size() - 1), 0},
        {good + "\n", 5},
        {good + "more\n", 5},
        {"", 1},
        {"untrusted comment: u\n", 2},
        {Replace_Line(good, 0, "Untrusted comment: u"), 1},
        {Replace_Line(good, 1, Base64(std::string("Ee") + std::string(72, 's'))), 2},
        {Replace_Line(good, 1, Base64(std::string("ED") + std::string(73, 's'))), 2},
        {Replace_Line(good, 1, sig + "\r"), 2},
        {Replace_Line(good, 2, "trusted comment:t"), 3},
        {Replace_Line(good, 3, Base64(std::string(63, 'g'))), 4},
        {good.substr(0, good.rfind(global)), 4},
    };
    for (const auto& k : cases) {
        Signature_File parsed;
        EXPECT_EQ(Parse_Signature_File(k.text, parsed), k.wrong_line) << k.text;
    }
    Signature_File parsed;
    ASSERT_EQ(Parse_Signature_File(good, parsed), 0u);
    EXPECT_TRUE(parsed.prehashed);
    // The text comes back without its "trusted comment: " prefix.
    EXPECT_EQ(parsed.trusted_comment, "t t");
    // The id is eight times the letter i, which is 0x69.
    EXPECT_EQ(Key_Id_Text(parsed.key_id), "6969696969696969");
}

TEST(SignatureChecksums, FormatTable) {
    // A whole checksum: 64 lower-case hex digits. The cases below try 63 and 65 of them, upper
    // case, and a g in the last place.
    const std::string h(64, 'a');
    struct {
        std::string text;
        size_t wrong_line;
    } cases[] = {
        {h + "  a.tar.gz\n" + std::string(64, '0') + "  b c.tar.gz\n", 0},
        {h + "  a.tar.gz", 0},
        {"", 1},
        {"\n", 1},
        {h + "  a\n\n", 2},
        {h + "  a\n" + h + "  a\n", 2},               // one name twice
        {std::string(64, 'A') + "  a\n", 1},           // sha256sum writes lower case
        {h.substr(1) + "  a\n", 1},
        {h + "0  a\n", 1},
        {h + " a\n", 1},
        {h + " *a\n", 1},                              // binary mark
        {"\\" + h + "  a\\nb\n", 1},               // escaped name
        {h + "  \n", 1},
        {h + "  .\n", 1},
        {h + "  ..\n", 1},
        {h + "  d/a\n", 1},
        {h + "  a\r\n", 1},
        {h + "  a\tb\n", 1},
        {h + "  a\x7f\n", 1},
        {std::string(63, 'a') + "g  a\n", 1},
    };
    for (const auto& k : cases) {
        // The extra line put in first must be gone after a refusal, so that no caller can look up
        // names in a list that failed to parse.
        std::vector<Checksum_Line> lines = {Checksum_Line{}};
        EXPECT_EQ(Parse_Checksum_List(k.text, lines), k.wrong_line) << k.text;
        EXPECT_EQ(lines.empty(), k.wrong_line != 0) << k.text;
    }
}

TEST(SignatureChecksums, NamesMatchWhole) {
    std::vector<Checksum_Line> lines;
    // One name is the start of the other, so a search that compared only beginnings could return
    // the wrong checksum.
    ASSERT_EQ(Parse_Checksum_List(std::string(64, 'a') + "  a.tar.gz\n" + std::string(64, 'b') + "  a.tar.gz.1\n", lines), 0u);
    ASSERT_NE(Find_Checksum(lines, "a.tar.gz.1"), nullptr);
    EXPECT_EQ(Find_Checksum(lines, "a.tar.gz.1")->sha256, std::string(64, 'b'));
    EXPECT_EQ(Find_Checksum(lines, "a.tar.gz")->sha256, std::string(64, 'a'));
    // Near misses must give null: a shorter name, another letter case, a trailing space, an empty
    // name and the same file written as a path.
    for (const char* name : {"a.tar", "A.tar.gz", "a.tar.gz ", "", "./a.tar.gz"}) EXPECT_EQ(Find_Checksum(lines, name), nullptr) << name;
}

}  // namespace
