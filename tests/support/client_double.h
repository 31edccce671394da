// Puts the client control double (and the shims) in place for a run of a
// program under test, and reads back the calls it recorded.
#ifndef TEST_CLIENT_DOUBLE_H
#define TEST_CLIENT_DOUBLE_H

#include <string>

#include "process.h"

struct Preload {
    bool json_fail = false;    // every json-c object creation fails
    bool sleep_record = false; // sleep() is recorded in the call log, not taken
};

// One row of a table run against the double: its script, the shims, the
// line expected on standard output and the calls expected in order.
struct Double_Case {
    const char* script;
    Preload preload;
    std::string line;
    const char* calls;
};

class Client_Double {
public:
    // script: the double's "key=value" lines.
    explicit Client_Double(const std::string& script);
    // Adds the double and the chosen shims to env.
    Env Apply(Env env, Preload preload = {}) const;
    // The calls recorded so far, one name a line.
    std::string Calls() const;

private:
    Temp_Dir dir_;
};

#endif
