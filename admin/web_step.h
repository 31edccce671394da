// Run_Web_Step: a step done as the web server's user, made the way an
// unprivileged child is made. What the child holds, and nothing else:
//   - a fork of root's memory, in which root's environment strings are
//     overwritten with zeros before the environment is cleared, and which
//     is not dumpable (PR_SET_DUMPABLE 0, until it runs a program);
//   - a session and process group of its own, with no controlling terminal;
//   - descriptor 0 from /dev/null; 1 and 2 the output pipe, which root
//     reads, at most kStepOutputCap bytes; 3 the result pipe (closed when it
//     runs a program), at most kStepResultCap bytes; no other descriptor;
//   - an environment of PATH and what the step is given;
//   - the working folder /, every signal at its default, none blocked;
//   - the user's groups, gid and uid, checked so that it cannot come back
//     to root, and no_new_privs.
// Root keeps the clock: every read of the pipes and every wait is bounded
// by the deadline. When it passes, root kills the child's process group,
// reaps the child without waiting (a child that another user traces is
// theirs to hold as a zombie), and the result says the step ran out of
// time. What a step writes is the web user's, to be read as untrusted text
// (Quoted, say.h) or through its result (Step_Value), never printed raw.
//
// When the caller is not root (the package's owner in a local run), the
// step runs as the caller, in a child made the same way.
#ifndef ORVANE_ADMIN_WEB_STEP_H
#define ORVANE_ADMIN_WEB_STEP_H

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "user_identity.h"

enum { kStepOutputCap = 64 * 1024, kStepResultCap = 4096 };

struct Step_Result {
    int status = -1;         // the exit status, 128 + the signal that ended it, or -1
    bool timed_out = false;  // the deadline passed and its process group was killed
    std::string output;      // what it wrote, cut at kStepOutputCap bytes: untrusted text
    // What the body reported with Step_Value, read by Parse_Step_Values.
    std::map<std::string, std::string> values;
    bool malformed = false;  // the result pipe held anything else: the whole result is refused
    bool Ok() const { return !timed_out && !malformed && status == 0; }
    // A reported value; "" when the body reported none under key.
    std::string Value(const std::string& key) const;
    // A reported decimal number; fallback when there is none or it is not
    // one.
    long long Number(const std::string& key, long long fallback = 0) const;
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

// In a step's body: reports key (lower-case letters, digits and '_') as
// value (printable ASCII, no line break) on the result pipe, one
// "KEY=VALUE" line. A key reported twice, or any other line, makes the
// result malformed.
void Step_Value(const std::string& key, const std::string& value);
void Step_Value(const std::string& key, long long value);

// The one parser of a step's result: "KEY=VALUE" lines, each ended by a
// line feed, keys as Step_Value takes them, each once, values printable
// ASCII. false, with values left empty, for anything else.
bool Parse_Step_Values(const std::string& text, std::map<std::string, std::string>& values);

// Runs the program argv[0] with argv and only the environment of the step
// (for use inside a step's body). Returns only when it cannot be run: 127.
int Exec_In_Step(const std::vector<std::string>& argv);

// Runs a program of root's own (orvaneservice) as root with root's
// environment, standard input from /dev/null and root's output, in a
// process group of its own; at the deadline that group is killed. Same
// result as a step (output stays empty).
Step_Result Run_Root_Program(const std::vector<std::string>& argv, int deadline_ms);

#endif
