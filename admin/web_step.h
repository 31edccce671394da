// Run_Web_Step: a step done as the web server's user, made the way an
// unprivileged child is made: fork; a new session with no controlling
// terminal; standard input from /dev/null; standard output and error into
// a pipe that root reads, at most kStepOutputCap bytes; an environment
// holding only PATH and what the step is given; no other descriptor of
// root's; then the user's groups, gid and uid, checked so that root cannot
// come back, and no_new_privs. Root keeps the clock: when the deadline
// passes, it kills the child's whole process group, and the result says
// the step ran out of time. Nothing the web user can stop, trace or feed
// holds anything of root's.
//
// When the caller is not root (the package's owner in a local run), the
// step runs as the caller, in a child made the same way.
#ifndef ORVANE_ADMIN_WEB_STEP_H
#define ORVANE_ADMIN_WEB_STEP_H

#include <functional>
#include <string>
#include <vector>

#include "user_identity.h"

enum { kStepOutputCap = 64 * 1024 };

struct Step_Result {
    int status = -1;         // the exit status, 128 + the signal that ended it, or -1
    bool timed_out = false;  // the deadline passed and its process group was killed
    std::string output;      // what it wrote, cut at kStepOutputCap bytes
    bool Ok() const { return !timed_out && status == 0; }
};

// body runs in the child, after the child became user; its result is the
// child's exit status (0 to 125). env holds "NAME=value" entries added to
// PATH. A child that cannot become user ends with status 126 and says why.
Step_Result Run_Web_Step(const User_Identity& user, int deadline_ms, const std::function<int()>& body,
                         const std::vector<std::string>& env = {});

// The same child, but it stays the caller (root too): for what root reads
// of its own, bounded and apart from root's descriptors and environment.
Step_Result Run_Step_As_Self(int deadline_ms, const std::function<int()>& body,
                             const std::vector<std::string>& env = {});

// Runs the program argv[0] with argv and only the environment of the step
// (for use inside a step's body). Returns only when it cannot be run: 127.
int Exec_In_Step(const std::vector<std::string>& argv);

// Runs a program of root's own (orvaneservice) as root with root's
// environment, standard input from /dev/null and root's output, in a
// process group of its own; at the deadline that group is killed. Same
// result as a step (output stays empty).
Step_Result Run_Root_Program(const std::vector<std::string>& argv, int deadline_ms);

#endif
