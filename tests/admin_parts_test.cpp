// Root's program's shared parts: the ELF architecture of a file, INFO's
// lines, the order of versions, and the loader's probe of a program or a
// library, run against the build's own programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <random>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "actions.h"
#include "check/check.h"
#include "elf_header.h"
#include "fd_guard.h"
#include "folder_fd.h"
#include "info_file.h"
#include "kept_settings.h"
#include "loader_probe.h"
#include "log_quote.h"
#include "log_time.h"
#include "path_parts.h"
#include "platform_contract.h"
#include "proc_info.h"
#include "rc_links.h"
#include "settings.h"
#include "process.h"
#include "read_hashed.h"
#include "read_small_file.h"
#include "release_judgement.h"
#include "release_record.h"
#include "say.h"
#include "sha256.h"
#include "uninstalled_script.h"
#include "version_order.h"
#include "web_step.h"

namespace {

// 20 bytes of an ELF header: its magic, class and e_machine (little-endian).
std::string Elf_Start(int elf_class, unsigned machine) {
    // The octal escape ends after three digits, so the E stays a letter; a hex escape would take
    // the E in as one more digit.
    std::string head = "\177ELF";
    head += char(elf_class);
    // Four bytes of magic, one of class and these 13 make 18, which is where an ELF header holds
    // e_machine. The filler is 1 throughout, so the byte after the class says little-endian, as
    // the two bytes below are.
    head += std::string(13, '\1');
    // Low byte first: 0x1234 becomes 0x34, 0x12 and must read back as 4660, which shows that both
    // bytes are used.
    head += char(machine & 0xff);
    head += char(machine >> 8);
    return head;
}

// Every occurrence of from (of to's length) in text replaced by to.
std::string Patched(std::string text, const std::string& from, const std::string& to) {
    // The search goes on after the replacement, so new text is not matched again. Equal lengths
    // matter because the callers patch ELF files: every offset in the file must still point where
    // it did.
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
}

// When text is given, it is the content and from is not read, which is why callers then pass ""
// for from. An empty text means a plain copy. The mode lets any user run the result.
void Copy_Program(const std::string& from, const std::string& to, const std::string& text) {
    Write_File(to, text.empty() ? Read_File(from) : text);
    chmod(to.c_str(), 0755);
}

// Class and machine must fit together: machine 3 is i386 in class 1 but "another" in class 2.
// Twenty bytes are enough to tell, and nineteen are not.
TEST(AdminParts, ElfArchTable) {
    Temp_Dir dir;
    const struct {
        const char* name;
        std::string content;
        std::string arch;
    } files[] = {
        {"i386", Elf_Start(1, 3), "i386"},
        {"x86_64", Elf_Start(2, 62), "x86_64"},
        {"aarch64", Elf_Start(2, 183) + "rest of the file", "aarch64"},
        {"armhf", Elf_Start(1, 40), "armhf"},
        {"64-bit machine 3", Elf_Start(2, 3), "another (ELF class 2, machine 3)"},
        {"32-bit aarch64", Elf_Start(1, 183), "another (ELF class 1, machine 183)"},
        {"two-byte machine", Elf_Start(1, 0x1234), "another (ELF class 1, machine 4660)"},
        {"19 bytes", Elf_Start(1, 3).substr(0, 19), "none"},
        {"script", "#!/bin/sh\nexit 0\n# padding to twenty bytes\n", "none"},
        {"empty", "", "none"},
    };
    for (const auto& f : files) {
        Write_File(dir.file(f.name), f.content);
        EXPECT_EQ(Elf_Arch(dir.file(f.name)), f.arch) << f.name;
    }
    // What is not a regular file is never read: a link to an ELF file, a
    // FIFO that no one writes (no wait), a folder, a missing name.
    ASSERT_EQ(symlink(dir.file("i386").c_str(), dir.file("link").c_str()), 0);
    // Opening a FIFO for reading normally waits for a writer, and none comes here, so a reader
    // that waited would hang this test instead of failing an expectation.
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0700), 0);
    for (const char* name : {"link", "fifo", "folder", "missing"}) EXPECT_EQ(Elf_Arch(dir.file(name)), "none") << name;
    // The build's own program is one of the four.
    EXPECT_TRUE(Known_Arch(Elf_Arch(ORVANESERVICE_BIN))) << Elf_Arch(ORVANESERVICE_BIN);
}

// The match is exact, down to a blank at the end. "none" and the "another (...)" texts are what
// Elf_Arch gives for other files, so its result can be handed straight to Known_Arch.
TEST(AdminParts, KnownArchTable) {
    for (const char* arch : {"i386", "x86_64", "aarch64", "armhf"}) EXPECT_TRUE(Known_Arch(arch)) << arch;
    for (const char* arch : {"", "none", "arm", "x86-64", "i386 ", "another (ELF class 2, machine 3)"})
        EXPECT_FALSE(Known_Arch(arch)) << arch;
}

TEST(AdminParts, ParseInfoTable) {
    const std::string hex = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    const std::string upper = "0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef";
    const struct {
        const char* what;
        std::string text;
        std::string key, value;
        std::vector<std::pair<std::string, std::string>> sums;
    } cases[] = {
        {"CR alone before the last line", "name = orvane\rarch = armhf", "arch", "armhf", {}},
        {"sum lines ended by CR alone", "sha256 web/a = " + hex + "\rsha256 web/b = " + hex + "\r", "", "",
         {{"web/a", hex}, {"web/b", hex}}},
        {"mixed line ends", "name = orvane\narch = i386\r\nversion = 2\r", "version", "2", {}},
        {"last line without an end", "arch = armhf", "arch", "armhf", {}},
        {"the first value counts", "arch = i386\narch = x86_64\n", "arch", "i386", {}},
        {"no blanks around =", "version=1.2.3\n", "version", "1.2.3", {}},
        {"tabs around =", "version\t=\t1.2.3\n", "version", "1.2.3", {}},
        {"= in the value", "text = a = b\n", "text", "a = b", {}},
        {"a key with a blank before it is another key", " arch = i386\n", "arch", "", {}},
        {"a longer key is another key", "architecture = i386\n", "arch", "", {}},
        {"an empty value", "arch =\n", "arch", "", {}},
        {"sum lines", "sha256 web/a = " + hex + "\r\nsha256 lib/b c = " + hex + "\n", "", "",
         {{"web/a", hex}, {"lib/b c", hex}}},
        {"a path with \" = \" in it", "sha256 a = b = " + hex + "\n", "", "", {{"a = b", hex}}},
        {"upper-case hex is no sum", "sha256 web/a = " + upper + "\n", "", "", {}},
        {"63 digits are no sum", "sha256 web/a = " + hex.substr(1) + "\n", "", "", {}},
        {"65 digits are no sum", "sha256 web/a = 0" + hex + "\n", "", "", {}},
        {"a sum line is no key", "sha256 web/a = " + hex + "\n", "sha256 web/a", "", {{"web/a", hex}}},
        {"text after the digits", "sha256 web/a = " + hex + " \n", "", "", {}},
    };
    // Each line end alone: LF, CRLF, CR.
    for (const char* end : {"\n", "\r\n", "\r"}) {
        EXPECT_EQ(Parse_Info(std::string("name = orvane") + end + "arch = i386" + end).Value("arch"), "i386")
            << int(end[0]) << int(end[1]);
    }
    for (const auto& c : cases) {
        Info_File info = Parse_Info(c.text);
        if (!c.key.empty()) {
            EXPECT_EQ(info.Value(c.key), c.value) << c.what;
        }
        EXPECT_EQ(info.sums, c.sums) << c.what;
    }
    Info_File both = Parse_Info("name = orvane\r\nsha256 x = " + hex + "\r\nversion = 1.0.0\r\n");
    EXPECT_EQ(both.Value("version"), "1.0.0");
    EXPECT_EQ(both.values.size(), 2u);
    EXPECT_EQ(Parse_Info("").values.size(), 0u);
}

// One rule for a path of INFO, in check and upgrade alike: it must name a
// file inside the package.
TEST(AdminParts, InfoPathEscapesTable) {
    const struct {
        const char* path;
        bool escapes;
    } cases[] = {
        {"bin/orvaneservice", false}, {"web/lang/en.json", false}, {"a..b/c", false}, {"..a", false},
        {"a/..b", false},             {"./a", false},              {"a/./b", false},   {".hidden", false},
        {"", true},                   {"/etc/passwd", true},       {"..", true},       {"../a", true},
        {"a/..", true},               {"a/../b", true},            {"a/b/../../..", true}, {"a//../b", true},
    };
    for (const auto& c : cases) EXPECT_EQ(Info_Path_Escapes(c.path), c.escapes) << '"' << c.path << '"';
}

// The client's command line ends with its arguments as whole words; what
// comes before them is the program (and an emulator's words).
TEST(AdminParts, ClientCommandLineTable) {
    using namespace std::string_literals;
    const struct {
        std::string line;
        bool claims;
        std::string lead;
    } cases[] = {
        {"ondreld\0--home\0/var/lib/ondrel\0"s, true, "ondreld\0"s},
        {"/usr/bin/qemu-arm\0/x/ondreld\0ondreld\0--home\0/var/lib/ondrel\0"s, true,
         "/usr/bin/qemu-arm\0/x/ondreld\0ondreld\0"s},
        {"--home\0/var/lib/ondrel\0"s, true, ""},
        {"x--home\0/var/lib/ondrel\0"s, false, ""},
        {"ondreld\0--home\0/var/lib/ondrel/sub\0"s, false, ""},
        {"ondreld\0--home\0/x/var/lib/ondrel\0"s, false, ""},
        {"ondreld\0--home\0/var/lib/ondrel"s, false, ""},
        {"ondreld --home /var/lib/ondrel"s, false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        std::string lead = "unset";
        EXPECT_EQ(Split_Client_Command_Line(c.line, "/var/lib/ondrel", lead), c.claims) << c.line;
        if (c.claims) {
            EXPECT_EQ(lead, c.lead) << c.line;
        }
    }
    EXPECT_EQ(Client_Command_Line("/h"), "ondreld\0--home\0/h\0"s);
}

// A command line's words: an empty word kept, a last word without its NUL
// taken whole.
TEST(AdminParts, CommandLineWordsTable) {
    using namespace std::string_literals;
    const struct {
        std::string line;
        std::vector<std::string> words;
    } cases[] = {
        {"", {}},
        {"busybox\0httpd\0-c\0/x.conf\0"s, {"busybox", "httpd", "-c", "/x.conf"}},
        {"a\0\0b\0"s, {"a", "", "b"}},
        {"a\0b"s, {"a", "b"}},
        {"one word"s, {"one word"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Command_Line_Words(c.line), c.words) << c.line;
    std::vector<std::string> own = Command_Line_Words(Proc_Command_Line(getpid(), kSmallFileMaxBytes));
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(Base_Of(own[0]), "admin_parts_test");
    EXPECT_EQ(Proc_Command_Line(getpid(), 3), "");  // longer than allowed: none of it
}

// A path's folder and last name, for a path with a folder, one at the
// root, and a bare name.
TEST(AdminParts, PathPartsTable) {
    const struct {
        const char* path;
        const char* folder;
        const char* base;
    } cases[] = {
        {"/opt/orvane/conf/orvane.conf", "/opt/orvane/conf", "orvane.conf"},
        {"/orvane.conf", "/", "orvane.conf"},
        {"orvane.conf", ".", "orvane.conf"},
        {"conf/orvane.conf", "conf", "orvane.conf"},
        {"/opt/orvane/", "/opt/orvane", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Folder_Of(c.path), c.folder) << c.path;
        EXPECT_EQ(Base_Of(c.path), c.base) << c.path;
    }
}

// A folder open on one descriptor is listed whole each time, and the
// caller's descriptor keeps its own offset.
TEST(AdminParts, FolderNamesListsTheSameFolderTwice) {
    Temp_Dir dir;
    for (const char* name : {"b", "a", ".hidden"}) Write_File(dir.file(name), "");
    Fd_Guard folder(Open_Folder(dir.path()));
    ASSERT_TRUE(folder.Valid());
    const std::vector<std::string> all = {".hidden", "a", "b"};
    std::vector<std::string> names;
    ASSERT_EQ(Folder_Names(folder.Get(), names), 0);
    EXPECT_EQ(names, all);
    ASSERT_EQ(Folder_Names(folder.Get(), names), 0);
    EXPECT_EQ(names, all);
    EXPECT_EQ(Names_In(folder.Get()), all);
    EXPECT_EQ(lseek(folder.Get(), 0, SEEK_CUR), 0);
    EXPECT_EQ(Folder_Names(-1, names), -EBADF);
    EXPECT_TRUE(names.empty());
    EXPECT_TRUE(Names_In(-1).empty());
}

// A log line's time is read back as it was written, whatever the time
// zone; a line that does not start with one whole is undated.
TEST(AdminParts, LogLineTimeTable) {
    for (time_t when : {time_t(0), time_t(1766311200), time_t(2147483647)})
        EXPECT_EQ(Log_Line_Time(Log_Time(when) + " ondreld: cannot listen"), when) << Log_Time(when);
    const char* undated[] = {"", "2026-12-21T10:00:00Z", "2026-12-21T10:00:00Zx", "2026-12-21 10:00:00Z x",
                             "2026-12-21T10:00:0Z x", "x2026-12-21T10:00:00Z x", "2026-1a-21T10:00:00Z x"};
    for (const char* line : undated) {
        EXPECT_FALSE(Log_Line_Dated(line)) << line;
        EXPECT_EQ(Log_Line_Time(line), 0) << line;
    }
    EXPECT_TRUE(Log_Line_Dated("2026-12-21T10:00:00Z "));
}

// The settings library's names beside a settings file.
TEST(AdminParts, SettingsLibraryNamesTable) {
    const struct {
        const char *file, *lock, *temporary;
    } cases[] = {
        {"/usr/local/x/etc/orvane.conf", "/usr/local/x/etc/orvane.conf.lock", "/usr/local/x/etc/.orvane.conf.tmp"},
        {"orvane.conf", "orvane.conf.lock", "./.orvane.conf.tmp"},
        {"etc/a.b", "etc/a.b.lock", "etc/.a.b.tmp"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Settings_Lock_Path(c.file), c.lock);
        EXPECT_EQ(Settings_Temporary_Path(c.file), c.temporary);
    }
}

// Only a run of decimal digits is taken, so 007 is 7, while a sign, a blank or a unit is refused.
// A number over the limit is not an error but becomes the limit: 2000001 gives 2000000, and so
// does the row of nines that would overflow 64 bits.
TEST(AdminParts, SecondsSettingTable) {
    const struct {
        const char* text;
        bool ok;
        int seconds;
    } cases[] = {
        {"60", true, 60},         {"0", true, 0},          {"007", true, 7},          {"2000000", true, 2000000},
        {"2000001", true, 2000000}, {"99999999999999999999999", true, 2000000},
        {"", false, 0},           {"abc", false, 0},       {"-1", false, 0},          {"+5", false, 0},
        {" 5", false, 0},         {"5 ", false, 0},        {"1.5", false, 0},         {"1e3", false, 0},
        {"5s", false, 0},         {"0x10", false, 0},
    };
    for (const auto& c : cases) {
        // Starts at a value that no row expects, so a call that returns true without setting it
        // fails, even in the row for 0.
        int seconds = -1;
        EXPECT_EQ(Seconds_Of(c.text, 2000000, seconds), c.ok) << '"' << c.text << '"';
        if (c.ok) {
            EXPECT_EQ(seconds, c.seconds) << '"' << c.text << '"';
        }
    }
}

TEST(AdminParts, ReadInfoOnlyFromARegularFileOfOneName) {
    Temp_Dir dir;
    Write_File(dir.file("INFO"), "arch = x86_64\r\n");
    Info_File info;
    // The plain file must be read first; otherwise the refusals below would also pass with a
    // reader that refuses everything.
    ASSERT_TRUE(Read_Info(dir.file("INFO"), info));
    EXPECT_EQ(info.Value("arch"), "x86_64");
    ASSERT_EQ(symlink(dir.file("INFO").c_str(), dir.file("link").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    Write_File(dir.file("linked"), "arch = i386\n");
    // A second name for the same file makes "linked" a regular file with two links, and that alone
    // is the ground for refusing it below.
    ASSERT_EQ(link(dir.file("linked").c_str(), dir.file("second").c_str()), 0);
    for (const char* name : {"missing", "link", "fifo", "linked"}) {
        Info_File refused;
        EXPECT_FALSE(Read_Info(dir.file(name), refused)) << name;
    }
}

// The kept settings' text: what is taken, or that the file is refused.
TEST(AdminParts, KeptSettingsTextTable) {
    struct Row {
        const char* text;
        bool taken;
        const char* web_user;  // the value of ORVANE_WEB_USER taken, "" for none
    };
    const Row rows[] = {
        {"", true, ""},
        {"# a remark\n\nORVANE_WEB_USER=httpd\n", true, "httpd"},
        {"ORVANE_WEB_USER=httpd", true, "httpd"},                         // no final line feed
        {"ORVANE_WEB_USER=a\nORVANE_WEB_USER=b\n", true, "b"},            // the last line wins
        {"ORVANE_WEB_USER=we=ird\n", true, "we=ird"},                    // the first '=' splits
        {"ORVANE_UPGRADE_WAIT=5\n", false, ""},                           // not a kept name
        {"ORVANE_WEB_USER httpd\n", false, ""},                           // no '='
        {" ORVANE_WEB_USER=httpd\n", false, ""},                          // names are exact
        {"ONDREL_HOME=/h\nbogus\n", false, ""},                           // one bad line refuses all
    };
    for (const Row& row : rows) {
        Temp_Dir dir;
        ASSERT_EQ(mkdir(dir.file("conf").c_str(), 0755), 0);
        Write_File(dir.file("conf/install-settings"), row.text);
        chmod(dir.file("conf/install-settings").c_str(), 0600);
        Kept_Values values;
        std::string fault;
        EXPECT_EQ(Read_Kept_Settings(dir.path(), values, fault), row.taken) << row.text;
        EXPECT_EQ(fault.empty(), row.taken) << row.text;
        std::string user = values.count("ORVANE_WEB_USER") ? values["ORVANE_WEB_USER"] : "";
        EXPECT_EQ(user, row.web_user) << row.text;
        if (!row.taken) {
            EXPECT_TRUE(values.empty()) << row.text;
        }
    }
}

// What setup writes is read back as it was; nothing kept is no file.
TEST(AdminParts, KeptSettingsWrittenAndReadBack) {
    Temp_Dir dir;
    ASSERT_EQ(mkdir(dir.file("conf").c_str(), 0755), 0);
    Kept_Values values = {{"ORVANE_WEB_USER", "httpd"}, {"ONDREL_HOME", "/var/lib/o d"}};
    ASSERT_EQ(Write_Kept_Settings(dir.path(), values), 0);
    struct stat st;
    ASSERT_EQ(stat(dir.file("conf/install-settings").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    Kept_Values read;
    std::string fault;
    ASSERT_TRUE(Read_Kept_Settings(dir.path(), read, fault)) << fault;
    EXPECT_EQ(read, values);
    ASSERT_EQ(Write_Kept_Settings(dir.path(), {}), 0);
    EXPECT_NE(stat(dir.file("conf/install-settings").c_str(), &st), 0);
    ASSERT_TRUE(Read_Kept_Settings(dir.path(), read, fault));
    EXPECT_TRUE(read.empty());
}

// Only a regular file of one name that neither its group nor others may
// write, in a conf/ that they may not write, is taken.
TEST(AdminParts, KeptSettingsOnlyFromAFileOthersCannotChange) {
    const std::string text = "ORVANE_WEB_USER=httpd\n";
    // name|how the file or conf/ is made unsound|words of the fault
    struct Row {
        const char* name;
        std::function<void(const Temp_Dir&)> make;
        const char* fault;
        const char* unwanted = nullptr;  // words the fault must not hold
    };
    const Row rows[] = {
        {"group may write", [](const Temp_Dir& d) { chmod(d.file("conf/install-settings").c_str(), 0620); },
         "is not root's alone"},
        {"others may write", [](const Temp_Dir& d) { chmod(d.file("conf/install-settings").c_str(), 0602); },
         "is not root's alone"},
        {"a link", [&](const Temp_Dir& d) {
             Write_File(d.file("elsewhere"), text);
             unlink(d.file("conf/install-settings").c_str());
             symlink(d.file("elsewhere").c_str(), d.file("conf/install-settings").c_str());
         }, "is a symbolic link"},
        {"a second name", [](const Temp_Dir& d) {
             link(d.file("conf/install-settings").c_str(), d.file("second").c_str());
         }, "more than one link"},
        {"a FIFO", [](const Temp_Dir& d) {
             unlink(d.file("conf/install-settings").c_str());
             mkfifo(d.file("conf/install-settings").c_str(), 0600);
         }, "not a regular file"},
        {"conf/ that others may write", [](const Temp_Dir& d) { chmod(d.file("conf").c_str(), 0777); },
         "conf is not a folder that only root writes"},
        // A link's fix removes it: a chown or chmod would follow it.
        {"conf/ a link to a folder", [](const Temp_Dir& d) {
             rename(d.file("conf").c_str(), d.file("real").c_str());
             symlink("real", d.file("conf").c_str());
         }, "conf is a symbolic link, not a folder, so root does not read", "chown"},
        {"conf/ a link to a folder", [](const Temp_Dir& d) {
             rename(d.file("conf").c_str(), d.file("real").c_str());
             symlink("real", d.file("conf").c_str());
         }, "; fix: rm /", "chmod"},
        {"conf/ a regular file", [](const Temp_Dir& d) {
             unlink(d.file("conf/install-settings").c_str());
             rmdir(d.file("conf").c_str());
             Write_File(d.file("conf"), "x");
         }, "conf is a regular file, not a folder", "chown"},
    };
    for (const Row& row : rows) {
        Temp_Dir dir;
        ASSERT_EQ(mkdir(dir.file("conf").c_str(), 0755), 0);
        Write_File(dir.file("conf/install-settings"), text);
        chmod(dir.file("conf/install-settings").c_str(), 0600);
        row.make(dir);
        Kept_Values values;
        std::string fault;
        EXPECT_FALSE(Read_Kept_Settings(dir.path(), values, fault)) << row.name;
        EXPECT_NE(fault.find(row.fault), std::string::npos) << row.name << ": " << fault;
        EXPECT_NE(fault.find("; fix: "), std::string::npos) << row.name << ": " << fault;
        if (row.unwanted) {
            EXPECT_EQ(fault.find(row.unwanted), std::string::npos) << row.name << ": " << fault;
        }
        EXPECT_TRUE(values.empty()) << row.name;
    }
    // A loose conf/ with no file keeps nothing, and is no fault.
    Temp_Dir dir;
    ASSERT_EQ(mkdir(dir.file("conf").c_str(), 0777), 0);
    chmod(dir.file("conf").c_str(), 0777);
    Kept_Values values;
    std::string fault;
    EXPECT_TRUE(Read_Kept_Settings(dir.path(), values, fault)) << fault;
}

// setfacl follows a link, so it is the fix for an ACL only where no one but
// root may put a link in the name's place.
TEST(AdminParts, AclFixOnlyInAFolderOnlyRootWrites) {
    if (geteuid() != 0 || !Tool_On_Path("setfacl")) GTEST_SKIP() << "needs root and setfacl";
    // folder's mode|the fix's start
    const struct {
        mode_t mode;
        const char* fix;
    } rows[] = {
        {0755, "setfacl -b "},
        {0775, "START && "},  // its group, not root's, may write
        {0777, "START && "},
        {01777, "START && "},
    };
    for (const auto& row : rows) {
        Temp_Dir dir;
        const std::string folder = dir.file("folder"), name = folder + "/name";
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        ASSERT_EQ(chown(folder.c_str(), 0, 1), 0);  // group 1, not root's
        ASSERT_EQ(chmod(folder.c_str(), row.mode), 0);
        Write_File(name, "x");
        if (system(("setfacl -m u:1:r " + name + " 2>/dev/null").c_str()) != 0) GTEST_SKIP() << "no ACLs on this file system";
        std::string fix = Acl_Fix(name, "START");
        EXPECT_EQ(fix.compare(0, strlen(row.fix), row.fix), 0) << std::oct << row.mode << ": " << fix;
        EXPECT_EQ(Acl_Fix(name, "").empty(), row.mode != 0755) << std::oct << row.mode;
    }
}

// Parts are compared as numbers, so 1.9 is below 1.10 and leading zeros do not count. A part that
// is lacking counts as 0: 1.0 and 1.0.0 are below each other in neither order. The two longest
// rows hold numbers too big for 64 bits, where the one with 21 digits must still beat the one with
// 20.
TEST(AdminParts, VersionBelowTable) {
    const struct {
        const char *a, *b;
        bool below;
    } cases[] = {
        {"1.9", "1.10", true},  {"1.10", "1.9", false}, {"1.0.0", "1.0.0", false}, {"1.0", "1.0.0", false},
        {"1.0.0", "1.0", false}, {"1.0", "1.0.1", true}, {"0.9.0", "1.0.0", true},  {"9.0.0", "1.0.0", false},
        {"2", "10", true},      {"01.2", "1.10", true}, {"1.02", "1.2", false},    {"1.2a", "1.3", true},
        {"1.x", "1.0", false},  {"", "0.1", true},      {"", "", false},           {"0.1", "", false},
        {"1.99999999999999999999", "1.100000000000000000000", true},
        {"1.100000000000000000000", "1.99999999999999999999", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Version_Below(c.a, c.b), c.below) << c.a << " < " << c.b;
}

// The release record as upgrade writes it reads back; anything else is no
// record, so check never shows a key that no upgrade checked.
TEST(AdminParts, ReleaseRecordTable) {
    const std::string digest(64, 'a');
    Release_Record signed_one{true, "0123456789ABCDEF", "orvane 1.0.1 commit abc files x.tar.gz", digest};
    Release_Record unsigned_one{false, "", "", "none"};
    Release_Record judged_key{true, "0123456789ABCDEF", "orvane 1.0.1", digest, "0123456789ABCDEF"};
    Release_Record judged_none{true, "0123456789ABCDEF", "orvane 1.0.1", digest, "none"};
    for (const Release_Record& record : {signed_one, unsigned_one, judged_key, judged_none}) {
        Release_Record back;
        ASSERT_TRUE(Parse_Release_Record(Release_Record_Text(record), back)) << Release_Record_Text(record);
        EXPECT_EQ(back.signed_release, record.signed_release);
        EXPECT_EQ(back.key_id, record.key_id);
        EXPECT_EQ(back.trusted_comment, record.trusted_comment);
        EXPECT_EQ(back.info_sha256, record.info_sha256);
        EXPECT_EQ(back.judged, record.judged);
    }
    const std::string good = Release_Record_Text(signed_one);
    const char* wrong[] = {
        "",
        "signature: key 0123456789ABCDEF0\ntrusted comment: x\ninfo sha256: none\n",  // a key id too long
        "signature: key 01ab\ntrusted comment: x\ninfo sha256: none\n",               // not upper-case hex
        "signature: key 0123456789ABCDEF\ninfo sha256: none\n",                    // no trusted comment
        "signature: none\n",                                                       // no INFO digest
        "signature: none\ninfo sha256: 1234\n",                                   // not a digest
        "signature: maybe\ninfo sha256: none\n",                                  // neither a key nor none
        "signature: none\ninfo sha256: none",                                      // cut before its line feed
        "signature: none\ninfo sha256: none\nsignature: key 0123456789ABCDEF\n",  // more after it
        "signature: none\ninfo sha256: none\njudged: none\n",                    // a judgement of no signature
        "signature: key 0123456789ABCDEF\ntrusted comment: x\ninfo sha256: none\njudged: key 123456789ABCDEF0\n",  // another key
        "signature: key 0123456789ABCDEF\ntrusted comment: x\ninfo sha256: none\njudged: 0123456789ABCDEF\n",  // no "key "
        "signature: key 0123456789ABCDEF\ntrusted comment: x\ninfo sha256: none\njudged: none\njudged: none\n",
    };
    for (const char* text : wrong) {
        Release_Record back;
        EXPECT_FALSE(Parse_Release_Record(text, back)) << text;
    }
}

// Root's judgement of the release record against the install: the key
// only when the record is this INFO's, the package trusts the key and the
// trusted comment names INFO's version. Asked to write (as start does), a
// record that names a key gets the judgement written into it (only as
// root, whom alone web/ lets write); one that names none is left as it is.
TEST(AdminParts, ReleaseJudgementTable) {
    Temp_Dir dir;
    const std::string package = dir.path();
    ASSERT_EQ(mkdir((package + "/conf").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((package + "/web").c_str(), 0755), 0);
    Write_File(package + "/INFO", "name = orvane\nversion = 1.0.1\n");
    // Key id bytes EF CD AB 89 67 45 23 F1, read as a little-endian number.
    const std::string key = "F123456789ABCDEF";
    Write_File(package + "/conf/trusted-keys", "untrusted comment: minisign public key " + key +
                                                   "\nRWTvzauJZ0Uj8QABAgMEBQYHCAkKCwwNDg8QERITFBUWFxgZGhscHR4f\n");
    const std::string info = Installed_Info_Sha256(package), other(64, 'a');
    ASSERT_EQ(info.size(), 64u);
    using S = Release_Standing;
    const struct {
        const char* what;
        Release_Record record;
        S standing;
    } cases[] = {
        {"signed by a trusted key, for this INFO", {true, key, "orvane 1.0.1 files x.tar.gz", info}, S::Signed},
        {"judged none before, now borne out", {true, key, "orvane 1.0.1", info, "none"}, S::Signed},
        {"a key that the package does not trust", {true, "123456789ABCDEF0", "orvane 1.0.1", info}, S::Untrusted_Key},
        {"another INFO's digest (a package unpacked over it)", {true, key, "orvane 1.0.1", other, key}, S::Outlived},
        {"no INFO digest", {true, key, "orvane 1.0.1", "none", key}, S::Outlived},
        {"another version", {true, key, "orvane 9.9.9 official", info, key}, S::Other_Version},
        {"a comment that names no version", {true, key, "legacy", info}, S::Signed},
        {"upgrade --unsigned", {false, "", "", info}, S::Unsigned_Upgrade},
        {"the package's own", {false, "", "", "none"}, S::Unpacked_By_Hand},
    };
    const std::string record_path = package + "/" + kReleaseRecordName;
    for (const auto& c : cases) {
        ASSERT_EQ(Write_Release_Record(package, c.record), 0) << c.what;
        Release_Record judged;
        EXPECT_EQ(Judge_Release_Record(package, "1.0.1", judged, false), c.standing) << c.what;
        EXPECT_EQ(Read_File(record_path), Release_Record_Text(c.record)) << c.what << ": judged without writing";
        EXPECT_EQ(Judge_Release_Record(package, "1.0.1", judged, true), c.standing) << c.what;
        Release_Record written;
        ASSERT_TRUE(Parse_Release_Record(Read_File(record_path), written)) << c.what;
        std::string want = !c.record.signed_release ? "" : geteuid() != 0 ? c.record.judged
                           : c.standing == S::Signed ? key : "none";
        EXPECT_EQ(written.judged, want) << c.what;
        EXPECT_EQ(written.info_sha256, c.record.info_sha256) << c.what << ": the evidence is kept";
    }
    Write_File(record_path, "signature: key " + key + "\njudged: key " + key + "\n");
    Release_Record ignored;
    EXPECT_EQ(Judge_Release_Record(package, "1.0.1", ignored, true), S::Not_A_Record);
    EXPECT_EQ(Read_File(record_path), "signature: key " + key + "\njudged: key " + key + "\n") << "no record is rewritten";
    ASSERT_EQ(unlink(record_path.c_str()), 0);
    EXPECT_EQ(Judge_Release_Record(package, "1.0.1", ignored, true), S::Missing);
    EXPECT_NE(access(record_path.c_str(), F_OK), 0) << "no record is made";
    // Keys that cannot be read tell no key trusted.
    Write_File(package + "/conf/trusted-keys", "spoiled\n");
    EXPECT_EQ(Standing_Of(package, {true, key, "orvane 1.0.1", info}, "1.0.1"), S::Keys_Unreadable);
    EXPECT_EQ(Judged_Key(S::Keys_Unreadable, {true, key, "orvane 1.0.1", info}), "none");
}

TEST(AdminParts, StepAsSelfStaysTheCallerWithOnlyItsEnvironment) {
    // Taken before the step starts, so that the step compares its own user with the caller's and
    // not with itself.
    uid_t caller = geteuid();
    Step_Result result = Run_Step_As_Self(
        5000,
        [&] {
            // GIVEN is tested for null before a string is made of it, as a string made from a null
            // pointer is undefined behaviour. HOME stands for the caller's environment, which must
            // not come through.
            bool alone = getenv("HOME") == nullptr && getenv("GIVEN") && std::string(getenv("GIVEN")) == "yes";
            // The conditional takes in the whole chain: the step gives 0, which Ok needs, only
            // when the user, the environment and a standard input that is no terminal all hold.
            return geteuid() == caller && alone && isatty(0) == 0 ? 0 : 1;
        },
        {"GIVEN=yes"});
    EXPECT_TRUE(result.Ok()) << result.status;
    // pause returns only after a signal, so the step cannot finish by itself, and the limit of 200
    // ms has to end it.
    Step_Result late = Run_Step_As_Self(200, [] {
        pause();
        return 0;
    });
    EXPECT_TRUE(late.timed_out);
}

// A file read to the size it had when it was judged: digested and copied
// as it is read, never past that size, from its start whatever its offset
// (which stays); one that grew or shrank is told apart, and a read or a
// write that fails gives its errno, the copy holding a start of what was
// read.
TEST(AdminParts, ReadHashedTable) {
    Temp_Dir dir;
    std::string text(200000, '\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = char(i * 31 % 251);
    const off_t whole = off_t(text.size());
    enum To { None, Copy, Full, Read_Only };
    struct Case {
        const char* name;
        off_t length;  // of the file
        off_t size;    // the size it is read to
        To to;
        Read_End end;
        int error;
    };
    const Case cases[] = {
        {"read whole, not copied", whole, whole, None, Read_End::Done, 0},
        {"copied whole", whole, whole, Copy, Read_End::Done, 0},
        {"an empty file", 0, 0, Copy, Read_End::Done, 0},
        {"a byte more than its size", whole, whole - 1, Copy, Read_End::Grew, 0},
        {"far more than its size", whole, 1000, Copy, Read_End::Grew, 0},
        {"grown from nothing", 10, 0, Copy, Read_End::Grew, 0},
        {"a byte less than its size", whole - 1, whole, Copy, Read_End::Shrank, 0},
        {"emptied", 0, whole, Copy, Read_End::Shrank, 0},
        {"the copy's file system full", whole, whole, Full, Read_End::Write_Failed, ENOSPC},
        {"the copy not open for writing", whole, whole, Read_Only, Read_End::Write_Failed, EBADF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string from_path = dir.file("from"), copy_path = dir.file("copy");
        Write_File(from_path, text.substr(0, size_t(c.length)));
        Write_File(copy_path, "");
        int from = open(from_path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(from, 0);
        ASSERT_EQ(lseek(from, 1234, SEEK_SET), 1234);
        int to = -1;
        if (c.to == Copy) to = open(copy_path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (c.to == Full) to = open("/dev/full", O_WRONLY | O_CLOEXEC);
        if (c.to == Read_Only) to = open(copy_path.c_str(), O_RDONLY | O_CLOEXEC);
        if (c.to != None) {
            ASSERT_GE(to, 0);
        }
        Hashed_Read read = Read_Hashed(from, c.size, to);
        EXPECT_EQ(int(read.end), int(c.end));
        EXPECT_EQ(read.error, c.error);
        EXPECT_EQ(read.sha256, c.end == Read_End::Done ? Sha256_Hex(text.substr(0, size_t(c.size))) : "");
        EXPECT_EQ(lseek(from, 0, SEEK_CUR), 1234);
        std::string copied = Read_File(copy_path);
        std::string read_part = text.substr(0, size_t(std::min(c.length, c.size)));
        EXPECT_EQ(copied, c.to == Copy ? read_part : "") << "the copy is what was read, and no byte past the size";
        close(from);
        if (to >= 0) close(to);
    }
    // A read told to stop ends before its next piece, and copies nothing more.
    {
        std::string from_path = dir.file("from"), copy_path = dir.file("copy");
        Write_File(from_path, text);
        Write_File(copy_path, "");
        Fd_Guard from(open(from_path.c_str(), O_RDONLY | O_CLOEXEC)), to(open(copy_path.c_str(), O_WRONLY | O_CLOEXEC));
        Hashed_Read stopped = Read_Hashed(from.Get(), whole, to.Get(), [] { return true; });
        EXPECT_EQ(int(stopped.end), int(Read_End::Stopped));
        EXPECT_EQ(Read_File(copy_path), "");
    }
    // A descriptor that cannot be read gives its errno.
    int folder = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    Hashed_Read read = Read_Hashed(folder, 10, -1);
    EXPECT_EQ(int(read.end), int(Read_End::Read_Failed));
    EXPECT_EQ(read.error, EISDIR);
    close(folder);
}

// The loader's own words on the build's programs, copies of them and
// libraries laid out as in the package.
class AdminPartsLoader : public ::testing::Test {
protected:
    // GoogleTest makes a new fixture object for each test, so no copies are carried over. The test
    // of the package's loader relies on that: it starts with no program in the folder.
    Temp_Dir dir{Temp_Dir::Shared};
    // Where the build keeps libondrel.so.1, reached from the program's own folder. The moved copy
    // loads only with this path, so a change in the build's layout must be followed here.
    std::string service_libraries = Folder_Of(ORVANESERVICE_BIN) + "/../platform/client";
};

TEST_F(AdminPartsLoader, ProgramsTable) {
    std::string service = Read_File(ORVANESERVICE_BIN);
    Copy_Program(ORVANESERVICE_BIN, dir.file("moved"), "");
    // Both names are 14 bytes long, so the copy stays a well-formed program that asks for a
    // library nobody has.
    Copy_Program("", dir.file("missing"), Patched(service, "libondrel.so.1", "libnosuch.so.1"));
    // Here the libraries are found but the versions asked of them are not, which must be reported
    // under versions and leave missing empty.
    Copy_Program("", dir.file("versions"), Patched(service, "GLIBC_2.", "GLIBC_9."));
    const struct {
        std::string path, library_path;
        bool loads;
        std::vector<std::string> missing;
        std::string version_start;
    } cases[] = {
        {ORVANESERVICE_BIN, "", true, {}, ""},
        // Its run path is relative to where it lies: moved, it finds its
        // library on the library path only.
        {dir.file("moved"), "", false, {"libondrel.so.1"}, ""},
        {dir.file("moved"), service_libraries, true, {}, ""},
        {dir.file("missing"), service_libraries, false, {"libnosuch.so.1"}, ""},
        {dir.file("versions"), service_libraries, false, {}, "version `GLIBC_9."},
    };
    for (const auto& c : cases) {
        Loader_Verdict verdict = Probe_Loader(c.path, nullptr, c.library_path);
        EXPECT_EQ(verdict.loads, c.loads) << c.path << ": " << verdict.message;
        EXPECT_FALSE(verdict.timed_out) << c.path;
        EXPECT_EQ(verdict.missing, c.missing) << c.path;
        if (c.version_start.empty()) {
            // The streamed text is evaluated only when the expectation fails, that is, when
            // versions has an element, so the index is in range.
            EXPECT_TRUE(verdict.versions.empty()) << c.path << ": " << verdict.versions[0];
        } else {
            // Stops the test on an empty list, as the loop below would otherwise check nothing and
            // pass.
            ASSERT_FALSE(verdict.versions.empty()) << c.path;
            for (const std::string& line : verdict.versions) {
                // Only the start and a middle part of each line are compared, because the exact
                // version and the path of the file that requires it depend on the build and on the
                // folder.
                EXPECT_EQ(line.compare(0, c.version_start.size(), c.version_start), 0) << line;
                EXPECT_NE(line.find("' not found (required by "), std::string::npos) << line;
            }
        }
        if (c.loads) {
            EXPECT_EQ(verdict.message, "") << c.path;
        }
    }
}

TEST_F(AdminPartsLoader, LibraryThroughThePackagesLoader) {
    // PACKAGE/lib/libjson-c.so.5 beside PACKAGE/web/cgi-bin/orvane.
    std::string json = Folder_Of(ORVANE_BIN) + "/../lib/libjson-c.so.5";
    // mkdir makes one level at a time, so "web" has to come before "web/cgi-bin".
    for (const char* folder : {"lib", "web", "web/cgi-bin", "bin"}) ASSERT_EQ(mkdir(dir.file(folder).c_str(), 0755), 0);
    Write_File(dir.file("lib/libjson-c.so.5"), Read_File(json));
    // The new name is as long as the old one, so the library stays well-formed but needs a
    // libq.so.6 that does not exist.
    Write_File(dir.file("lib/libbroken.so.1"), Patched(Read_File(json), "libc.so.6", "libq.so.6"));
    // The order of the steps is the test: the package holds no program yet, so there is nothing to
    // take a loader from, and the same library that loads further down must fail here.
    Loader_Verdict without = Probe_Loader(dir.file("lib/libjson-c.so.5"), nullptr, "");
    EXPECT_FALSE(without.loads);
    EXPECT_NE(without.message.find("names a loader"), std::string::npos) << without.message;
    // The sibling program names it when orvane is not there.
    Copy_Program(ORVANESERVICE_BIN, dir.file("bin/orvaneservice"), "");
    // At this point bin/orvaneservice is the only program in the package, so the loader can only
    // have come from it.
    EXPECT_TRUE(Probe_Loader(dir.file("lib/libjson-c.so.5"), nullptr, "").loads);
    Copy_Program(ORVANE_BIN, dir.file("web/cgi-bin/orvane"), "");
    Loader_Verdict good = Probe_Loader(dir.file("lib/libjson-c.so.5"), nullptr, "");
    EXPECT_TRUE(good.loads) << good.message;
    EXPECT_EQ(good.status, 0);
    Loader_Verdict broken = Probe_Loader(dir.file("lib/libbroken.so.1"), nullptr, "");
    EXPECT_FALSE(broken.loads);
    EXPECT_NE(broken.status, 0);
    // The whole text is compared: it begins with the name of the library that is lacking, with no
    // program name or path in front of it.
    EXPECT_EQ(broken.message, "libq.so.6: cannot open shared object file: No such file or directory");
}

TEST_F(AdminPartsLoader, NothingButAProgramOrALibraryIsRun) {
    // A script would do its work under the loader's variable: it is never run.
    std::string marker = dir.file("ran");
    // The script leaves a file behind if it runs, so running it would be seen even if the verdict
    // came out right.
    Copy_Program("", dir.file("script"), "#!/bin/sh\ntouch " + marker + "\n");
    Loader_Verdict script = Probe_Loader(dir.file("script"), nullptr, "");
    EXPECT_FALSE(script.loads);
    EXPECT_NE(script.message.find("not an ELF file"), std::string::npos) << script.message;
    EXPECT_FALSE(File_Exists(marker));
    // For a name that does not exist, only the refusal is required; the wording is left open.
    Loader_Verdict missing = Probe_Loader(dir.file("none"), nullptr, "");
    EXPECT_FALSE(missing.loads);
}

TEST_F(AdminPartsLoader, RunsAsTheUserGiven) {
    // Probing as another user means changing to that user, which takes root. Without root the test
    // counts as skipped, not as passed.
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    User_Identity web;
    ASSERT_EQ(Look_Up_User(kWebUser, web), 0);
    // A program in a folder of root's alone: root's probe reads it, the
    // web server's user's cannot.
    ASSERT_EQ(mkdir(dir.file("root-only").c_str(), 0700), 0);
    Copy_Program(ORVANESERVICE_BIN, dir.file("root-only/orvaneservice"), "");
    // The same program and library path as in the probe below, so the user is the only difference
    // between the two verdicts. A null user leaves the probe running as the caller, root here.
    EXPECT_TRUE(Probe_Loader(dir.file("root-only/orvaneservice"), nullptr, service_libraries).loads);
    Loader_Verdict as_web = Probe_Loader(dir.file("root-only/orvaneservice"), &web, service_libraries);
    EXPECT_FALSE(as_web.loads);
    // A refusal has to say something, but the words are not fixed.
    EXPECT_NE(as_web.message, "");
}

}  // namespace

// The one quoting rule of what root prints and did not write itself.
TEST(AdminParts, QuotedTable) {
    struct Case {
        const char* name;
        std::string text, shown;
    } cases[] = {
        {"a plain path stays", "/usr/local/Stallway/orvane", "/usr/local/Stallway/orvane"},
        {"empty is a quote", "", "\"\""},
        {"a space makes a quote", "a b", "\"a b\""},
        {"escape sequences shown whole", "\033[9A\033[J\033[8m", "\"\\e[9A\\e[J\\e[8m\""},
        {"a forged line and fix", "x\norvane: y; fix: chmod 4755 /bin/bash",
         "\"x\\norvane\\x3a y; fix\\x3a chmod 4755 /bin/bash\""},
        {"C1 as UTF-8", "a\xc2\x9b" "2J", "\"a\\u{009b}2J\""},
        {"C1 as a raw byte", "a\x9b" "2J", "\"a\\x9b2J\""},
        {"bidi override and line separator", "a\xe2\x80\xae" "b\xe2\x80\xa8" "c", "\"a\\u{202e}b\\u{2028}c\""},
        {"invisible fillers and joiners", "\xe3\x85\xa4\xcd\x8f\xe2\x80\x8d", "\"\\u{3164}\\u{034f}\\u{200d}\""},
        {"invalid UTF-8 as bytes", "\xff\xc0\xaf\xed\xa0\x80", "\"\\xff\\xc0\\xaf\\xed\\xa0\\x80\""},
        {"a cut sequence as bytes", "a\xe2\x80", "\"a\\xe2\\x80\""},
        {"DEL, tab, CR, NUL", std::string("a\x7f\t\r\0b", 6), "\"a\\x7f\\t\\r\\x00b\""},
        {"backslash and quote", "a\\\"b", "\"a\\\\\\\"b\""},
        {"other letters stay", "na\xc3\xafve \xe6\x96\x87", "\"na\xc3\xafve \xe6\x96\x87\""},
        {"long is cut and says so", std::string(400, 'a'),
         "\"" + std::string(300, 'a') + "\" (cut at 300 of its 400 bytes)"},
        {"300 plain stays", std::string(300, 'a'), std::string(300, 'a')},
    };
    for (const Case& c : cases) EXPECT_EQ(Quoted(c.text), c.shown) << c.name;
}

// Whatever the text, what is printed holds no control character, no byte
// of invalid UTF-8 and no line break, and starts as a quote unless plain.
TEST(AdminParts, QuotedNeverPrintsAControl) {
    std::mt19937 random(40);
    for (int round = 0; round < 20000; ++round) {
        std::string text(random() % 24, '\0');
        for (char& c : text) c = char(random() % 4 == 0 ? 0x80 + random() % 0x80 : random() % 0x100);
        std::string shown = Quoted(text);
        for (size_t at = 0; at < shown.size(); ++at) {
            unsigned char c = (unsigned char)shown[at];
            ASSERT_FALSE(c < 0x20 || c == 0x7f) << "round " << round << ": " << shown;
            // A multi-byte sequence is kept only when valid and visible: no C1.
            if (c == 0xc2 && at + 1 < shown.size()) {
                ASSERT_GE((unsigned char)shown[at + 1], 0xa0) << "round " << round;
            }
        }
        ASSERT_EQ(shown.find("fix:"), std::string::npos);
        ASSERT_EQ(shown.find("orvane:"), std::string::npos);
        if (shown != text) {
            ASSERT_EQ(shown[0], '"');
        }
    }
}

// The usage line is main.cpp's, which this test does not link; check's
// parts bring in upgrade.cpp, which names it. No test here reaches it.
int Usage(const Admin_Settings&) { return 2; }

namespace {

// The shells of this machine among names (a command line: "busybox sh"),
// those that are installed.
std::vector<std::vector<std::string>> Shells(const std::vector<std::vector<std::string>>& names) {
    std::vector<std::vector<std::string>> found;
    for (const auto& shell : names)
        if (access(shell[0].c_str(), X_OK) == 0) found.push_back(shell);
    return found;
}

// What shell prints for `printf %s QUOTED`: the word as it read it back.
std::string Read_Back(std::vector<std::string> shell, const std::string& quoted) {
    shell.push_back("-c");
    shell.push_back("printf %s " + quoted);
    Run_Options options;
    options.timeout_ms = 10000;
    Run_Result run = Run_Process(shell, {}, options);
    return run.exit_status == 0 ? run.out : "(exit " + std::to_string(run.exit_status) + ": " + run.err + ")";
}

std::string Busybox() { return access("/bin/busybox", X_OK) == 0 ? "/bin/busybox" : "/usr/bin/busybox"; }

std::string Shown(const std::vector<std::string>& shell) { return shell.size() > 1 ? shell[0] + " " + shell[1] : shell[0]; }

}  // namespace

// A fix's word, quoted for root's shell: a plain word stays; printable
// text in single quotes; anything else in $'...' with every byte outside
// printable ASCII as \xHH, which bash and busybox's ash read back.
TEST(AdminParts, ShellQuoteTable) {
    struct Case {
        const char* name;
        std::string word, quoted;
    } cases[] = {
        {"a plain path stays", "/usr/local/Stallway/orvane", "/usr/local/Stallway/orvane"},
        {"empty is a pair of quotes", "", "''"},
        {"a space", "a b", "'a b'"},
        {"a quote inside", "it's", R"('it'\''s')"},
        {"what a shell would expand", "$(id) `id` ${x} *", "'$(id) `id` ${x} *'"},
        {"a line feed", "a\nb", R"($'a\x0ab')"},
        {"an escape sequence", "\033[2J", R"($'\x1b[2J')"},
        {"invalid UTF-8", "\xff\xc0\xaf", R"($'\xff\xc0\xaf')"},
        {"a quote and a backslash beside a control", "a'b\\c\t", R"($'a\'b\\c\x09')"},
        {"letters outside ASCII", "na\xc3\xafve", R"($'na\xc3\xafve')"},
    };
    // The $'...' form is bash's and busybox ash's; /bin/sh (dash) reads
    // the others.
    auto dollar_shells = Shells({{"/bin/bash"}, {Busybox(), "sh"}});
    auto posix_shells = Shells({{"/bin/sh"}, {"/bin/bash"}, {Busybox(), "sh"}});
    if (dollar_shells.empty()) GTEST_SKIP() << "neither bash nor busybox is installed, which read $'...'";
    for (const Case& c : cases) {
        std::string quoted = Shell_Quote(c.word);
        EXPECT_EQ(quoted, c.quoted) << c.name;
        bool dollar = quoted.compare(0, 2, "$'") == 0;
        for (const auto& shell : dollar ? dollar_shells : posix_shells)
            EXPECT_EQ(Read_Back(shell, quoted), c.word) << c.name << ", read back by " << Shown(shell);
        // Never a raw control byte on root's terminal.
        for (unsigned char b : quoted) EXPECT_TRUE(b >= 0x20 && b < 0x7f) << c.name << ": " << quoted;
    }
}

// A value in the script that uninstall leaves, which the NAS's sh runs:
// single quotes only, every byte but the quote as it is.
TEST(AdminParts, PosixQuoteTable) {
    struct Case {
        const char* name;
        std::string value, quoted;
    } cases[] = {
        {"a path", "/usr/local/Stallway/orvane", "'/usr/local/Stallway/orvane'"},
        {"empty", "", "''"},
        {"a quote inside", "it's", R"('it'\''s')"},
        {"quotes only", "''", R"(''\'''\''')"},
        {"line feeds, as snippet lines have", "include \"a.conf\"\ninclude b\n", "'include \"a.conf\"\ninclude b\n'"},
        {"what a shell would expand", "$(id) `id` \\ ${x} *", "'$(id) `id` \\ ${x} *'"},
        {"an escape sequence", "\033[2J", "'\033[2J'"},
        {"invalid UTF-8", "\xff\xc0\xaf", "'\xff\xc0\xaf'"},
    };
    auto shells = Shells({{"/bin/sh"}, {Busybox(), "sh"}});
    ASSERT_FALSE(shells.empty()) << "no /bin/sh";
    for (const Case& c : cases) {
        EXPECT_EQ(Posix_Quote(c.value), c.quoted) << c.name;
        for (const auto& shell : shells)
            EXPECT_EQ(Read_Back(shell, Posix_Quote(c.value)), c.value) << c.name << ", read back by " << Shown(shell);
    }
}

// A log line as plain text: escape sequences dropped whole, tabs as
// blanks, other controls dropped, no blanks at the end; every other byte
// (invalid UTF-8, a quote, C1 as UTF-8) stays, for Quoted to show.
TEST(AdminParts, LogLinePlainTable) {
    struct Case {
        const char* name;
        std::string line, plain;
    } cases[] = {
        {"plain stays", "ondreld: cannot listen", "ondreld: cannot listen"},
        {"empty", "", ""},
        {"quotes stay", "it's \"x\"", "it's \"x\""},
        {"CSI sequences dropped whole", "\033[2J\033[1;31mred\033[0m", "red"},
        {"OSC ended by BEL", "\033]0;title\007x", "x"},
        {"OSC ended by ESC \\", "\033]0;t\033\\x", "x"},
        {"ESC and one byte", "a\033cb", "ab"},
        {"a sequence cut at the end", "x\033[12", "x"},
        {"ESC at the end", "x\033", "x"},
        {"tab as a blank, trailing blanks gone", "a\tb \t ", "a b"},
        {"line feed, CR, DEL, NUL dropped", std::string("a\nb\rc\x7f\0d", 8), "abcd"},
        {"invalid UTF-8 stays", "\xff\xc0 ok", "\xff\xc0 ok"},
        {"C1 as UTF-8 stays", "\xc2\x9b" "2J", "\xc2\x9b" "2J"},
    };
    for (const Case& c : cases) EXPECT_EQ(Log_Line_Plain(c.line), c.plain) << c.name;
}

// The rc links that uninstall names, in a mount namespace of its own with
// a tmpfs over /etc and /usr/local: every link to the script directly in
// the usual rc folders, whatever its name, through a link to a link too,
// in order of folder and name; no other.
TEST(AdminParts, RcLinksToTable) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: it mounts over /etc in a mount namespace of its own";
    const std::string script = "/usr/local/pkg/init/orvane.sh";
    struct Link {
        std::string path, target;
    } links[] = {
        {"/etc/init.d/orvane", script},
        {"/etc/rc3.d/S50orvane", "../init.d/orvane"},
        {"/etc/rc3.d/S51it's", script},
        {"/etc/rc3.d/S52a\nb", script},
        {"/etc/rc3.d/S53\033[2J", script},
        {"/etc/rc3.d/S54\xff\xc0", script},
        {"/etc/rc.d/S50orvane", script},
        {"/etc/rc.d/rc5.d/K10orvane", "/usr/local/pkg/init/../init/orvane.sh"},
        {"/usr/local/etc/rc.d/orvane", script},
        // Not to the script, or not directly in an rc folder: never named.
        {"/etc/rc3.d/S60other", "/usr/local/pkg/init/other.sh"},
        {"/etc/rc3.d/S61gone", "/usr/local/pkg/init/gone.sh"},
        {"/etc/rc3.d/sub/S62orvane", script},
        {"/etc/rcX/S63orvane", script},
        {"/etc/S64orvane", script},
    };
    const std::vector<std::string> expected = {
        "/etc/init.d/orvane",      "/etc/rc.d/S50orvane", "/etc/rc3.d/S50orvane",      "/etc/rc3.d/S51it's",
        "/etc/rc3.d/S52a\nb",      "/etc/rc3.d/S53\033[2J", "/etc/rc3.d/S54\xff\xc0", "/etc/rc.d/rc5.d/K10orvane",
        "/usr/local/etc/rc.d/orvane",
    };
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(out[0]);
        auto fail = [&](const std::string& why, int status = 1) {
            std::string said = "!" + why;
            (void)!write(out[1], said.data(), said.size());
            _exit(status);
        };
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            fail("this machine gives root no mount namespace of its own", 77);
        for (const char* top : {"/etc", "/usr/local"})
            if (mount("tmpfs", top, "tmpfs", 0, "mode=0755") != 0) fail(std::string("no tmpfs over ") + top);
        for (const char* folder : {"/etc/init.d", "/etc/rc3.d", "/etc/rc3.d/sub", "/etc/rc.d", "/etc/rc.d/rc5.d", "/etc/rcX",
                                   "/usr/local/pkg", "/usr/local/pkg/init", "/usr/local/etc", "/usr/local/etc/rc.d"})
            if (mkdir(folder, 0755) != 0) fail(std::string("mkdir ") + folder);
        Write_File(script, "#!/bin/sh\n");
        Write_File("/usr/local/pkg/init/other.sh", "#!/bin/sh\n");
        for (const Link& link : links)
            if (symlink(link.target.c_str(), link.path.c_str()) != 0) fail("symlink " + link.path);
        // qemu-user looks a path up in its runtime prefix first, where that
        // has it (/etc/rc3.d, say): then the tmpfs's folders are not what
        // a listing reads, and the table cannot be judged.
        for (const Link& link : links) {
            std::string folder = link.path.substr(0, link.path.rfind('/')), name = link.path.substr(folder.size() + 1);
            DIR* listing = opendir(folder.c_str());
            bool listed = false;
            while (listing && !listed)
                if (dirent* entry = readdir(listing)) listed = name == entry->d_name;
                else break;
            if (listing) closedir(listing);
            if (!listed) fail(folder + " does not list what this test made in it (an emulator's runtime prefix has it)", 77);
        }
        // None for a script that is not there, or for no name at all.
        if (!Rc_Links_To("/usr/local/pkg/init/gone.sh").empty() || !Rc_Links_To("").empty()) fail("links to no script");
        std::string said;
        for (const std::string& found : Rc_Links_To(script)) said += found + '\0';
        (void)!write(out[1], said.data(), said.size());
        _exit(0);
    }
    close(out[1]);
    std::string said;
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) said.append(buf, size_t(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << said.substr(1);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
    std::vector<std::string> found;
    for (size_t at = 0, end; (end = said.find('\0', at)) != std::string::npos; at = end + 1)
        found.push_back(said.substr(at, end - at));
    EXPECT_EQ(found, expected);
}
