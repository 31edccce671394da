// End to end through each web server that a NAS may run: lighttpd, Apache
// (mod_cgi), nginx (with fcgiwrap) and busybox httpd, each with its own
// configuration in a scratch folder (scripts/web-server-conf.sh --server)
// around the package's own snippet, on a free loopback port; as root, each
// runs orvane as the web server's user. busybox httpd runs a CGI program
// only at /cgi-bin/ of its home, so it serves the app from a home of its
// own: the page at /, orvane at /cgi-bin/orvane. Each test stops the
// server's whole process group and checks that nothing of it is left.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "cgi_request.h"
#include "installed_package.h"

namespace {

struct Server_Kind {
    std::string name;      // web-server-conf.sh's --server
    std::string program;   // the server's program, which must be installed
    std::string page;      // where the app's page is served
    std::string orvane;    // where orvane is served
    bool tells_head;       // whether the server can refuse HEAD apart from GET
    bool bounds_body;      // whether its configuration refuses a body over 68 KiB and
                           // sets the page's security headers
};

void PrintTo(const Server_Kind& kind, std::ostream* os) { *os << kind.name; }

const Server_Kind kKinds[] = {
    {"lighttpd", "/usr/sbin/lighttpd", "/orvane/", "/orvane/cgi-bin/orvane", true, true},
    {"apache2", "/usr/sbin/apache2", "/orvane/", "/orvane/cgi-bin/orvane", false, true},
    {"nginx", "/usr/sbin/nginx", "/orvane/", "/orvane/cgi-bin/orvane", true, true},
    {"busybox", "/bin/busybox", "/", "/cgi-bin/orvane", true, false},
};

struct Http_Reply {
    int status = 0;
    std::string headers;  // lower-cased, each line ending in CRLF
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

// What a server answers to text, sent on a connection of its own and read
// to its end (or until the server closes it).
Http_Reply Exchange(int port, const std::string& text) {
    Http_Reply reply;
    int fd = Connect(port);
    if (fd < 0) return reply;
    timeval tv = {30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (send(fd, text.data(), text.size(), MSG_NOSIGNAL) != ssize_t(text.size())) {
        close(fd);
        return reply;
    }
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
    close(fd);
    size_t split = got.find("\r\n\r\n");
    if (got.rfind("HTTP/1.", 0) != 0 || got.size() < 12 || split == std::string::npos) return reply;
    reply.status = std::stoi(got.substr(9, 3));
    reply.headers = got.substr(0, split + 2);
    for (char& c : reply.headers) c = char(std::tolower(static_cast<unsigned char>(c)));
    reply.body = got.substr(split + 4);
    return reply;
}

// One HTTP/1.0 request (so that no reply is chunked), with a form body for
// the methods that carry one.
Http_Reply Request(int port, const std::string& method, const std::string& target, const std::string& form = "") {
    std::string request = method + " " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n";
    if (method == "POST" || method == "PUT" || method == "PATCH")
        request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(form.size()) +
                   "\r\n";
    return Exchange(port, request + "\r\n" + form);
}

bool Has_Header(const Http_Reply& reply, const std::string& line) {
    return reply.headers.find("\r\n" + line + "\r\n") != std::string::npos;
}

class ServedBy : public ::testing::TestWithParam<Server_Kind> {
protected:
    void SetUp() override {
        const Server_Kind& kind = GetParam();
        if (access(kind.program.c_str(), X_OK) != 0)
            GTEST_SKIP() << kind.program << " is not installed (scripts/install-deps.sh installs it)";
        if (kind.name == "nginx" && access(kFcgiwrap, X_OK) != 0)
            GTEST_SKIP() << kFcgiwrap << " is not installed (scripts/install-deps.sh installs it)";
        port_ = Free_Port();
        home_ = dir_.file("client");
        ASSERT_EQ(mkdir(dir_.file("settings").c_str(), 02775), 0);
        ASSERT_EQ(mkdir(home_.c_str(), 02770), 0);
        ASSERT_EQ(mkdir(state_.c_str(), 0755), 0);
        cgi_env_ = {{"NAS_SESSION_STORE", session_.store()}, {"ONDREL_HOME", home_},
                    {"ONDREL_PROGRAM", package_.client_program()}, {"LD_LIBRARY_PATH", package_.platform_lib()}};
        if (geteuid() == 0) {
            const passwd* web = getpwnam(kWebUser);
            ASSERT_NE(web, nullptr);
            session_.Share_With(kWebUser);
            for (const char* folder : {"settings", "client"})
                ASSERT_EQ(chown(dir_.file(folder).c_str(), 0, web->pw_gid), 0);
            ASSERT_EQ(chmod(dir_.file("settings").c_str(), 02775), 0);
            ASSERT_EQ(chmod(home_.c_str(), 02770), 0);
            std::string unreachable = Unreachable_By(kWebUser, {package_.orvane(), package_.platform_lib(),
                                                                package_.client_program(), session_.store(), home_,
                                                                dir_.file("settings")});
            ASSERT_TRUE(unreachable.empty()) << unreachable;
        }
        ASSERT_NO_FATAL_FAILURE(Configure());
        ASSERT_NO_FATAL_FAILURE(Start());
    }
    void TearDown() override {
        Stop();
        Run_Process({ORVANESERVICE_BIN, "stop"}, {{"ONDREL_HOME", home_}});
    }

    // The server's configuration, written anew from the package as it is.
    void Configure() {
        std::vector<std::string> argv = {WEB_SERVER_CONF, "--server", GetParam().name, "--package", package_.prefix(),
                                         "--state", state_, "--port", std::to_string(port_)};
        if (GetParam().name == "lighttpd" || GetParam().name == "apache2")
            for (const auto& [name, value] : cgi_env_) argv.insert(argv.end(), {"--env", name + "=" + value});
        if (geteuid() == 0) argv.insert(argv.end(), {"--user", kWebUser, "--group", kWebUser});
        Run_Result written = Run_Process(argv, {});
        ASSERT_EQ(written.exit_status, 0) << written.err;
        Write_File(Config(), written.out);
    }
    std::string Config() const { return dir_.file("server.conf"); }
    std::string Log() const { return state_ + "/log/" + GetParam().name + "-error.log"; }

    // The server's own configuration test (busybox httpd has none: a start
    // is its test).
    std::vector<std::string> Config_Test() const {
        const std::string& name = GetParam().name;
        if (name == "lighttpd") return {GetParam().program, "-tt", "-f", Config()};
        if (name == "apache2") return {GetParam().program, "-t", "-f", Config()};
        return {GetParam().program, "-t", "-c", Config(), "-e", Log()};
    }

    // Starts a program in a process group of its own, in the private
    // settings folder's mount namespace.
    pid_t Spawn(const std::vector<std::string>& command, const Env& env) {
        std::vector<std::string> argv = {WITH_SETTINGS_DIR, dir_.file("settings")};
        argv.insert(argv.end(), command.begin(), command.end());
        std::vector<std::string> environment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
        for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
        pid_t pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            std::vector<char*> args, envp;
            for (auto& a : argv) args.push_back(a.data());
            for (auto& e : environment) envp.push_back(e.data());
            args.push_back(nullptr);
            envp.push_back(nullptr);
            execve(args[0], args.data(), envp.data());
            _exit(127);
        }
        setpgid(pid, pid);
        groups_.push_back(pid);
        return pid;
    }

    void Start() {
        const Server_Kind& kind = GetParam();
        const bool root = geteuid() == 0;
        const std::string as = std::string(kWebUser) + ":" + kWebUser;
        if (kind.name == "lighttpd") {
            Spawn({kind.program, "-D", "-f", Config()}, {});
        } else if (kind.name == "apache2") {
            Spawn({kind.program, "-f", Config(), "-DFOREGROUND"}, {});
        } else if (kind.name == "nginx") {
            std::vector<std::string> wrap = {kFcgiwrap, "-s", "unix:" + Socket()};
            if (root)
                wrap.insert(wrap.begin(), {"/usr/bin/setpriv", "--reuid", kWebUser, "--regid", kWebUser, "--init-groups"});
            pid_t fcgiwrap = Spawn(wrap, cgi_env_);
            ASSERT_TRUE(Wait_Until([&] { return File_Exists(Socket()); }, fcgiwrap)) << "fcgiwrap did not listen";
            Spawn({kind.program, "-c", Config(), "-e", Log()}, {});
        } else {
            std::vector<std::string> argv = {kind.program, "httpd", "-f", "-p", "127.0.0.1:" + std::to_string(port_),
                                             "-h", state_ + "/www", "-c", Config()};
            if (root) argv.insert(argv.end(), {"-u", as});
            Spawn(argv, cgi_env_);
        }
        ASSERT_TRUE(Wait_Until([&] { return Request(port_, "GET", kind.page).status != 0; }, groups_.back()))
            << kind.name << " did not come up: " << Read_File(Log());
    }

    // Waits up to 10 s for ready(), while the process pid runs.
    template <typename Ready>
    bool Wait_Until(Ready ready, pid_t pid) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (ready()) return true;
            if (waitpid(pid, nullptr, WNOHANG) == pid) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Ends every process group started, last first; true when none of
    // their processes was left after SIGTERM (SIGKILL then ends them).
    bool Stop() {
        bool clean = true;
        for (auto it = groups_.rbegin(); it != groups_.rend(); ++it) {
            kill(-*it, SIGTERM);
            waitpid(*it, nullptr, 0);
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (kill(-*it, 0) == 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (kill(-*it, 0) == 0) {
                clean = false;
                kill(-*it, SIGKILL);
            }
        }
        groups_.clear();
        return clean;
    }

    std::string Socket() const { return state_ + "/run/fcgiwrap.socket"; }
    std::string With_Session(const std::string& act) const { return "sid=" + session_.token() + "&act=" + act; }
    Http_Reply Act(const std::string& act, const std::string& method = "GET") {
        if (method == "POST") return Request(port_, "POST", GetParam().orvane, With_Session(act));
        return Request(port_, method, GetParam().orvane + "?" + With_Session(act));
    }
    Run_Result Ctl(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {ONDRELCTL_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        return Run_Process(argv, {{"ONDREL_HOME", home_}});
    }
    Run_Result Uninstall(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {package_.prefix() + "/init/orvane.sh", "uninstall"};
        argv.insert(argv.end(), args.begin(), args.end());
        return Run_Process(argv, {{"ONDREL_HOME", home_},
                                  {"ONDREL_PROGRAM", package_.client_program()},
                                  {"NAS_SESSION_STORE", session_.store()},
                                  {"LD_LIBRARY_PATH", package_.platform_lib()}});
    }

    static constexpr const char* kFcgiwrap = "/usr/sbin/fcgiwrap";
    Installed_Package package_;
    Cgi_Session session_{Temp_Dir::Shared};
    Temp_Dir dir_{Temp_Dir::Shared};
    std::string state_ = dir_.file("state");
    std::string home_;
    Env cgi_env_;
    int port_ = 0;
    std::vector<pid_t> groups_;
};

// The page, then the four actions through the server, each reply a JSON
// line with the headers that keep it out of caches; then the server stops
// with nothing of it left.
TEST_P(ServedBy, ThePageAndTheFourActions) {
    Http_Reply page = Request(port_, "GET", GetParam().page);
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(Has_Header(page, "content-type: text/html; charset=utf-8") ||
                Has_Header(page, "content-type: text/html;charset=utf-8"))
        << page.headers;
    EXPECT_NE(page.body.find("<script type=\"module\" src=\"app.js\">"), std::string::npos) << page.body.substr(0, 400);
    if (GetParam().bounds_body) {
        for (const char* header : {"content-security-policy: default-src 'self'; frame-ancestors 'self'",
                                   "x-content-type-options: nosniff", "referrer-policy: no-referrer"})
            EXPECT_TRUE(Has_Header(page, header)) << header << "\n" << page.headers;
    }
    Http_Reply script = Request(port_, "GET", GetParam().page + "app.js");
    EXPECT_EQ(script.status, 200);
    EXPECT_NE(script.headers.find("\r\ncontent-type: text/javascript"), std::string::npos) << script.headers;

    auto json = [](const Http_Reply& r) {
        EXPECT_EQ(r.status, 200) << r.headers << r.body;
        EXPECT_TRUE(Has_Header(r, "content-type: application/json")) << r.headers;
        EXPECT_TRUE(Has_Header(r, "cache-control: no-store")) << r.headers;
        return r.body;
    };
    EXPECT_EQ(json(Request(port_, "GET", GetParam().orvane + "?act=get_information")),
              "{ \"success\": false, \"error_code\": 5000 }\n");
    std::string info = json(Act("get_information"));
    EXPECT_EQ(info.rfind("{ \"success\": true, \"register_status\": 0, \"network_status\": 1, \"bind_status\": 0, ", 0), 0u)
        << info;
    if (geteuid() == 0) {
        struct stat st;
        ASSERT_EQ(stat(dir_.file("settings/" + Conf_File_Name()).c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, getpwnam(kWebUser)->pw_uid) << "orvane runs as the web server's user";
    }
    EXPECT_EQ(json(Act("executing_step", "POST")),
              "{ \"success\": true, \"executing_step\": \"initializing\", \"is_dhcp\": false }\n");
    for (const char* act : {"unbind_activate_key", "reset_setting"}) {
        Act("get_information");
        ASSERT_EQ(Ctl({"bind", "alice"}).exit_status, 0);
        EXPECT_EQ(json(Act(act, "POST")), "{ \"success\": true }\n") << act;
        EXPECT_NE(Ctl({"show"}).exit_status, 0) << act << " stops the client";
        EXPECT_NE(Read_File(home_ + "/state").find("user=\n"), std::string::npos) << act << " unbinds";
    }
    Run_Process({ORVANESERVICE_BIN, "stop"}, {{"ONDREL_HOME", home_}});
    EXPECT_TRUE(Stop()) << "a process of " << GetParam().name << " was left after SIGTERM";
}

// Nothing but the package's page and orvane is served, no folder is listed,
// and orvane's file is never handed out. busybox httpd cannot run orvane at
// the app's address, which answers 404 there.
TEST_P(ServedBy, OnlyThePageAndOrvaneAreServed) {
    std::vector<std::string> refused = {"/orvane/cgi-bin/", "/orvane/../settings/orvane.conf",
                                        "/orvane/%2e%2e/conf/orvane.conf.default", "/orvane/cgi-bin/../../conf/trusted-keys",
                                        "/server.conf", "/orvane/cgi-bin/orvane.conf"};
    if (GetParam().name == "busybox") {
        refused.insert(refused.end(), {"/cgi-bin/", "/cgi-bin/../../conf/trusted-keys"});
        EXPECT_EQ(Request(port_, "GET", "/orvane/cgi-bin/orvane").status, 404);
    } else {
        int root = Request(port_, "GET", "/").status;
        EXPECT_TRUE(root == 403 || root == 404) << "the document root answers " << root;
    }
    for (const std::string& path : refused) {
        Http_Reply r = Request(port_, "GET", path);
        EXPECT_NE(r.status, 200) << path;
        EXPECT_EQ(r.body.find("\177ELF"), std::string::npos) << path;
    }
}

// With a session and an action in the query, every other method than GET
// and POST (and HEAD, where the server can tell it from GET) is answered
// 405 before orvane runs: the client stays bound.
TEST_P(ServedBy, OtherMethodsAreRefusedWith405) {
    ASSERT_EQ(Act("get_information").status, 200);
    ASSERT_EQ(Ctl({"bind", "alice"}).exit_status, 0);
    std::vector<std::string> methods = {"PUT", "DELETE", "OPTIONS", "PATCH", "PROPFIND", "TRACE", "MKCOL"};
    if (GetParam().tells_head) methods.push_back("HEAD");
    for (const std::string& method : methods) {
        Http_Reply r = Act("unbind_activate_key", method);
        EXPECT_EQ(r.status, 405) << method << ": " << r.headers << r.body;
        EXPECT_EQ(r.body.find("\"success\""), std::string::npos) << method << ": " << r.body;
    }
    EXPECT_EQ(Ctl({"show"}).exit_status, 0) << "the client still runs";
    EXPECT_NE(Read_File(home_ + "/state").find("user=alice\n"), std::string::npos) << Read_File(home_ + "/state");
}

// A body longer than orvane reads is refused with 413 from its length
// alone, before the server takes any of it; one of 65536 bytes is orvane's.
// busybox httpd has no such bound.
class BodyBoundBy : public ServedBy {};
TEST_P(BodyBoundBy, BodiesOverTheBoundAreRefused) {
    std::string form = With_Session("executing_step") + "&pad=";
    form += std::string(65536 - form.size(), 'x');
    Http_Reply r = Request(port_, "POST", GetParam().orvane, form);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "{ \"success\": true, \"executing_step\": \"not running\", \"is_dhcp\": false }\n");
    auto start = std::chrono::steady_clock::now();
    r = Exchange(port_, "POST " + GetParam().orvane + " HTTP/1.0\r\nHost: 127.0.0.1\r\n"
                        "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 104857600\r\n\r\n" +
                            With_Session("executing_step"));
    EXPECT_EQ(r.status, 413) << r.headers << r.body;
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0)
        << "the server waited for the body";
}

// After uninstall, the package's snippet is still there: the server's own
// configuration test passes, the server starts again, and the app's
// address shows the page that says the app is not installed, while orvane
// is not found. --purge removes the snippet and names the line that
// includes it.
TEST_P(ServedBy, UninstallLeavesTheServerAbleToStart) {
    if (geteuid() != 0) GTEST_SKIP() << "uninstall of the test's package acts as root";
    const std::string& name = GetParam().name;
    Run_Result removed = Uninstall({});
    ASSERT_EQ(removed.exit_status, 0) << removed.out << removed.err;
    ASSERT_TRUE(Stop());
    ASSERT_NO_FATAL_FAILURE(Configure());
    if (name != "busybox") {
        Run_Result test = Run_Process(Config_Test(), {});
        EXPECT_EQ(test.exit_status, 0) << test.out << test.err;
    }
    ASSERT_NO_FATAL_FAILURE(Start());
    Http_Reply page = Request(port_, "GET", GetParam().page);
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<h1>Download client: not installed</h1>"), std::string::npos) << page.body;
    Http_Reply act = Act("get_information");
    EXPECT_GE(act.status, 400) << act.headers << act.body;
    EXPECT_EQ(act.body.find("\"success\""), std::string::npos) << act.body;

    // Installed again (uninstall took the init script too), then purged.
    std::string root = package_.prefix().substr(0, package_.prefix().size() - std::string(ORVANE_PREFIX).size());
    Run_Result installed = Run_Process({CMAKE_COMMAND, "--install", ORVANE_BUILD_DIR, "--component", "app"},
                                       {{"DESTDIR", root}});
    ASSERT_EQ(installed.exit_status, 0) << installed.out << installed.err;
    Run_Result purged = Uninstall({"--purge"});
    ASSERT_EQ(purged.exit_status, 0) << purged.out << purged.err;
    const std::string conf = package_.prefix() + "/conf/";
    const std::map<std::string, std::string> lines = {
        {"lighttpd", "include \"" + conf + "lighttpd-orvane.conf\""},
        {"apache2", "Include \"" + conf + "apache2-orvane.conf\""},
        {"nginx", "include \"" + conf + "nginx-orvane.conf\";"},
        {"busybox", "-c " + conf + "busybox-httpd.conf"}};
    EXPECT_NE(purged.out.find(lines.at(name)), std::string::npos) << purged.out;
    EXPECT_FALSE(File_Exists(package_.prefix())) << "--purge removes the package, snippets and all";
}

std::string Name_Of(const ::testing::TestParamInfo<Server_Kind>& kind) { return kind.param.name; }

std::vector<Server_Kind> Bounding_Bodies() {
    std::vector<Server_Kind> kinds;
    for (const Server_Kind& kind : kKinds)
        if (kind.bounds_body) kinds.push_back(kind);
    return kinds;
}

INSTANTIATE_TEST_SUITE_P(Each, ServedBy, ::testing::ValuesIn(kKinds), Name_Of);
INSTANTIATE_TEST_SUITE_P(Each, BodyBoundBy, ::testing::ValuesIn(Bounding_Bodies()), Name_Of);

}  // namespace
