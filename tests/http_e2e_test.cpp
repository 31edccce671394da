// End to end: the package, installed from the build into a scratch folder,
// served by lighttpd through the package's own snippet (the one set-up,
// scripts/web-server-conf.sh) on a free loopback port, at the path that the
// package serves; against the stand-in client and the real settings-file
// library at its compiled-in path (a private folder mounted there for
// lighttpd and its CGI children). Run as root, lighttpd drops to the web
// server's user, and the store, the client's home and the settings folder
// are shared with its group, as on a NAS.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "cgi_request.h"
#include "client_process.h"
#include "installed_package.h"
#include "platform_contract.h"
#include "wait_for_text.h"

namespace {

const std::string kConfName = Conf_File_Name();
// Where the package's web server snippet serves orvane.
const std::string kOrvane = "/orvane/cgi-bin/orvane";
const std::string kSettings = "# kept\n[Setting]\nlanguage = en\nregister activate key = TRUE\n\n[Other]\nx = 1\n";

struct Http_Reply {
    int status = 0;
    std::string headers;
    std::string body;
};

int Free_Port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

int Connect(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    close(fd);
    return -1;
}

class Served : public ::testing::Test {
protected:
    void SetUp() override {
        port_ = Free_Port();
        home_ = dir_.file("client");
        ASSERT_EQ(mkdir(dir_.file("settings").c_str(), 02775), 0);
        ASSERT_EQ(mkdir(home_.c_str(), 02770), 0);
        std::vector<std::string> conf = {WEB_SERVER_CONF, "--package", package_.prefix(), "--state", dir_.path(),
                                         "--port", std::to_string(port_), "--max-connections", "256"};
        Env cgi_env = {{"NAS_SESSION_STORE", session_.store()}, {"ONDREL_HOME", home_},
                       {"ONDREL_PROGRAM", package_.client_program()}, {"LD_LIBRARY_PATH", package_.platform_lib()}};
        std::vector<std::string> cgi_files = {package_.orvane(), package_.platform_lib(), package_.client_program(),
                                              session_.store(), home_, dir_.file("settings")};
        if (record_sleep_) {
            // A copy of the shim where the web server's user reaches it,
            // and a call log that it may write.
            Write_File(Shim(), Read_File(SLEEP_SHIM));
            ASSERT_EQ(chmod(Shim().c_str(), 0755), 0);
            Write_File(Calls(), "");
            cgi_env.insert({{"LD_PRELOAD", Shim()}, {"ORVANE_CALL_LOG", Calls()}});
#ifdef ORVANE_SANITIZE
            cgi_env["ASAN_OPTIONS"] = "verify_asan_link_order=0";  // the shim comes before the sanitizer runtime
#endif
            cgi_files.push_back(Shim());
        }
        for (const auto& [name, value] : cgi_env) conf.insert(conf.end(), {"--env", name + "=" + value});
        if (geteuid() == 0) {
            const passwd* web = getpwnam(kWebUser);
            ASSERT_NE(web, nullptr);
            session_.Share_With(kWebUser);
            for (const char* folder : {"settings", "client"})
                ASSERT_EQ(chown(dir_.file(folder).c_str(), 0, web->pw_gid), 0);
            ASSERT_EQ(chmod(dir_.file("settings").c_str(), 02775), 0);
            ASSERT_EQ(chmod(home_.c_str(), 02770), 0);
            if (record_sleep_) {
                ASSERT_EQ(chown(Calls().c_str(), web->pw_uid, web->pw_gid), 0);
            }
            std::string unreachable = Unreachable_By(kWebUser, cgi_files);
            ASSERT_TRUE(unreachable.empty()) << unreachable;
            conf.insert(conf.end(), {"--user", kWebUser, "--group", kWebUser});
        }
        Write_File(Conf(), kSettings);
        Run_Result written = Run_Process(conf, {});
        ASSERT_EQ(written.exit_status, 0) << written.err;
        Write_File(dir_.file("lighttpd.conf"), written.out);
        server_ = fork();
        if (server_ == 0) {
            setpgid(0, 0);
            execl(WITH_SETTINGS_DIR, WITH_SETTINGS_DIR, dir_.file("settings").c_str(), "/usr/sbin/lighttpd", "-D",
                  "-f", dir_.file("lighttpd.conf").c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // lighttpd logs this once it listens.
        const std::string log = dir_.file("log/lighttpd-error.log");
        ASSERT_TRUE(Wait_For_Text(log, ") server started (", server_, 10000))
            << "lighttpd did not come up: " << Read_File(log);
    }
    void TearDown() override {
        // Only a server that was started: kill(-1) would signal every process.
        if (server_ > 0) {
            kill(server_, SIGTERM);
            waitpid(server_, nullptr, 0);
        }
        Run_Process({ORVANESERVICE_BIN, "stop"}, {{"ONDREL_HOME", home_}});
    }
    std::string Conf() const { return dir_.file("settings/" + kConfName); }
    std::string Shim() const { return dir_.file("sleep_record.so"); }
    // What orvane's sleep() calls recorded, with record_sleep_.
    std::string Calls() const { return dir_.file("calls"); }
    Run_Result Ctl(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {ONDRELCTL_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        return Run_Process(argv, {{"ONDREL_HOME", home_}});
    }
    Http_Reply Get(const std::string& target) {
        Http_Reply reply;
        int fd = Connect(port_);
        if (fd < 0) return reply;
        std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        if (write(fd, request.data(), request.size()) != ssize_t(request.size())) return reply;
        timeval tv = {30, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        std::string text;
        char buf[4096];
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
        close(fd);
        size_t split = text.find("\r\n\r\n");
        if (text.rfind("HTTP/1.1 ", 0) != 0 || split == std::string::npos) return reply;
        reply.status = std::stoi(text.substr(9, 3));
        reply.headers = text.substr(0, split + 2);
        reply.body = text.substr(split + 4);
        return reply;
    }
    Http_Reply Act(const std::string& act) { return Get(kOrvane + "?sid=" + session_.token() + "&act=" + act); }

    // Posts a form body of length bytes: the text given, then 'x's. It
    // writes and reads at once, as a client that never waits for
    // "100 Continue" does, and stops writing once the reply begins.
    // sent counts the bytes after the head that went out before that.
    // A chunked body announces no length: it goes in chunks of 64 KiB.
    Http_Reply Post(const std::string& target, const std::string& text, size_t length, size_t& sent,
                    bool chunked = false) {
        Http_Reply reply;
        sent = 0;
        int fd = Connect(port_);
        if (fd < 0) return reply;
        std::string head = "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                           "Content-Type: application/x-www-form-urlencoded\r\n" +
                           (chunked ? std::string("Transfer-Encoding: chunked")
                                    : "Content-Length: " + std::to_string(length)) +
                           "\r\n\r\n";
        auto chunk = [&](const std::string& data) {
            char size[24];  // 16 hex digits, CR, LF and the end byte
            std::snprintf(size, sizeof size, "%zx\r\n", data.size());
            return chunked ? size + data + "\r\n" : data;
        };
        std::string pending = head + chunk(text.substr(0, length));
        size_t filler_left = length - std::min(length, text.size());
        size_t head_left = head.size();
        const std::string filler(1 << 16, 'x');
        std::string received;
        bool writing = true;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            if (writing && pending.empty()) {
                std::string data = filler.substr(0, std::min(filler_left, filler.size()));
                filler_left -= data.size();
                writing = !data.empty();
                if (writing) pending = chunk(data);
            }
            pollfd p = {fd, short(POLLIN | (writing ? POLLOUT : 0)), 0};
            if (poll(&p, 1, 1000) < 0) break;
            if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
                writing = false;
                char buf[4096];
                ssize_t n = read(fd, buf, sizeof buf);
                if (n <= 0) break;
                received.append(buf, size_t(n));
            } else if (p.revents & POLLOUT) {
                ssize_t n = send(fd, pending.data(), pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n < 0) {
                    writing = false;
                    continue;
                }
                size_t of_head = std::min(size_t(n), head_left);
                head_left -= of_head;
                sent += size_t(n) - of_head;
                pending.erase(0, size_t(n));
            }
        }
        close(fd);
        size_t split = received.find("\r\n\r\n");
        if (received.rfind("HTTP/1.1 ", 0) != 0 || split == std::string::npos) return reply;
        reply.status = std::stoi(received.substr(9, 3));
        reply.headers = received.substr(0, split + 2);
        reply.body = received.substr(split + 4);
        return reply;
    }

    Installed_Package package_;
    Cgi_Session session_{Temp_Dir::Shared};
    Temp_Dir dir_{Temp_Dir::Shared};
    std::string home_;
    int port_ = 0;
    pid_t server_ = -1;
    bool record_sleep_ = false;  // orvane's sleep() returns at once and is logged in Calls()
};

// Served, with orvane's waits recorded instead of taken.
class ServedSleepRecorded : public Served {
protected:
    ServedSleepRecorded() { record_sleep_ = true; }
};

TEST_F(Served, RepliesAreJsonBodies) {
    Http_Reply r = Get(kOrvane + "?act=get_information");
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.headers.find("\r\nContent-Type: application/json\r\n"), std::string::npos) << r.headers;
    EXPECT_NE(r.headers.find("\r\nCache-Control: no-store\r\n"), std::string::npos) << r.headers;
    EXPECT_EQ(r.body, "{ \"success\": false, \"error_code\": 5000 }\n");
    EXPECT_EQ(Act("nothing").body, Error_Line(3202, "Success (0)"));
    // Nothing but the package's web folder is served, and no folder is listed.
    for (const char* path : {"/", "/orvane/cgi-bin/", "/lighttpd.conf", "/orvane/../settings/orvane.conf",
                             "/orvane/%2e%2e/etc/orvane.conf.default", "/orvane/cgi-bin/../../conf/lighttpd-orvane.conf"})
        EXPECT_NE(Get(path).status, 200) << path;
}

TEST_F(Served, StatusFollowsTheClientAndKeepsTheSetting) {
    Http_Reply r = Act("get_information");
    ASSERT_EQ(r.body.rfind("{ \"success\": true, \"register_status\": 0, \"network_status\": 1, \"bind_status\": 0, ", 0),
              0u)
        << r.body;
    EXPECT_NE(r.body.find("\"ondrel_version\": \"1.0.0-standin\""), std::string::npos);
    // Unbound with a code on offer: the setting becomes FALSE.
    std::string unbound = kSettings;
    unbound.replace(unbound.find("TRUE"), 4, "FALSE");
    EXPECT_EQ(Read_File(Conf()), unbound);
    if (geteuid() == 0) {
        struct stat st;
        ASSERT_EQ(stat(Conf().c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, getpwnam(kWebUser)->pw_uid) << "orvane runs as the web server's user";
        EXPECT_EQ(st.st_mode & 0777, 0644u);
    }

    // One request, one connection to the client.
    auto accepted = [&] { return std::stol(Ctl({"stats"}).out.substr(std::string("connections=").size())); };
    long before = accepted();
    Act("get_information");
    EXPECT_EQ(accepted() - before, 2);

    ASSERT_EQ(Ctl({"bind", "alice"}).exit_status, 0);
    r = Act("get_information");
    EXPECT_NE(r.body.find("\"bind_status\": 1, "), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("\"activate_key\": \"\", "), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("\"user\": \"alice\", "), std::string::npos) << r.body;
    EXPECT_EQ(Read_File(Conf()), kSettings);
}

TEST_F(Served, StepFollowsTheSetupFlow) {
    EXPECT_EQ(Act("executing_step").body, "{ \"success\": true, \"executing_step\": \"not running\", \"is_dhcp\": false }\n");
    Act("get_information");  // starts the client
    EXPECT_EQ(Act("executing_step").body, "{ \"success\": true, \"executing_step\": \"initializing\", \"is_dhcp\": false }\n");
    ASSERT_EQ(Ctl({"step", "next"}).exit_status, 0);
    EXPECT_EQ(Act("executing_step").body,
              "{ \"success\": true, \"executing_step\": \"checking_network\", \"is_dhcp\": false }\n");
}

// The wait itself, taken, is Unbind.ReplyComesEightSecondsAfterTheUnbinding.
TEST_F(ServedSleepRecorded, UnbindingWaitsEightSecondsAndStopsTheClient) {
    Act("get_information");
    ASSERT_EQ(Ctl({"bind", "alice"}).exit_status, 0);
    EXPECT_EQ(Read_File(Calls()), "");
    Http_Reply r = Act("unbind_activate_key");
    EXPECT_EQ(r.body, "{ \"success\": true }\n");
    EXPECT_EQ(Read_File(Calls()), "sleep 8\n");
    EXPECT_NE(Ctl({"show"}).exit_status, 0);  // stopped
    std::string state = Read_File(home_ + "/state");
    EXPECT_NE(state.find("bind_status=0\n"), std::string::npos) << state;
    EXPECT_NE(state.find("user=\n"), std::string::npos) << state;
}

// A body larger than orvane reads (65536 bytes) is refused by the web
// server with 413 at once, from its length, before it is read or stored.
// One of 65536 bytes is still orvane's to read.
TEST_F(Served, BodiesAreBoundedBeforeTheyAreStored) {
    std::string form = "sid=" + session_.token() + "&act=executing_step&pad=";
    size_t sent = 0;
    Http_Reply r = Post(kOrvane, form, 65536, sent);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "{ \"success\": true, \"executing_step\": \"not running\", \"is_dhcp\": false }\n");
    EXPECT_EQ(sent, 65536u);

    auto start = std::chrono::steady_clock::now();
    r = Post(kOrvane, form, 100u << 20, sent);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.status, 413) << r.headers << r.body;
    EXPECT_LT(seconds, 10.0);
    // The server read none of it: what went out filled the sockets' buffers
    // (a few MiB on loopback), and no more.
    EXPECT_LT(sent, 32u << 20) << "the server took the body";
    std::printf("413 after %.3f s, %zu bytes of the body sent\n", seconds, sent);

    // Without a length, the server reads until the body grows past the bound.
    r = Post(kOrvane, form, 100u << 20, sent, true);
    EXPECT_EQ(r.status, 413) << r.headers << r.body;
    EXPECT_LT(sent, 32u << 20) << "the server took the chunked body";
}

// When orvane cannot start (a platform library is gone), the web server
// answers 500 and the loader's message goes to the CGI's error log of the
// set-up, log/cgi-error.log, not to the server's standard error.
TEST_F(Served, TheLoadersMessagesGoToTheCgiErrorLog) {
    std::string library = package_.platform_lib() + "/libnas_cgi.so.1";
    ASSERT_EQ(rename(library.c_str(), (library + ".gone").c_str()), 0);
    EXPECT_EQ(Act("get_information").status, 500);
    std::string log = Read_File(dir_.file("log/cgi-error.log"));
    EXPECT_NE(log.find("error while loading shared libraries: libnas_cgi.so.1"), std::string::npos) << log;
}

// Fifty queries at once against a stopped client: one start wins (one
// client runs, launched once), and every query that still reads "TRUE"
// rewrites the setting to "FALSE".
TEST_F(Served, FiftyConcurrentQueries) {
    std::vector<Http_Reply> replies(50);
    std::vector<std::thread> threads;
    for (auto& reply : replies) threads.emplace_back([&] { reply = Act("get_information"); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(Client_Processes(home_, package_.client_program()).size(), 1u);
    // The launcher marks each start in the client's log.
    std::string log = Read_File(Client_Path(home_, kClientLogName));
    size_t launches = 0;
    for (size_t at = 0; (at = log.find(kClientLogStartMarker, at)) != std::string::npos; ++at) ++launches;
    EXPECT_EQ(launches, 1u) << log;
    for (const auto& reply : replies) {
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body.rfind("{ \"success\": true, ", 0), 0u) << reply.body;
        EXPECT_NE(reply.body.find("\"bind_status\": 0, "), std::string::npos) << reply.body;
    }
    std::string unbound = kSettings;
    unbound.replace(unbound.find("TRUE"), 4, "FALSE");
    EXPECT_EQ(Read_File(Conf()), unbound);
}

}  // namespace
