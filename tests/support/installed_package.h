// The app package and the platform's stand-ins, installed from the build
// into a fresh shared folder laid out as on a NAS (DESTDIR installs of the
// "app" and "dev" components). Tests that the web server's user must run
// use these copies, which that user can reach wherever the build tree lies.
#ifndef TEST_INSTALLED_PACKAGE_H
#define TEST_INSTALLED_PACKAGE_H

#include <string>
#include <vector>

#include "process.h"

class Installed_Package {
public:
    // Throws std::runtime_error with the install's output when it fails.
    Installed_Package();
    // The package's folder: the build's ORVANE_PREFIX under the scratch root.
    const std::string& prefix() const { return prefix_; }
    std::string orvane() const { return prefix_ + "/web/cgi-bin/orvane"; }
    // The folder of the platform's libraries, for LD_LIBRARY_PATH.
    const std::string& platform_lib() const { return platform_lib_; }
    // The stand-in client program, for ONDREL_PROGRAM.
    const std::string& client_program() const { return client_program_; }
    // A command of the platform's stand-ins (nas-session, ondrelctl).
    std::string platform_bin(const std::string& name) const { return platform_bin_ + "/" + name; }
    // A network set-up of the scratch NAS, for ONDREL_INTERFACES: a fixed
    // address, whatever this machine's own says.
    std::string interfaces() const { return root_.file("interfaces"); }

private:
    Temp_Dir root_{Temp_Dir::Shared};
    std::string prefix_;
    std::string platform_lib_;
    std::string client_program_;
    std::string platform_bin_;
};

// One installed copy for the whole test program, made when first asked for.
const Installed_Package& Shared_Installed_Package();

// The stand-in client program as root's start runs it: the installed copy,
// which the client's unprivileged user can reach wherever the build tree
// lies (a private home, say).
std::string Client_Program();

// The client library's settings as a NAS gives them to the platform's
// programs for a client's home (the web server's CGI, root's orvaneservice
// and the stand-in's ondrelctl alike): the home, the installed client
// program and the scratch NAS's network set-up, so that no test takes a
// compiled-in default, which names what this machine may have installed.
Env Nas_Client_Settings(const std::string& home);
// The same settings put into this process's environment, for a test that
// calls the library itself.
void Set_Nas_Client_Settings(const std::string& home);

// Empty when user may open every path (search a folder, run a program);
// else one sentence that names the user, the first path that it cannot
// reach and the folder on the way that stops it.
// The caller must be root.
std::string Unreachable_By(const std::string& user, const std::vector<std::string>& paths);

#endif
