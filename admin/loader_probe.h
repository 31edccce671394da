// Whether the loader can load a program or library of the package here,
// told without ldd: the program is run with LD_TRACE_LOADED_OBJECTS=1 (a
// library through the loader that orvane names, with --list), so that the
// loader lists what it loads and runs nothing of the program. Runs as the
// web server's user when user is given (what the web server runs), with
// the step's bound (web_step.h).
#ifndef ORVANE_ADMIN_LOADER_PROBE_H
#define ORVANE_ADMIN_LOADER_PROBE_H

#include <string>
#include <vector>

#include "user_identity.h"

struct Loader_Verdict {
    bool loads = false;
    bool timed_out = false;
    std::vector<std::string> missing;   // libraries it finds no file for ("libjson-c.so.5")
    std::vector<std::string> versions;  // "version `GLIBC_2.34' not found (required by ...)"
    std::string message;                // the loader's first other line when it failed, else ""
    int status = 0;                     // its exit status
};

// as_user: run as that user (nullptr: as the caller). library_path: the
// LD_LIBRARY_PATH to run with ("" for none), the one that the web server
// gives the CGI and root's shell has.
Loader_Verdict Probe_Loader(const std::string& path, const User_Identity* as_user, const std::string& library_path,
                            int deadline_ms = 10000);

#endif
