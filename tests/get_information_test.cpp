// "get_information" against the client double and the real settings-file
// library at its compiled-in path (a private folder is mounted there).
#include <gtest/gtest.h>

#include <dirent.h>

#include "cgi_request.h"
#include "client_double.h"

namespace {

const std::string kConfName = Conf_File_Name();

// The same key also stands under [Other], with a comment and another key around, so comparing
// whole files shows that only the line in [Setting] changes. setting_line brings its own newline;
// an empty string leaves the line out altogether.
std::string Settings_Text(const std::string& setting_line) {
    return "# orvane settings\n[Setting]\nlanguage = en\n" + setting_line +
           "\n[Other]\nregister activate key = keep\n";
}

std::string Setting_Line(const std::string& value) { return "register activate key = " + value + "\n"; }

// Runs orvane through the WITH_SETTINGS_DIR helper, so the settings library finds this test's
// private folder at its fixed path. Each test gets its own session and folder.
class GetInformation : public ::testing::Test {
protected:
    std::string Conf() const { return settings_.file(kConfName); }
    Run_Result Run(const Client_Double& client, Preload preload = {}) {
        return Run_Process({WITH_SETTINGS_DIR, settings_.path(), ORVANE_BIN},
                           client.Apply(session_.Get("act=get_information"), preload));
    }
    // Names in the settings folder, to see that nothing was written there.
    std::string Folder_Listing() const {
        // The names come in readdir's order, with "." and ".." among them, so a listing serves
        // only for comparison with another one of the same folder.
        std::string names;
        DIR* d = opendir(settings_.path().c_str());
        while (dirent* e = readdir(d)) names += std::string(e->d_name) + " ";
        closedir(d);
        return names;
    }

    Cgi_Session session_;
    Temp_Dir settings_;
};

TEST_F(GetInformation, FullReplyByteForByte) {
    Write_File(Conf(), Settings_Text(Setting_Line("TRUE")));
    Client_Double client(
        "register_status=0\nnetwork_status=1\nbind_status=1\ndisk_status=-3\never_bind_status=1\n"
        "activate_key=AB\"C\nversion=2.1/x\nuser=al\\ice\nfolder=/share/Download\n");
    Run_Result r = Run(client);
    EXPECT_EQ(r.out,
              "{ \"success\": true, \"register_status\": 0, \"network_status\": 1, \"bind_status\": 1, "
              "\"disk_status\": -3, \"ever_bind_status\": 1, \"activate_key\": \"AB\\\"C\", "
              "\"ondrel_version\": \"2.1\\/x\", \"user\": \"al\\\\ice\", \"share_folder\": \"\\/share\\/Download\" }\n");
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    // The folder is asked for last, after the client has been started and its status read.
    EXPECT_EQ(client.Calls(), "start\ninfo\nfolder\n");
}

TEST_F(GetInformation, EmptyRecordAndMissingFolder) {
    Write_File(Conf(), Settings_Text(Setting_Line("FALSE")));
    // The double leaves the record and the folder pointer untouched, so the zeros and empty texts
    // in the reply have to come from orvane's own initial values. A positive start result, here 3,
    // is no failure.
    Client_Double client("info_fill=0\nfolder_null=1\nstart=3\n");
    Run_Result r = Run(client);
    EXPECT_EQ(r.out,
              "{ \"success\": true, \"register_status\": 0, \"network_status\": 0, \"bind_status\": 0, "
              "\"disk_status\": 0, \"ever_bind_status\": 0, \"activate_key\": \"\", \"ondrel_version\": \"\", "
              "\"user\": \"\", \"share_folder\": \"\" }\n");
    EXPECT_EQ(Read_File(Conf()), Settings_Text(Setting_Line("FALSE")));
}

TEST_F(GetInformation, FailuresStopEarly) {
    const std::string original = Settings_Text(Setting_Line("FALSE"));
    // Of the start failures, -49 alone gives 5802; its neighbour -48 and the others give 5401.
    // -2147483648 has no positive counterpart in 32 bits, so its message must print 2147483648
    // without overflowing. The last row shows that a client failure gives the same line when JSON
    // objects can't be made.
    const Double_Case cases[] = {
        {"start=-49\n", {}, Error_Line(5802, Client_Message(-49)), "start\n"},
        {"start=-1\n", {}, Error_Line(5401, Client_Message(-1)), "start\n"},
        {"start=-48\n", {}, Error_Line(5401, Client_Message(-48)), "start\n"},
        {"start=-2147483648\n", {}, Error_Line(5401, "Unknown error 2147483648 (-2147483648)"), "start\n"},
        {"info=-110\n", {}, Error_Line(5010, Client_Message(-110)), "start\ninfo\n"},
        {"start=-49\n", {.json_fail = true}, Error_Line(5802, Client_Message(-49)), "start\n"},
    };
    for (const auto& c : cases) {
        Write_File(Conf(), original);
        std::string listing = Folder_Listing();
        // These statuses would turn the stored FALSE into TRUE if the request went on, so an
        // unchanged file shows that it stopped before the setting.
        Client_Double client(std::string(c.script) + "register_status=0\nnetwork_status=1\nbind_status=1\n");
        Run_Result r = Run(client, c.preload);
        EXPECT_EQ(r.out, c.line) << c.script;
        EXPECT_EQ(r.exit_status, 0) << c.script;
        EXPECT_EQ(client.Calls(), c.calls) << c.script;
        EXPECT_EQ(Read_File(Conf()), original) << c.script;
        // A temporary file left behind would show up here, even with the settings themselves
        // intact.
        EXPECT_EQ(Folder_Listing(), listing) << c.script;
    }
}

TEST_F(GetInformation, CreationFailureAfterTheSettingIsInLine) {
    Write_File(Conf(), Settings_Text(Setting_Line("FALSE")));
    Client_Double client("register_status=0\nnetwork_status=1\nbind_status=1\nfolder=/x\n");
    Run_Result r = Run(client, {.json_fail = true});
    EXPECT_EQ(r.out, Error_Line(5402, "Can't create the json object."));
    EXPECT_EQ(client.Calls(), "start\ninfo\n");
    // The setting is written before the reply object is made, and the failure doesn't take it
    // back. The folder has not been asked for by then.
    EXPECT_EQ(Read_File(Conf()), Settings_Text(Setting_Line("TRUE")));
}

TEST_F(GetInformation, SettingFollowsTheBinding) {
    const char* kMissing = nullptr;
    const struct {
        const char* stored;  // kMissing: no such line
        int reg, net, bind;
        const char* key;
        const char* written;  // kMissing: nothing written
    } cases[] = {
        {"FALSE", 0, 1, 1, "", "TRUE"},
        {"false", 0, 1, 1, "", "TRUE"},
        {"False", 0, 1, 0, "K", kMissing},
        {"TRUE", 0, 1, 0, "K", "FALSE"},
        {"TRUE", 0, 1, 0, "", kMissing},
        // Only a stored FALSE becomes TRUE: a missing line stays missing.
        {kMissing, 0, 1, 1, "", kMissing},
        {kMissing, 0, 1, 1, "K", kMissing},
        {kMissing, 1, 1, 1, "", kMissing},
        {kMissing, 0, 0, 1, "", kMissing},
        {kMissing, 0, 1, 0, "K", "FALSE"},
        {"", 0, 1, 0, "K", "FALSE"},
        {"", 0, 1, 1, "K", kMissing},
        {"yes", 0, 1, 0, "K", "FALSE"},
        {"yes", 0, 1, 1, "", kMissing},
        {"TRUE", 0, 1, 1, "", kMissing},
        {"FALSE", 0, 1, 0, "K", kMissing},
        {"FALSE", 1, 1, 1, "", kMissing},
        {"TRUE", -1, 1, 0, "K", kMissing},
        {"TRUE", 0, 0, 0, "K", kMissing},
        {"FALSE", 0, 0, 1, "", kMissing},
        {"FALSE", 0, -1, -1, "", "TRUE"},
        {"TRUE", 0, -2, 0, "K", "FALSE"},
    };
    for (const auto& c : cases) {
        std::string label = std::string(c.stored ? c.stored : "(none)") + " reg=" + std::to_string(c.reg) +
                            " net=" + std::to_string(c.net) + " bind=" + std::to_string(c.bind) + " key=" + c.key;
        std::string before = Settings_Text(c.stored ? Setting_Line(c.stored) : "");
        Write_File(Conf(), before);
        Client_Double client("register_status=" + std::to_string(c.reg) + "\nnetwork_status=" +
                             std::to_string(c.net) + "\nbind_status=" + std::to_string(c.bind) +
                             "\nactivate_key=" + c.key + "\n");
        Run_Result r = Run(client);
        EXPECT_EQ(r.out.rfind("{ \"success\": true, \"register_status\": " + std::to_string(c.reg), 0), 0u) << label;
        EXPECT_EQ(Read_File(Conf()), c.written ? Settings_Text(Setting_Line(c.written)) : before) << label;
    }
}

// A settings file that is missing or empty holds no setting: it gets
// FALSE while the client offers a binding code, and is left as it is while
// the client is bound, since only a stored FALSE becomes TRUE.
TEST_F(GetInformation, MissingOrEmptySettingsFile) {
    Client_Double unbound("register_status=0\nnetwork_status=1\nbind_status=0\nactivate_key=K\n");
    Client_Double bound("register_status=0\nnetwork_status=1\nbind_status=1\nactivate_key=K\n");
    const char* kNoFile = nullptr;
    const struct {
        const char* before;  // kNoFile: no settings file
        const Client_Double* client;
        const char* after;  // kNoFile: still no settings file
    } cases[] = {
        {kNoFile, &unbound, "[Setting]\nregister activate key = FALSE\n"},
        {"", &unbound, "[Setting]\nregister activate key = FALSE\n"},
        {kNoFile, &bound, kNoFile},
        {"", &bound, ""},
        {"[Other]\nx = 1\n", &bound, "[Other]\nx = 1\n"},
    };
    for (const auto& c : cases) {
        std::string label = std::string(c.before ? "file \"" + std::string(c.before) + "\"" : "no file") +
                            (c.client == &bound ? ", bound" : ", unbound");
        remove(Conf().c_str());
        if (c.before) Write_File(Conf(), c.before);
        EXPECT_EQ(Run(*c.client).out.rfind("{ \"success\": true", 0), 0u) << label;
        EXPECT_EQ(File_Exists(Conf()), c.after != kNoFile) << label;
        if (c.after) {
            EXPECT_EQ(Read_File(Conf()), c.after) << label;
        }
    }
}

}  // namespace
