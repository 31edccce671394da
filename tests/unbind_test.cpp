// "unbind_activate_key" and "reset_setting": one sequence under two names.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include "cgi_request.h"
#include "client_double.h"
#include "installed_package.h"

namespace {

const std::string kConfName = Conf_File_Name();
const std::string kSettings = "[Setting]\nregister activate key = TRUE\n";

TEST(Unbind, BothNamesOneSequence) {
    Cgi_Session session;
    // The handler negates the result for strerror and prints the original in brackets, so on Linux
    // -113 reads "No route to host (-113)".
    const std::string unreachable = Client_Message(-113);
    const Double_Case cases[] = {
        {"unbind=-113\n", {.sleep_record = true},
         "{ \"success\": false, \"error_code\": 5401, \"server\": \"ondrel server\", \"error_msg\": \"" + unreachable +
             "\" }\n",
         "unbind\n"},
        {"unbind=0\nstop=-110\n", {.sleep_record = true}, Error_Line(5401, Client_Message(-110)),
         "unbind\nsleep 8\nstop\n"},
        {"unbind=0\nstop=0\n", {.sleep_record = true}, "{ \"success\": true }\n", "unbind\nsleep 8\nstop\n"},
        {"unbind=7\nstop=2\n", {.sleep_record = true}, "{ \"success\": true }\n", "unbind\nsleep 8\nstop\n"},
        {"unbind=0\nstop=0\n", {.json_fail = true, .sleep_record = true},
         Error_Line(5402, "Can't create the json object."), "unbind\nsleep 8\nstop\n"},
        {"unbind=-113\n", {.json_fail = true, .sleep_record = true}, Error_Line(5401, unreachable), "unbind\n"},
        {"unbind=0\nstop=-1\n", {.json_fail = true, .sleep_record = true},
         Error_Line(5401, Client_Message(-1)), "unbind\nsleep 8\nstop\n"},
    };
    // Only a negative result is a failure, so unbind=7 with stop=2 still succeeds. A failed unbind
    // returns before the wait, leaving "unbind" as the only call.
    for (const char* act : {"unbind_activate_key", "reset_setting"}) {
        for (const auto& c : cases) {
            Temp_Dir settings;
            Write_File(settings.file(kConfName), kSettings);
            Client_Double client(c.script);
            Run_Result r = Run_Process({WITH_SETTINGS_DIR, settings.path(), ORVANE_BIN},
                                       client.Apply(session.Get(std::string("act=") + act), c.preload));
            std::string label = std::string(act) + ": " + c.script;
            EXPECT_EQ(r.out, c.line) << label;
            EXPECT_EQ(r.exit_status, 0) << label;
            EXPECT_EQ(client.Calls(), c.calls) << label;
            // Even "reset_setting" leaves the stored settings as they were, whatever the outcome.
            EXPECT_EQ(Read_File(settings.file(kConfName)), kSettings) << label;
            EXPECT_FALSE(File_Exists(settings.file(kConfName + ".lock"))) << label;
        }
    }
}

// The fraction counts: a write at 10.9 cut to 10 would make a 7.5 second wait look like 8.4.
double File_Mtime(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return 0;
    return double(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
}

// File times are on the wall clock, so a monotonic reading could not be subtracted from them.
double Wall_Now() {
    timeval tv;
    gettimeofday(&tv, nullptr);
    return double(tv.tv_sec) + tv.tv_usec / 1e6;
}

// The real wait, against the stand-in client.
TEST(Unbind, ReplyComesEightSecondsAfterTheUnbinding) {
    Cgi_Session session;
    Temp_Dir client_dir(Temp_Dir::Shared);  // root starts the client as the web server's user
    std::string home = client_dir.file("home");
    Env client_env = {{"ONDREL_HOME", home}, {"ONDREL_PROGRAM", Client_Program()}};
    ASSERT_EQ(Run_Process({ORVANESERVICE_BIN, "start"}, client_env).exit_status, 0);
    ASSERT_EQ(Run_Process({ONDRELCTL_BIN, "bind", "alice"}, client_env).exit_status, 0);

    Env env = session.Get("act=unbind_activate_key");
    // insert keeps a key that is already there, so the session's own values win over the client's.
    env.insert(client_env.begin(), client_env.end());
    Run_Result r = Run_Orvane(env);
    // Taken before the checks, so that their time does not count towards the 8 seconds.
    double replied = Wall_Now();
    EXPECT_EQ(r.out, "{ \"success\": true }\n");
    // The daemon rewrote its state file when it unbound.
    EXPECT_GE(replied - File_Mtime(home + "/state"), 8.0);
    EXPECT_FALSE(File_Exists(home + "/ondrel.sock"));
    // The bind above succeeded, so an unbound state with an empty user comes from the request.
    EXPECT_NE(Read_File(home + "/state").find("bind_status=0\n"), std::string::npos);
    EXPECT_NE(Read_File(home + "/state").find("user=\n"), std::string::npos);
    Run_Process({ORVANESERVICE_BIN, "stop"}, client_env);
}

}  // namespace
