// The settings-file library.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <atomic>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <set>
#include <sys/file.h>
#include <thread>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "conf_file.h"
#include "process.h"

namespace {

// Runs Get_Conf_File_String_Value and Set_Conf_File_String_Value against real files and checks
// what they return, which bytes they leave, and how they behave with rival writers, a held lock
// and killed processes. Get makes one read and packs its return code, buffer and length into a
// Read; writes are called directly, or through Set_In_Child where one might hang. Written files
// are mostly compared whole, so a stray change to an unrelated line fails as well. The tests share
// only kSample and the helpers. Forked children whose outcome matters report by exit status or
// pipe, since an expectation failing in a child would not reach the parent.
struct Read {
    int32_t result;
    std::string value;
    int32_t length;
};

// Fills the buffer with 'U' before the call, so a read that fails without touching it comes back
// as 511 of them, and a write into it cannot go unnoticed. The length goes in as the capacity and
// comes back as whatever the call left there. Keep capacity within the 512 bytes of buf.
Read Get(const std::string& path, const char* section, const char* key, int32_t capacity = 255) {
    char buf[512];
    memset(buf, 'U', sizeof buf);
    buf[sizeof buf - 1] = '\0';
    int32_t length = capacity;
    int32_t result = Get_Conf_File_String_Value(path.c_str(), section, key, buf, &length);
    return {result, buf, length};
}

// Each oddity here serves a row below: a value that itself holds '=', blanks and tabs round a key,
// an empty value, a repeated key, a commented-out key, blanks inside the section brackets, one key
// name in two sections, and CRLF line ends. The write test edits the same text, so changing a line
// means changing its expected results too.
const char kSample[] =
    "# settings\n"
    "; another comment\n"
    "\n"
    "[Setting]\n"
    "register activate key = FALSE\n"
    "url = http://host/?a=b\n"
    "  padded\t=\t  spaced value  \n"
    "empty =\n"
    "dup = first\n"
    "dup = second\n"
    "# key = commented\n"
    "\n"
    "[ Other ]\n"
    "only here = yes\n"
    "url = other\n"
    "[Crlf]\r\n"
    "k = v\r\n";

TEST(ConfFile, ReadTable) {
    Temp_Dir dir;
    std::string path = dir.file("sample.conf");
    Write_File(path, kSample);
    std::string long_value(300, 'x');
    Write_File(dir.file("long.conf"), "[S]\nk = " + long_value + "\n");
    // The explicit count of 14 keeps the bytes after the embedded NUL; without it the string would
    // end at "ab". The read is expected to stop at that NUL and report length 2.
    Write_File(dir.file("nul.conf"), std::string("[S]\nk = ab\0cd\n", 14));
    // 511 is the 512-byte buffer of Get less its final NUL, so the two sizes must change together.
    const std::string untouched(511, 'U');
    const struct {
        std::string file;
        const char* section;
        const char* key;
        int32_t result;
        std::string value;  // for failures: the buffer untouched
        int32_t length;     // for failures: the capacity left as it was
    } cases[] = {
        {path, "Setting", "register activate key", 0, "FALSE", 5},
        {path, "Setting", "url", 0, "http://host/?a=b", 16},
        {path, "Other", "url", 0, "other", 5},
        {path, "Setting", "padded", 0, "spaced value", 12},
        {path, "Setting", "empty", 0, "", 0},
        {path, "Setting", "dup", 0, "first", 5},
        {path, "Crlf", "k", 0, "v", 1},
        {path, "Setting", "only here", -ENOENT, untouched, 255},
        {path, "Setting", "key", -ENOENT, untouched, 255},
        {path, "setting", "url", -ENOENT, untouched, 255},
        {path, "Setting", "URL", -ENOENT, untouched, 255},
        {path, "Missing", "url", -ENOENT, untouched, 255},
        {dir.file("absent.conf"), "Setting", "url", -ENOENT, untouched, 255},
        {dir.file("long.conf"), "S", "k", 1, std::string(254, 'x'), 254},
        {dir.file("nul.conf"), "S", "k", 0, "ab", 2},
    };
    for (const auto& c : cases) {
        Read r = Get(c.file, c.section, c.key);
        std::string label = std::string(c.section) + "/" + c.key;
        EXPECT_EQ(r.result, c.result) << label;
        EXPECT_EQ(r.value, c.value) << label;
        EXPECT_EQ(r.length, c.length) << label;
    }
    EXPECT_EQ(Get(path, "Setting", "url", 0).result, -EINVAL);
    // The capacity counts the terminating NUL: 5 leaves room for the four characters "http", and
    // the cut is reported as 1, not as a negative error. The 300-character value above is cut to
    // 254 by the default 255 in the same way.
    Read small = Get(path, "Setting", "url", 5);
    EXPECT_EQ(small.result, 1);
    EXPECT_EQ(small.value, "http");
}

TEST(ConfFile, WriteKeepsEveryOtherLine) {
    Temp_Dir dir;
    std::string path = dir.file("sample.conf");
    Write_File(path, kSample);
    // An unusual mode, so the check at the end can tell a kept mode from one given to a newly
    // created file.
    chmod(path.c_str(), 0640);
    ASSERT_EQ(Set_Conf_File_String_Value(path.c_str(), "Setting", "register activate key", "TRUE"), 0);
    ASSERT_EQ(Set_Conf_File_String_Value(path.c_str(), "Other", "url", "a = b"), 0);
    ASSERT_EQ(Set_Conf_File_String_Value(path.c_str(), "Setting", "empty", "now"), 0);
    ASSERT_EQ(Set_Conf_File_String_Value(path.c_str(), "Crlf", "k", "w"), 0);
    ASSERT_EQ(Set_Conf_File_String_Value(path.c_str(), "Setting", "new key", "1"), 0);
    ASSERT_EQ(Set_Conf_File_String_Value(path.c_str(), "Fresh", "x", "y"), 0);
    std::string expected = kSample;
    // Edits the first match only, so each pattern must be unique or come first in the text. The
    // assertion inside returns from the lambda alone; the test then goes on to the whole-file
    // comparison.
    auto replace = [&](const std::string& from, const std::string& to) {
        size_t at = expected.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        expected.replace(at, from.size(), to);
    };
    replace("register activate key = FALSE\n", "register activate key = TRUE\n");
    replace("url = other\n", "url = a = b\n");
    replace("empty =\n", "empty = now\n");
    // The replaced line keeps its CRLF ending.
    replace("k = v\r\n", "k = w\r\n");
    // A new key goes after the last line of its section that is not blank, here a comment, and
    // ahead of the blank line that parts it from the next section.
    replace("dup = second\n# key = commented\n", "dup = second\n# key = commented\nnew key = 1\n");
    // A section not found is added at the end of the file, with a blank line before its header.
    expected += "\n[Fresh]\nx = y\n";
    EXPECT_EQ(Read_File(path), expected);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    std::string created = dir.file("created.conf");
    ASSERT_EQ(Set_Conf_File_String_Value(created.c_str(), "Setting", "register activate key", "FALSE"), 0);
    EXPECT_EQ(Read_File(created), "[Setting]\nregister activate key = FALSE\n");
    std::string unterminated = dir.file("unterminated.conf");
    // The last line has no newline. One must be added before the blank line and the new header, or
    // "[B]" would not stand on its own line.
    Write_File(unterminated, "[A]\na = 1");
    ASSERT_EQ(Set_Conf_File_String_Value(unterminated.c_str(), "B", "b", "2"), 0);
    EXPECT_EQ(Read_File(unterminated), "[A]\na = 1\n\n[B]\nb = 2\n");
}

TEST(ConfFile, RefusedWritesLeaveTheFileAlone) {
    Temp_Dir dir;
    std::string path = dir.file("sample.conf");
    Write_File(path, kSample);
    // Names and values that would not read back as written. A newline could start a line of its
    // own, such as a false section header; "a=b" would split at its first '='; outer blanks would
    // be trimmed; "#k" would turn into a comment.
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"Setting", "a\nb", "1"}, {"Setting", "k", "1\n[Evil]"}, {"Setting", "k", "1\r"},
        {"Se[t", "k", "1"},       {"Set]", "k", "1"},            {"Set\nx", "k", "1"},
        {"", "k", "1"},           {"Setting", "", "1"},          {"Setting", "a=b", "1"},
        {"Setting", " k", "1"},   {"Setting", "#k", "1"},        {"Setting", "k", " 1"},
        {"Setting", nullptr, "1"}, {"Setting", "k", nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Set_Conf_File_String_Value(path.c_str(), c.section, c.key, c.value), -EINVAL)
            << (c.key ? c.key : "(null)") << " / " << (c.value ? c.value : "(null)");
        EXPECT_EQ(Read_File(path), kSample);
    }
}

// Several processes, each updating its own key many times: no update lost,
// and a reader never finds the file broken.
TEST(ConfFile, ConcurrentWritersLoseNothing) {
    Temp_Dir dir;
    std::string path = dir.file("shared.conf");
    Write_File(path, "# shared\n[Setting]\nanchor = here\n");
    const int kWriters = 6, kRounds = 100;
    // Holds the writers and later the reader, so one loop can reap them all and check how each
    // ended.
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        pid_t pid = fork();
        if (pid == 0) {
            std::string key = "writer " + std::to_string(w);
            for (int round = 0; round < kRounds; ++round)
                if (Set_Conf_File_String_Value(path.c_str(), "Setting", key.c_str(), std::to_string(round).c_str()) != 0)
                    _exit(1);
            // _exit ends the child here, without unwinding into the rest of the test or running
            // the parent's exit handlers and destructors a second time.
            _exit(0);
        }
        children.push_back(pid);
    }
    pid_t reader = fork();
    if (reader == 0) {
        // These reads overlap the writes and take no step to wait for them. A file seen empty or
        // half written would lack the anchor and end the child with status 1.
        for (int i = 0; i < 2000; ++i)
            if (Get(path, "Setting", "anchor").value != "here") _exit(1);
        _exit(0);
    }
    children.push_back(reader);
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int w = 0; w < kWriters; ++w)
        EXPECT_EQ(Get(path, "Setting", ("writer " + std::to_string(w)).c_str()).value, std::to_string(kRounds - 1));
    // rfind with position 0 can match only at the start, so this checks that the file still begins
    // with its original three lines.
    EXPECT_EQ(Read_File(path).rfind("# shared\n[Setting]\nanchor = here\n", 0), 0u);
}

// Threads of one process, each writing its own key: every call holds its
// own lock, so no thread's last value is lost.
TEST(ConfFile, ThreadsOfOneProcessLoseNothing) {
    // Differs from the process test in what can exclude the writers: POSIX record locks belong to
    // a process and would let its threads pass one another. With 40 rounds, each key must end as
    // "39".
    Temp_Dir dir;
    std::string path = dir.file("threads.conf");
    Write_File(path, "[Setting]\n");
    const int kThreads = 8, kRounds = 40;
    std::vector<std::thread> threads;
    // Counted atomically because several threads may fail at once; the total is checked after the
    // joins.
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            std::string key = "thread " + std::to_string(t);
            for (int round = 0; round < kRounds; ++round)
                if (Set_Conf_File_String_Value(path.c_str(), "Setting", key.c_str(), std::to_string(round).c_str()) != 0)
                    ++failures;
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(Get(path, "Setting", ("thread " + std::to_string(t)).c_str()).value, std::to_string(kRounds - 1)) << t;
}

// The documented failures of a read and a write, one row each.
TEST(ConfFile, DocumentedErrors) {
    Temp_Dir dir;
    std::string big = dir.file("big.conf");
    // The key sits in the first lines, yet the comment of 1048576 '#' characters makes the whole
    // file too big, and both the read and the write must refuse it.
    Write_File(big, "[Setting]\nk = v\n" + std::string(1 << 20, '#') + "\n");
    std::string folder = dir.file("folder.conf");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    std::string fifo = dir.file("fifo.conf");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const struct {
        std::string path;
        int32_t read, write;
    } cases[] = {
        {big, -EFBIG, -EFBIG},
        {folder, -EINVAL, -EINVAL},
        {fifo, -EINVAL, -EINVAL},  // refused at once, never waited on
        {dir.file("no/such/folder.conf"), -ENOENT, -ENOENT},
    };
    for (const auto& c : cases) {
        // One clock covers the read and the write, so together they must take under a second.
        // Opening a FIFO in blocking mode with no peer would wait without end.
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Get(c.path, "Setting", "k").result, c.read) << c.path;
        EXPECT_EQ(Set_Conf_File_String_Value(c.path.c_str(), "Setting", "k", "w"), c.write) << c.path;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.path;
    }

    // Another holder of the lock: the write gives up after 5 seconds.
    std::string held = dir.file("held.conf");
    Write_File(held, "[Setting]\nk = v\n");
    // flock ties the lock to this open file description, so it shuts out another open of the same
    // file even within this process. The name must be the settings path plus ".lock", the one the
    // write uses.
    int lock = open((held + ".lock").c_str(), O_RDONLY | O_CREAT, 0644);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Set_Conf_File_String_Value(held.c_str(), "Setting", "k", "w"), -ETIMEDOUT);
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The bounds leave some slack round the 5 seconds: a write that gives up at once fails the
    // lower one, and one that keeps waiting fails the upper.
    EXPECT_GE(waited, 4.9);
    EXPECT_LT(waited, 6.0);
    // Closing the only descriptor drops the lock. The read that follows shows that the timed-out
    // write changed nothing.
    close(lock);
    EXPECT_EQ(Get(held, "Setting", "k").value, "v");
}

// A write in a child process, killed when it outlives timeout_ms: its
// result, or kStillWaiting, so that a write that waits for good ends the
// test instead.
constexpr int32_t kStillWaiting = INT32_MIN;
// The child sends its result through a pipe because an exit status keeps only 8 bits and could not
// carry a negative errno whole. INT32_MIN cannot be mistaken for 0 or a negated errno value.
int32_t Set_In_Child(const std::string& path, int timeout_ms) {
    int fds[2];
    if (pipe(fds) != 0) return kStillWaiting;
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        int32_t result = Set_Conf_File_String_Value(path.c_str(), "Setting", "k", "w");
        _exit(write(fds[1], &result, sizeof result) == ssize_t(sizeof result) ? 0 : 1);
    }
    // The parent must give up its write end: if the child dies without writing, the pipe then
    // reports end of file and the short read yields kStillWaiting, with no need to sit out the
    // timeout.
    close(fds[1]);
    int32_t result = kStillWaiting;
    pollfd done = {fds[0], POLLIN, 0};
    if (poll(&done, 1, timeout_ms) == 1 && read(fds[0], &result, sizeof result) != ssize_t(sizeof result))
        result = kStillWaiting;
    // Harmless if the child has already finished: until waitpid reaps it, its pid cannot pass to
    // another process.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(fds[0]);
    return result;
}

// What is planted at the lock's name is refused at once and never waited
// on: a FIFO there would hold the write for good. The settings file stays
// as it was, and nothing is made through a link.
TEST(ConfFile, PlantedLockIsRefusedAtOnce) {
    Temp_Dir dir;
    const std::string path = dir.file("planted.conf"), lock = path + ".lock";
    // absent is never created by the test, so the symbolic link dangles; an open that followed it
    // with O_CREAT would make the file. other gives the hard link a second name, raising its link
    // count to 2.
    const std::string absent = dir.file("absent"), other = dir.file("other");
    enum Kind { Fifo, Folder, Symlink, Hardlink };
    const struct {
        const char* label;
        Kind kind;
        int32_t result;
    } cases[] = {
        {"a FIFO", Fifo, -EINVAL},
        {"a folder", Folder, -EINVAL},
        {"a symbolic link", Symlink, -ELOOP},
        {"a hard link", Hardlink, -EMLINK},
    };
    for (const auto& c : cases) {
        const std::string text = "[Setting]\nk = v\n";
        // Both files are written afresh for each case, so one failure does not spoil the next.
        Write_File(path, text);
        Write_File(other, "other\n");
        int planted = c.kind == Fifo     ? mkfifo(lock.c_str(), 0644)
                      : c.kind == Folder ? mkdir(lock.c_str(), 0755)
                      : c.kind == Symlink ? symlink(absent.c_str(), lock.c_str())
                                          : link(other.c_str(), lock.c_str());
        ASSERT_EQ(planted, 0) << c.label;
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Set_In_Child(path, 2000), c.result) << c.label;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.label;
        EXPECT_EQ(Read_File(path), text) << c.label;
        EXPECT_FALSE(File_Exists(absent)) << c.label;
        EXPECT_EQ(Read_File(other), "other\n") << c.label;
        // Clears the name for the next case, since planting over an existing entry would fail. It
        // also shows that the refused write left the planted entry in place; a folder needs rmdir.
        ASSERT_EQ(c.kind == Folder ? rmdir(lock.c_str()) : unlink(lock.c_str()), 0) << c.label;
    }
}

// A symbolic link at the settings path is refused and left as it is; the
// file it names is not changed either.
TEST(ConfFile, SymbolicLinkIsRefused) {
    Temp_Dir dir;
    std::string target = dir.file("real.conf"), link = dir.file("link.conf");
    Write_File(target, "[Setting]\nk = v\n");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(Set_Conf_File_String_Value(link.c_str(), "Setting", "k", "w"), -ELOOP);
    struct stat st;
    // lstat looks at the link itself; stat would follow it and report the regular file. A write
    // that replaced the link with a new file would fail the next check.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(Read_File(target), "[Setting]\nk = v\n");
    EXPECT_EQ(Get(link, "Setting", "k").value, "v");  // reading through it is fine
}

// The names in a folder, but for "." and "..".
std::set<std::string> Names_In(const std::string& folder) {
    std::set<std::string> names;
    DIR* d = opendir(folder.c_str());
    while (dirent* entry = readdir(d))
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) names.insert(entry->d_name);
    closedir(d);
    return names;
}

// A writer killed at random moments leaves the old file or the new one,
// never a broken one, and the next completed write removes what it left.
TEST(ConfFile, KilledWriterNeverBreaksTheFile) {
    Temp_Dir dir;
    std::string path = dir.file("victim.conf");
    const std::string head = "# kept\n[Setting]\nanchor = here\n";
    Write_File(path, head + "value = short\n\n[Other]\nx = 1\n");
    // Swapping 5 characters for 5000 and back changes the file's size each time, so a partial
    // write or a leftover tail would show.
    const std::string long_value(5000, 'L');
    // A fixed seed repeats the same delays of 0 to 19999 microseconds on each run, though where
    // the kill lands in the writer still varies.
    std::mt19937 random(12345);
    for (int round = 0; round < 40; ++round) {
        pid_t pid = fork();
        if (pid == 0) {
            // Loops until killed. Even passes write "short" and odd ones the long value, which are
            // the only two texts accepted below.
            for (int i = 0;; ++i)
                Set_Conf_File_String_Value(path.c_str(), "Setting", "value", i % 2 ? long_value.c_str() : "short");
        }
        usleep(useconds_t(random() % 20000));
        kill(pid, SIGKILL);
        // Reaping comes before reading, so the killed writer is gone and the file can no longer
        // change under the check.
        waitpid(pid, nullptr, 0);
        std::string text = Read_File(path);
        ASSERT_TRUE(text == head + "value = short\n\n[Other]\nx = 1\n" ||
                    text == head + "value = " + long_value + "\n\n[Other]\nx = 1\n")
            << "round " << round << ": " << text.substr(0, 200);
    }
    // A lock left by the killed writer does not hold up the next one, and
    // nothing of the killed writers stays behind.
    EXPECT_EQ(Set_Conf_File_String_Value(path.c_str(), "Setting", "value", "after"), 0);
    // The lock file is expected to stay after a completed write; any further name would be a
    // leftover of a killed writer.
    EXPECT_EQ(Names_In(dir.path()), (std::set<std::string>{"victim.conf", "victim.conf.lock"}));
}

}  // namespace
