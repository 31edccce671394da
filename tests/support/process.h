// Runs a program as a child process the way a web server or a shell would:
// a clean environment, given standard input, captured output, a time bound.
#ifndef TEST_PROCESS_H
#define TEST_PROCESS_H

#include <map>
#include <sys/types.h>
#include <string>
#include <vector>

struct Run_Result {
    std::string out;
    std::string err;
    int exit_status = -1;  // -1 when killed by a signal or timed out
    int signal = 0;
    bool timed_out = false;
    double seconds = 0;
};

using Env = std::map<std::string, std::string>;

struct Run_Options {
    std::string input;            // written to standard input, which is then closed
    bool keep_stdin_open = false; // leave standard input open (and empty) instead
    int timeout_ms = 30000;
    std::string user;             // run as this user, with its own group only (the caller must be root)
};

// The web server's user and group in the tests, as on a NAS.
constexpr const char* kWebUser = "www-data";

// env is the whole environment of the child (PATH is added when absent).
Run_Result Run_Process(const std::vector<std::string>& argv, const Env& env, const Run_Options& options = {});

// A fresh directory, removed with everything in it. A private one (0700)
// lies under TMPDIR. A shared one (0755) lies under /tmp whatever TMPDIR
// says, for what the web server's user must reach: TMPDIR may be private.
class Temp_Dir {
public:
    enum Reach { Private, Shared };
    explicit Temp_Dir(Reach reach = Private);
    ~Temp_Dir();
    Temp_Dir(const Temp_Dir&) = delete;
    Temp_Dir& operator=(const Temp_Dir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Whether pid runs (a zombie does not).
bool Alive(pid_t pid);

// The live processes whose command line names home ("--home HOME"): the
// clients of the home, and anything that poses as one.
std::vector<pid_t> Daemons_For(const std::string& home);

// Ends by its pid, with SIGKILL, every live process whose command line
// names home, and waits for each to go; "" when there was none, else a
// sentence that names them, for the test to fail with. A fixture calls it
// after its own stop, whatever the test did.
std::string End_Daemons_For(const std::string& home);

// Ends a child that leads its own process group (a web server): SIGTERM
// to the group, then waits at most ms for the child; when it is still
// there, SIGKILL to the group and a wait. "" when it ended on its SIGTERM,
// else a sentence that says so, for the test to fail with.
std::string End_Child_Group(pid_t leader, int ms = 10000);

std::string Read_File(const std::string& path);
void Write_File(const std::string& path, const std::string& text);
bool File_Exists(const std::string& path);

#endif
