#include "daemon_handlers.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "download_folder.h"
#include "group_access.h"
#include "log_time.h"
#include "ondrel_wire.h"
#include "platform_contract.h"
#include "write_file_atomic.h"

namespace {

enum { kMaxHangSeconds = 600 };

std::string Reply(int status, const Daemon_State& fields = {}) { return Wire_Format_Reply(status, fields); }

// A change is made only once it is saved; one that cannot be saved fails
// with the save's own error, which the log names.
std::string Change(Daemon& d, const Daemon_State& next) {
    if (int rc = Daemon_Save_State(d.home, next); rc != 0) {
        Daemon_Log("cannot save " + Client_Path(d.home, kClientStateName) + ": " + strerror(-rc));
        return Reply(rc);
    }
    d.state = next;
    return Reply(0);
}

// The disk is ready as the state says only while the download folder is
// there; the log says once when it has gone.
std::string Disk_Status(Daemon& d) {
    if (d.home_fd < 0) return d.state.at("disk_status");
    const std::string& folder = d.state.at("download_folder");
    int rc = Reach_Download_Folder(d.home_fd, Daemon_Folder_In_Home(folder, d.home), nullptr);
    if (rc == 0) {
        // Rearms the message, so a folder that comes back and goes again is logged a second time.
        d.disk_gone_said = false;
        return d.state.at("disk_status");
    }
    if (!d.disk_gone_said)
        Daemon_Log("the download folder " + folder + " cannot be reached (" + strerror(-rc) +
                   "), so the disk is not ready until a start makes the folder again");
    d.disk_gone_said = true;
    // Only the answer says 0: the stored disk_status is untouched and is reported again as soon as
    // the folder can be reached.
    return "0";
}

std::string Ping(Daemon&, const std::string&) { return Reply(0); }

std::string Info(Daemon& d, const std::string&) {
    Daemon_State fields;
    for (const char* key : {"register_status", "network_status", "bind_status", "disk_status", "ever_bind_status",
                            "activate_key", "version", "user"})
        fields[key] = d.state.at(key);
    // Replaces the stored value that the loop has just copied with the one checked against the
    // folder.
    fields["disk_status"] = Disk_Status(d);
    std::string reply = Reply(0, fields);
    if (!d.die_mid_answer) return reply;
    d.dying = true;
    // Integer division: a reply of 101 bytes is cut to its first 50.
    return reply.substr(0, reply.size() / 2);
}

std::string Folder(Daemon& d, const std::string&) { return Reply(0, {{"download_folder", d.state.at("download_folder")}}); }
std::string Flow(Daemon& d, const std::string&) { return Reply(0, {{"step", d.state.at("step")}}); }
std::string Show(Daemon& d, const std::string&) { return Reply(0, d.state); }
std::string Stats(Daemon& d, const std::string&) { return Reply(0, {{"connections", std::to_string(d.connections)}}); }

std::string Stop(Daemon& d, const std::string&) {
    d.stop_after_reply = true;
    return Reply(0);
}

std::string Unbind(Daemon& d, const std::string&) {
    // The client's server releases the binding and hands out a new code.
    if (d.state.at("server_reachable") == "0") return Reply(-EHOSTUNREACH);
    // Works on a copy, so a failed save leaves the state in memory as it was.
    Daemon_State next = d.state;
    next["bind_status"] = "0";
    next["user"] = "";
    next["activate_key"] = New_Activate_Key();
    next["step"] = "waiting_for_bind";
    return Change(d, next);
}

// What happens outside the client, driven by ondrelctl.
std::string Bind(Daemon& d, const std::string& user) {
    if (int rc = Daemon_Check_Value(Field_Kind::Text, user); rc != 0) return Reply(rc);
    if (d.state.at("server_reachable") == "0") return Reply(-EHOSTUNREACH);
    Daemon_State next = d.state;
    next["bind_status"] = "1";
    next["ever_bind_status"] = "1";
    // BIND without a name binds to "owner", so a bound client has a user to report.
    next["user"] = user.empty() ? "owner" : user;
    next["activate_key"] = "";
    next["step"] = "ready";
    return Change(d, next);
}

// "up" is stored as "1" and "down" as "0". With server_reachable at "0", BIND and UNBIND fail with
// -EHOSTUNREACH.
std::string Up_Or_Down(Daemon& d, const char* field, const std::string& arg) {
    if (arg != "up" && arg != "down") return Reply(-EINVAL);
    Daemon_State next = d.state;
    next[field] = arg == "up" ? "1" : "0";
    return Change(d, next);
}

std::string Server(Daemon& d, const std::string& arg) { return Up_Or_Down(d, "server_reachable", arg); }
std::string Network(Daemon& d, const std::string& arg) { return Up_Or_Down(d, "network_status", arg); }

std::string Step(Daemon& d, const std::string& arg) {
    Daemon_State next = d.state;
    if (arg == "next") {
        size_t i = 0;
        while (i < kDaemonStepCount && d.state.at("step") != kDaemonSteps[i]) ++i;
        // Stops at the last step instead of wrapping. With 4 steps, index 1 goes to 2 and 3 stays
        // 3; a step set by hand that is not in the list leaves i at 4 and also lands on 3.
        next["step"] = kDaemonSteps[i + 1 < kDaemonStepCount ? i + 1 : kDaemonStepCount - 1];
    } else if (int rc = Daemon_Check_Value(Field_Kind::Text, arg); rc != 0) {
        return Reply(rc);
    } else {
        next["step"] = arg;
    }
    return Change(d, next);
}

std::string Set(Daemon& d, const std::string& arg) {
    std::string name, value;
    // The argument is itself split like a request line, into field name and value.
    Daemon_Parse_Request(arg, name, value);
    const Field_Entry* field = Daemon_Field(name);
    // Also keeps next[name] below from adding a key that is no known field.
    if (!field) return Reply(-EINVAL);
    if (int rc = Daemon_Check_Field(*field, value, d.home); rc != 0) return Reply(rc);
    Daemon_State next = d.state;
    next[name] = value;
    return Change(d, next);
}

std::string Hang(Daemon& d, const std::string& arg) {
    // The length and digit tests come first, so stoul can neither throw nor overflow: "600"
    // passes, "601" is too large and "0600" too long.
    if (arg.empty() || arg.size() > 3 || arg.find_first_not_of("0123456789") != std::string::npos ||
        std::stoul(arg) > kMaxHangSeconds)
        return Reply(-EINVAL);
    d.hang_seconds = unsigned(std::stoul(arg));
    return Reply(0);
}

std::string Die_Mid_Answer(Daemon& d, const std::string&) {
    d.die_mid_answer = true;
    return Reply(0);
}

}  // namespace

std::string Daemon_Answer(Daemon& daemon, const std::string& line, bool trusted) {
    struct Command {
        const char* name;
        std::string (*answer)(Daemon&, const std::string&);
        bool for_anyone;  // what the library sends; the rest is ondrelctl's
    };
    static const Command kCommands[] = {
        {kClientPing, Ping, true},   {"INFO", Info, true},         {"FOLDER", Folder, true},
        {"FLOW", Flow, true},        {"STOP", Stop, true},         {"UNBIND", Unbind, true},
        {"SHOW", Show, false},       {"STATS", Stats, false},      {"BIND", Bind, false},
        {"SERVER", Server, false},   {"NETWORK", Network, false},  {"STEP", Step, false},
        {"SET", Set, false},         {"HANG", Hang, false},        {"DIE-MID-ANSWER", Die_Mid_Answer, false},
    };
    std::string command, argument;
    Daemon_Parse_Request(line, command, argument);
    // The name is matched before the right is checked: an untrusted peer gets -EPERM for SHOW but
    // -ENOSYS for an unknown command.
    for (const Command& c : kCommands)
        if (command == c.name) return c.for_anyone || trusted ? c.answer(daemon, argument) : Reply(-EPERM);
    return Reply(-ENOSYS);
}

int Daemon_Save_File(const std::string& home, const char* name, std::string_view text) {
    // Asked anew at each save, so the file follows the home's current sharing.
    Group_Access access = Group_Access_Of(home);
    Atomic_Write_Options options;
    options.mode = access.file_mode;
    options.group = access.group;
    options.locked = true;
    return Write_File_Atomic(Client_Path(home, name), text, options);
}

int Daemon_Save_State(const std::string& home, const Daemon_State& state) {
    return Daemon_Save_File(home, kClientStateName, Daemon_Format_State(state));
}

void Daemon_Log(const std::string& text) {
    // Nothing separates the three parts here, so the marker must bring its own spacing.
    // Launch_Client points standard error at the log.
    fprintf(stderr, "%s%s%s\n", Log_Time().c_str(), kClientLogNoteMarker, text.c_str());
}
