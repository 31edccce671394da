// orvaneservice against the client double.
#include <gtest/gtest.h>

#include "client_double.h"
#include "installed_package.h"

namespace {

const std::string kUsage = "Usage\norvaneservice start|stop\n";

// Only the first argument decides, in any letter case but matched whole: "stop start" calls stop,
// while "sto", "stop " and "status start" get the usage text and reach no client call.
TEST(Service, CommandWords) {
    const struct {
        std::vector<std::string> args;
        // Given to the client double before the run; the rows with start=-49 and stop=-110 still
        // expect the call recorded and exit status 0.
        const char* script;
        std::string out;
        const char* calls;
    } cases[] = {
        {{"start"}, "", "", "start\n"},
        {{"START"}, "", "", "start\n"},
        {{"StArT"}, "", "", "start\n"},
        {{"stop"}, "", "", "stop\n"},
        {{"Stop"}, "", "", "stop\n"},
        {{"start", "now", "stop"}, "", "", "start\n"},
        {{"stop", "start"}, "", "", "stop\n"},
        {{}, "", kUsage, ""},
        {{""}, "", kUsage, ""},
        {{"starts"}, "", kUsage, ""},
        {{"sto"}, "", kUsage, ""},
        {{"stop "}, "", kUsage, ""},
        {{" start"}, "", kUsage, ""},
        {{"restart"}, "", kUsage, ""},
        {{"status", "start"}, "", kUsage, ""},
        {{"start"}, "start=-49\n", "", "start\n"},
        {{"stop"}, "stop=-110\n", "", "stop\n"},
    };
    for (const auto& c : cases) {
        // Made anew for each row, so that the calls compared below are this row's alone.
        Client_Double client(c.script);
        std::vector<std::string> argv = {ORVANESERVICE_BIN};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Run_Result r = Run_Process(argv, client.Apply({}));
        // Names the first argument only, so rows that share it, such as the three with "start",
        // fail under one label.
        std::string label = c.args.empty() ? "(none)" : "'" + c.args[0] + "'";
        EXPECT_EQ(r.out, c.out) << label;
        EXPECT_EQ(r.err, "") << label;
        EXPECT_EQ(r.exit_status, 0) << label;
        EXPECT_EQ(client.Calls(), c.calls) << label;
    }
}

TEST(Service, StartsAndStopsTheRealClient) {
    Temp_Dir dir(Temp_Dir::Shared);  // root starts the client as the web server's user
    Env env = Nas_Client_Settings(dir.file("home"));
    EXPECT_EQ(Run_Process({ORVANESERVICE_BIN, "start"}, env).out, "");
    EXPECT_TRUE(File_Exists(dir.file("home/ondrel.sock")));
    // The same command must fail after the stop, which shows that the client really went away, as
    // orvaneservice's own exit status is 0 even for a wrong word.
    EXPECT_EQ(Run_Process({ONDRELCTL_BIN, "show"}, env).exit_status, 0);
    EXPECT_EQ(Run_Process({ORVANESERVICE_BIN, "stop"}, env).out, "");
    EXPECT_NE(Run_Process({ONDRELCTL_BIN, "show"}, env).exit_status, 0);
    // Nothing creates this path, so the start has no program to run.
    env["ONDREL_PROGRAM"] = dir.file("missing");
    Run_Result r = Run_Process({ORVANESERVICE_BIN, "start"}, env);
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(End_Daemons_For(dir.file("home")), "");
}

}  // namespace
