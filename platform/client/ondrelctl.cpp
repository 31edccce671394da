// ondrelctl: does to the running stand-in client what happens outside the
// system, so that the whole flow can be tried by hand or by a test. The
// client takes these commands only from root or from its own user.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/un.h>

#include "daemon_state.h"
#include "ondrel_wire.h"

namespace {

// How long a command waits for the client's answer. A change is answered
// only once the client has saved it to disk (flushed), which a busy disk
// can stretch past the library's own bound of a few seconds: a command
// that gave up then would fail although the client made the change.
enum { kCommandMs = 30000 };

// The fields that "set" takes, for the error that names an unknown one.
std::string Field_Names() {
    // The list is built from the table, so a field added to kDaemonFields shows up in the message
    // with no edit here. The separator goes before each name but the first.
    std::string names;
    for (size_t i = 0; i < kDaemonFieldCount; ++i) names += (i > 0 ? ", " : "") + std::string(kDaemonFields[i].name);
    return names;
}

// Writes to standard error, which leaves standard output for the client's fields. Its 2 becomes
// the exit code for a wrong command line; a request that fails gives 1.
int Usage() {
    fputs("usage: ondrelctl COMMAND\n"
          "  show                  print the client's whole state\n"
          "  bind [USER]           the account owner binds the offered code on the client's server\n"
          "  server up|down        the client's server becomes reachable or unreachable\n"
          "  network up|down       the client's network comes up or drops\n"
          "  step next|TEXT        the set-up flow moves on one step, or to TEXT\n"
          "  set FIELD VALUE       sets one field of the client's state\n"
          "  hang SECONDS          the client stops answering for SECONDS (0 to 600)\n"
          "  stats                 how many connections the client has accepted\n"
          "  die-mid-answer        the client dies in the middle of its next status answer\n"
          "The client's home is $ONDREL_HOME (an absolute path), or " ONDREL_HOME_DEFAULT " when unset.\n",
          stderr);
    return 2;
}

// A value of the client's as it reaches the terminal: controls, DEL, a
// backslash, the C1 controls, the bidi controls and the line and paragraph
// separators as escapes (\xHH, \u{HHHH}), so that no text of the client's
// moves the cursor, clears the screen or turns a line round.
std::string Shown(const std::string& value) {
    std::string shown;
    char buf[16];
    for (size_t i = 0; i < value.size(); ++i) {
        unsigned char c = (unsigned char)value[i], next = i + 1 < value.size() ? (unsigned char)value[i + 1] : 0,
                      last = i + 2 < value.size() ? (unsigned char)value[i + 2] : 0;
        unsigned cp = 0;
        if (c == 0xc2 && next >= 0x80 && next <= 0x9f) cp = next, i += 1;
        else if (c == 0xe2 && ((next == 0x80 && last >= 0xa8 && last <= 0xae) || (next == 0x81 && last >= 0xa6 && last <= 0xa9)))
            cp = 0x2000 + ((next & 0x3f) << 6) + (last & 0x3f), i += 2;
        if (cp) {
            snprintf(buf, sizeof buf, "\\u{%04x}", cp);
            shown += buf;
        } else if (c < 0x20 || c == 0x7f || c == '\\') {
            snprintf(buf, sizeof buf, "\\x%02x", unsigned(c));
            shown += buf;
        } else {
            shown += char(c);
        }
    }
    return shown;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    std::string command = argv[1];
    std::string arg;
    for (int i = 2; i < argc; ++i) arg += (i > 2 ? " " : "") + std::string(argv[i]);
    if (arg.find('\n') != std::string::npos) return Usage();
    std::string home;
    if (Ondrel_Home(home) != 0) {
        fputs("ondrelctl: ONDREL_HOME must be an absolute path (it is set but empty or relative)\n", stderr);
        return 2;
    }
    const struct {
        const char* word;
        const char* wire;
        bool needs_arg;
    } kCommands[] = {{"show", "SHOW", false},   {"bind", "BIND", false}, {"server", "SERVER", true},
                     {"network", "NETWORK", true}, {"step", "STEP", true}, {"set", "SET", true},
                     {"hang", "HANG", true},   {"die-mid-answer", "DIE-MID-ANSWER", false},
                     {"stats", "STATS", false}};
    for (const auto& c : kCommands) {
        if (command != c.word) continue;
        if (c.needs_arg && arg.empty()) return Usage();
        Wire_Reply reply;
        Wire_Link link;
        int rc = Wire_Exchange(link, home, std::string(c.wire) + (arg.empty() ? "" : " " + arg), reply, kCommandMs);
        if (rc == 0) rc = reply.status;
        Wire_Close(link);
        if (rc != 0) {
            std::string field = arg.substr(0, arg.find(' '));  // for "set FIELD VALUE"
            const std::string socket_path = Ondrel_Socket_Path(home);
            if (rc == -EILSEQ) fprintf(stderr, "ondrelctl: %s: the value is not valid UTF-8\n", c.word);
            else if (rc == -ENAMETOOLONG)
                fprintf(stderr, "ondrelctl: the client's socket path %s is %zu bytes long, over the system's limit of %zu\n",
                        socket_path.c_str(), socket_path.size(), sizeof(sockaddr_un::sun_path) - 1);
            else if (rc == -EPERM)
                fprintf(stderr, "ondrelctl: %s: the client takes it only from root or from its own user\n", c.word);
            else if (rc == -EINVAL && command == "set" && field == "download_folder")
                fprintf(stderr, "ondrelctl: set: download_folder must be a folder inside the client's home, %s/NAME\n",
                        home.c_str());
            else if (rc == -EINVAL && command == "hang") fprintf(stderr, "ondrelctl: hang: SECONDS must be 0 to 600\n");
            else if (rc == -EINVAL && command == "set" && !Daemon_Field(field))
                fprintf(stderr, "ondrelctl: set: no field \"%s\"; the fields are %s\n", field.c_str(), Field_Names().c_str());
            else if (rc == -ECONNREFUSED)
                fprintf(stderr, "ondrelctl: %s: no client runs for %s (nothing listens on %s)\n", c.word, home.c_str(),
                        socket_path.c_str());
            else if (rc == -ETIMEDOUT)
                fprintf(stderr, "ondrelctl: %s: the client on %s did not answer within %d seconds\n", c.word,
                        socket_path.c_str(), kCommandMs / 1000);
            else fprintf(stderr, "ondrelctl: %s: %s (%s)\n", c.word, strerror(-rc), socket_path.c_str());
            return 1;
        }
        for (const auto& [key, value] : reply.fields) printf("%s=%s\n", key.c_str(), Shown(value).c_str());
        return 0;
    }
    return Usage();
}
