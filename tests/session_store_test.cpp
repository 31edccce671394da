// Who may revive sessions: the store's folder and files, checked before use.
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "cgi_request.h"
#include "installed_package.h"
#include "session_store.h"
#include "sha256.h"

namespace {

const std::string kRevived = Error_Line(3202, "Success (0)");
const std::string kRefused = "{ \"success\": false, \"error_code\": 5000 }\n";

bool Is_Root() { return geteuid() == 0; }
uid_t Uid_Of(const char* user) { return getpwnam(user)->pw_uid; }
gid_t Gid_Of(const char* group) { return getgrnam(group)->gr_gid; }

Run_Result Create_With_Tool(const std::string& store) {
    return Run_Process({NAS_SESSION_BIN, "create", "--user", "zed"}, {{"NAS_SESSION_STORE", store}});
}

TEST(SessionStore, FilesAreReadableByTheStoresGroupOnly) {
    Cgi_Session session;
    struct stat st;
    ASSERT_EQ(stat(session.store().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
    gid_t store_group = st.st_gid;
    std::string file = session.store() + "/" + Sha256_Hex(session.token());
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(st.st_gid, store_group);
    EXPECT_EQ(Read_File(file).find(session.token()), std::string::npos);
}

// The web server's user, a member of the store's group only, revives a
// session that root's nas-session made; once the store belongs to another
// group, it no longer can. That user runs an installed copy of orvane, which
// it can reach wherever the build tree lies.
TEST(SessionStore, TheWebServersGroupRevives) {
    if (!Is_Root()) GTEST_SKIP() << "needs root to run orvane as " << kWebUser;
    Installed_Package package;
    Temp_Dir dir(Temp_Dir::Shared);
    std::string store = dir.file("sessions");
    ASSERT_EQ(mkdir(store.c_str(), 0750), 0);
    ASSERT_EQ(chown(store.c_str(), 0, Gid_Of(kWebUser)), 0);
    std::string unreachable = Unreachable_By(kWebUser, {package.orvane(), package.platform_lib(), store});
    ASSERT_TRUE(unreachable.empty()) << unreachable;
    Run_Result created = Create_With_Tool(store);
    ASSERT_EQ(created.exit_status, 0) << created.err;
    std::string token = created.out.substr(0, created.out.size() - 1);
    Env request = {{"NAS_SESSION_STORE", store}, {"LD_LIBRARY_PATH", package.platform_lib()},
                   {"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "sid=" + token + "&act=x"}};
    Run_Options as_web;
    as_web.user = kWebUser;
    EXPECT_EQ(Run_Process({package.orvane()}, request, as_web).out, kRevived);
    ASSERT_EQ(chown(store.c_str(), 0, 0), 0);
    EXPECT_EQ(Run_Process({package.orvane()}, request, as_web).out, kRefused);
}

// Each row changes one thing about a store that holds a good session. An
// unsafe store or file is refused at once (a FIFO never blocks it), and
// nas-session refuses to write into a store that is unsafe or not its own.
struct Store_Change {
    const char* label;
    bool revives;
    bool tool_refuses;  // the fault is the folder's, so nas-session must refuse it too
    void (*loosen)(const std::string& store, const std::string& file);
};

void Check_Store_Changes(const std::vector<Store_Change>& cases) {
    for (const auto& c : cases) {
        Cgi_Session session;
        std::string file = session.store() + "/" + Sha256_Hex(session.token());
        c.loosen(session.store(), file);
        Run_Result r = Run_Orvane(session.Get("act=x"), Run_Options{"", false, 5000, ""});
        EXPECT_EQ(r.out, c.revives ? kRevived : kRefused) << c.label;
        EXPECT_LT(r.seconds, 1.0) << c.label;
        Run_Result tool = Create_With_Tool(session.store());
        if (c.tool_refuses) {
            EXPECT_NE(tool.exit_status, 0) << c.label;
            EXPECT_NE(tool.err.find("refusing the session store"), std::string::npos) << c.label << ": " << tool.err;
            EXPECT_EQ(tool.out, "") << c.label;
        } else {
            EXPECT_EQ(tool.exit_status, 0) << c.label << ": " << tool.err;
        }
    }
}

TEST(SessionStore, UnsafeSetupsAreRefused) {
    Check_Store_Changes({
        {"untouched store", true, false, [](const std::string&, const std::string&) {}},
        {"group-writable store", false, true, [](const std::string& s, const std::string&) { chmod(s.c_str(), 0770); }},
        {"world-writable store", false, true, [](const std::string& s, const std::string&) { chmod(s.c_str(), 0757); }},
        {"store is a symbolic link", false, true,
         [](const std::string& s, const std::string&) {
             rename(s.c_str(), (s + ".real").c_str());
             symlink((s + ".real").c_str(), s.c_str());
         }},
        {"group-writable session", false, false, [](const std::string&, const std::string& f) { chmod(f.c_str(), 0660); }},
        {"world-writable session", false, false, [](const std::string&, const std::string& f) { chmod(f.c_str(), 0642); }},
        {"session is a FIFO", false, false,
         [](const std::string&, const std::string& f) {
             unlink(f.c_str());
             mkfifo(f.c_str(), 0640);
         }},
        {"session is a symbolic link", false, false,
         [](const std::string& s, const std::string& f) {
             rename(f.c_str(), (s + "/../elsewhere").c_str());
             symlink((s + "/../elsewhere").c_str(), f.c_str());
         }},
        {"session is a folder", false, false,
         [](const std::string&, const std::string& f) {
             unlink(f.c_str());
             mkdir(f.c_str(), 0750);
         }},
    });
}

// A store or a session file that another user owns is refused, and
// nas-session will not write into such a store.
TEST(SessionStore, OtherOwnersAreJudged) {
    if (!Is_Root()) GTEST_SKIP() << "needs root to give the store and a session to another user";
    Check_Store_Changes({
        {"store owned by another user", false, true,
         [](const std::string& s, const std::string&) { chown(s.c_str(), Uid_Of("nobody"), gid_t(-1)); }},
        {"session owned by another user", false, false,
         [](const std::string&, const std::string& f) { chown(f.c_str(), Uid_Of("nobody"), gid_t(-1)); }},
    });
}

// orvane, run as the web server's user or as root, trusts a store and its
// session files only when each belongs to root or to orvane's own user.
// Each row gives the store and its one session to an owner, then runs
// orvane as a user.
TEST(SessionStore, OnlyRootOrTheCallersOwnStoreIsTrusted) {
    if (!Is_Root()) GTEST_SKIP() << "needs root to give the store and a session to other users and run orvane as "
                                 << kWebUser;
    struct Row {
        const char* store_owner;
        const char* session_owner;
        const char* runs_as;  // "" for root
        bool revives;
    };
    const Row rows[] = {
        {"root", "root", kWebUser, true},
        {"root", kWebUser, kWebUser, true},
        {kWebUser, kWebUser, kWebUser, true},
        {kWebUser, "root", kWebUser, true},
        {"root", "root", "", true},
        {"nobody", "nobody", kWebUser, false},
        {"nobody", "root", kWebUser, false},
        {"root", "nobody", kWebUser, false},
        {"nobody", "nobody", "", false},
        {kWebUser, kWebUser, "", false},
    };
    Installed_Package package;
    for (const Row& row : rows) {
        std::string label = std::string("store of ") + row.store_owner + ", session of " + row.session_owner +
                            ", orvane as " + (*row.runs_as ? row.runs_as : "root");
        Temp_Dir dir(Temp_Dir::Shared);
        std::string store = dir.file("sessions");
        ASSERT_EQ(mkdir(store.c_str(), 0750), 0);
        ASSERT_EQ(chown(store.c_str(), 0, Gid_Of(kWebUser)), 0);
        Run_Result created = Create_With_Tool(store);
        ASSERT_EQ(created.exit_status, 0) << created.err;
        std::string token = created.out.substr(0, created.out.size() - 1);
        std::string file = store + "/" + Sha256_Hex(token);
        ASSERT_EQ(chown(file.c_str(), Uid_Of(row.session_owner), gid_t(-1)), 0);
        ASSERT_EQ(chown(store.c_str(), Uid_Of(row.store_owner), gid_t(-1)), 0);
        Env request = {{"NAS_SESSION_STORE", store}, {"LD_LIBRARY_PATH", package.platform_lib()},
                       {"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "sid=" + token + "&act=x"}};
        Run_Options options;
        options.user = row.runs_as;
        EXPECT_EQ(Run_Process({package.orvane()}, request, options).out, row.revives ? kRevived : kRefused) << label;
    }
}

// Another ordinary user makes a store of its own with nas-session and opens
// it to everyone, so that orvane could read the session it forged there.
// orvane, as the web server's user, refuses it.
TEST(SessionStore, AStoreForgedByAnotherUserIsRefused) {
    if (!Is_Root()) GTEST_SKIP() << "needs root to act as nobody and run orvane as " << kWebUser;
    Installed_Package package;
    Temp_Dir dir(Temp_Dir::Shared);
    ASSERT_EQ(chown(dir.path().c_str(), Uid_Of("nobody"), gid_t(-1)), 0);
    std::string store = dir.file("sessions");
    Run_Options as_nobody;
    as_nobody.user = "nobody";
    Run_Result forged = Run_Process({package.platform_bin("nas-session"), "create", "--user", "admin"},
                                    {{"NAS_SESSION_STORE", store}, {"ORVANE_WEB_GROUP", "nogroup"},
                                     {"LD_LIBRARY_PATH", package.platform_lib()}},
                                    as_nobody);
    ASSERT_EQ(forged.exit_status, 0) << forged.err;
    std::string token = forged.out.substr(0, forged.out.size() - 1);
    Run_Result opened = Run_Process({"/bin/chmod", "-R", "go+rX", store}, {}, as_nobody);
    ASSERT_EQ(opened.exit_status, 0) << opened.err;
    Env request = {{"NAS_SESSION_STORE", store}, {"LD_LIBRARY_PATH", package.platform_lib()},
                   {"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "sid=" + token + "&act=x"}};
    Run_Options as_web;
    as_web.user = kWebUser;
    EXPECT_EQ(Run_Process({package.orvane()}, request, as_web).out, kRefused);
}

// Whoever makes a missing store, the library or nas-session, makes its
// missing parents 0755 whatever the umask, so that the web server's user
// can reach the store.
TEST(SessionStore, MissingParentsAreOpenToAll) {
    mode_t old_mask = umask(077);
    const group* own = getgrgid(getegid());
    ASSERT_NE(own, nullptr);
    for (bool by_tool : {false, true}) {
        Temp_Dir dir(Temp_Dir::Shared);
        const std::string store = dir.file("a/b/sessions");
        if (by_tool) {
            Run_Result r = Run_Process({NAS_SESSION_BIN, "create", "--user", "zed"},
                                       {{"NAS_SESSION_STORE", store}, {"ORVANE_WEB_GROUP", own->gr_name}});
            EXPECT_EQ(r.exit_status, 0) << r.err;
        } else {
            setenv("NAS_SESSION_STORE", store.c_str(), 1);
            std::string token;
            EXPECT_EQ(Session_Create("zed", {"orvane"}, 60, token), 0);
            unsetenv("NAS_SESSION_STORE");
        }
        for (const std::string& parent : {dir.file("a"), dir.file("a/b")}) {
            struct stat st;
            ASSERT_EQ(stat(parent.c_str(), &st), 0) << parent;
            EXPECT_EQ(st.st_mode & 07777, 0755u) << (by_tool ? "nas-session: " : "the library: ") << parent;
        }
    }
    umask(old_mask);
}

TEST(SessionStore, RelativeOrEmptyStoreIsAnError) {
    Cgi_Session session;
    for (const char* store : {"", "sessions", "./sessions"}) {
        Env env = session.Get("act=x");
        env["NAS_SESSION_STORE"] = store;
        EXPECT_EQ(Run_Orvane(env).out, kRefused) << '"' << store << '"';
        for (const char* command : {"create", "list"}) {
            Run_Result tool = Run_Process({NAS_SESSION_BIN, command, "--user", "zed"}, {{"NAS_SESSION_STORE", store}});
            EXPECT_EQ(tool.exit_status, 2) << command << " " << store;
            EXPECT_NE(tool.err.find("NAS_SESSION_STORE must be an absolute path"), std::string::npos) << tool.err;
            EXPECT_EQ(tool.out, "");
        }
    }
}

}  // namespace
