// The request entry of orvane, run as the web server runs it.
#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cgi_request.h"
#include "client_double.h"
#include "session_store.h"
#include "o_cgi_agent.h"
#include "sha256.h"

namespace {

// The session failure carries a code and no message, so it is written out whole; the other two
// lines also take a message text.
const std::string kSessionFailure = "{ \"success\": false, \"error_code\": 5000 }\n";
const std::string kNoAct = Error_Line(5301, "Success (0)");
const std::string kUnknownAct = Error_Line(3202, "Success (0)");

// Compares the whole of standard output, so a stray byte before or after the line fails too. Error
// replies are expected to leave with status 0 and an empty standard error, just as good ones do.
// The label names the table row, since EXPECT lets the loop go on after a failure.
void Expect_One_Line(const Run_Result& r, const std::string& line, const std::string& label) {
    EXPECT_EQ(r.out, line) << label;
    EXPECT_EQ(r.exit_status, 0) << label;
    EXPECT_EQ(r.err, "") << label;
}

// None of these reaches the client: the double records no call.
TEST(Entry, FailureLinesByteForByte) {
    // Requests from Get pass the session check, while Get_Raw sends the query just as given. The
    // first four rows therefore show that a missing session is reported before the act is looked
    // at, even when the act is unknown.
    Cgi_Session session;
    const struct {
        const char* label;
        Env env;
        std::string line;
    } cases[] = {
        {"no session, no act", session.Get_Raw(""), kSessionFailure},
        {"no session, known act", session.Get_Raw("act=get_information"), kSessionFailure},
        {"no session, executing_step", session.Get_Raw("act=executing_step"), kSessionFailure},
        {"no session, unknown act", session.Get_Raw("act=nothing"), kSessionFailure},
        {"no act", session.Get(""), kNoAct},
        {"another parameter only", session.Get("x=1"), kNoAct},
        {"act with a NUL byte is no act", session.Get("act=get_information%00x"), kNoAct},
        {"act with a malformed escape is no act", session.Get("act=get_information%zz"), kNoAct},
        {"unknown act", session.Get("act=nothing"), kUnknownAct},
        {"empty act", session.Get("act="), kUnknownAct},
        {"act without '='", session.Get("act"), kUnknownAct},
        {"letter case", session.Get("act=Get_Information"), kUnknownAct},
        {"capitals", session.Get("act=EXECUTING_STEP"), kUnknownAct},
        {"leading blank", session.Get("act=+get_information"), kUnknownAct},
        {"trailing blank", session.Get("act=unbind_activate_key%20"), kUnknownAct},
        {"prefix", session.Get("act=xreset_setting"), kUnknownAct},
        {"suffix", session.Get("act=reset_settings"), kUnknownAct},
        {"shorter", session.Get("act=executing_ste"), kUnknownAct},
    };
    for (const auto& c : cases) {
        // A new double for each row keeps the call log to that row alone. The script offers a
        // step, so a request that did get through to the client would show in Calls().
        Client_Double client("flow=ready\n");
        Expect_One_Line(Run_Orvane(client.Apply(c.env)), c.line, c.label);
        EXPECT_EQ(client.Calls(), "") << c.label;
    }
}

// With the shim preloaded, the reply can't be built from JSON objects. The expected lines are the
// same constants as in the table above, so the fallback has to match the normal output byte for
// byte.
TEST(Entry, ErrorFallbackLineWhenJsonObjectsCannotBeMade) {
    Cgi_Session session;
    for (const auto& [query, line] : {std::pair{std::string(""), kNoAct}, {std::string("act=zzz"), kUnknownAct}}) {
        Env env = session.Get(query);
        env["LD_PRELOAD"] = JSON_FAIL_SHIM;
        Expect_One_Line(Run_Orvane(env), line, query);
    }
}

// GATEWAY_INTERFACE is what brings out the header; the tests that leave it unset expect the bare
// line. The blank line that ends the header must come before the JSON, for a session failure as
// much as for a later error.
TEST(Entry, WebServerGetsHeaderThenTheLine) {
    Cgi_Session session;
    Env env = session.Get("act=nothing");
    env["GATEWAY_INTERFACE"] = "CGI/1.1";
    Expect_One_Line(Run_Orvane(env), "Content-Type: application/json\r\nCache-Control: no-store\r\n\r\n" + kUnknownAct,
                    "cgi");
    env = session.Get_Raw("");
    env["GATEWAY_INTERFACE"] = "CGI/1.1";
    Expect_One_Line(Run_Orvane(env), "Content-Type: application/json\r\nCache-Control: no-store\r\n\r\n" + kSessionFailure,
                    "cgi no session");
}

// The length is passed as text so that rows can announce a wrong, negative or empty one. The
// content type carries a charset parameter, so the form type has to be recognised with something
// after it.
Env Post(const Cgi_Session& session, const std::string& query, const std::string& length) {
    Env env = session.Get_Raw(query);
    env["REQUEST_METHOD"] = "POST";
    env["CONTENT_TYPE"] = "application/x-www-form-urlencoded; charset=UTF-8";
    env["CONTENT_LENGTH"] = length;
    return env;
}

TEST(Entry, FormBody) {
    Cgi_Session session;
    std::string body = "sid=" + session.token() + "&act=nothing";
    std::string size = std::to_string(body.size());
    // The announced length decides what counts as the body. "&act=nothing" has 12 characters, so a
    // length of size - 11 keeps only its "&": the sid is whole, no act is left, and the reply is
    // kNoAct. In the second row "act=nothin" is exactly the 10 bytes announced. The short body
    // holds a complete sid, yet it is refused because 5 announced bytes never come.
    const struct {
        const char* label;
        Env env;
        std::string input;
        bool keep_open;
        std::string line;
    } cases[] = {
        {"whole body", Post(session, "", size), body, false, kUnknownAct},
        {"sid in query, act in body", Post(session, "sid=" + session.token(), "10"), "act=nothin", false, kUnknownAct},
        {"short body", Post(session, "", std::to_string(body.size() + 5)), body, false, kSessionFailure},
        {"only CONTENT_LENGTH bytes are read", Post(session, "", std::to_string(body.size() - 11)), body, false,
         kNoAct},
        {"over the limit, never read", Post(session, "", std::to_string(NAS_CGI_MAX_BODY + 1)), body, true,
         kSessionFailure},
        {"length not a number", Post(session, "", "12x"), body, false, kSessionFailure},
        {"negative length", Post(session, "", "-1"), body, false, kSessionFailure},
        {"no length", Post(session, "", ""), body, false, kSessionFailure},
    };
    for (const auto& c : cases) {
        Run_Options options;
        options.input = c.input;
        // With input left open, a program that reads on gets no end of file and has to wait. That
        // is how the row over the limit shows that its body is not waited for.
        options.keep_stdin_open = c.keep_open;
        options.timeout_ms = 10000;
        Run_Result r = Run_Orvane(c.env, options);
        Expect_One_Line(r, c.line, c.label);
        // The time limit tells a refusal made at once from one that came only after waiting for
        // input.
        EXPECT_LT(r.seconds, 3.0) << c.label;
    }
    // The same bytes and length that pass as a form are refused as plain text: the sid in them is
    // not picked up.
    Env other_type = Post(session, "", size);
    other_type["CONTENT_TYPE"] = "text/plain";
    Run_Options options;
    options.input = body;
    Expect_One_Line(Run_Orvane(other_type, options), kSessionFailure, "not a form");
}

TEST(Entry, BodyThatStopsArrivingEndsWithinItsBound) {
    Cgi_Session session;
    Run_Options options;
    options.input = "sid=" + session.token();
    options.keep_stdin_open = true;
    // 200 bytes are announced, but only the sid pair arrives and the input stays open, so neither
    // the count nor an end of file can finish the read.
    Run_Result r = Run_Orvane(Post(session, "", "200"), options);
    Expect_One_Line(r, kSessionFailure, "stalled body");
    // For a body timeout of T seconds, a run between T - 0.5 and T + 3 passes. The lower bound
    // shows that the program did wait for the rest, the upper one that it gave up by itself.
    EXPECT_GE(r.seconds, NAS_CGI_BODY_TIMEOUT_MS / 1000.0 - 0.5);
    EXPECT_LT(r.seconds, NAS_CGI_BODY_TIMEOUT_MS / 1000.0 + 3);
}

// Writes a session file directly, for states the tool won't make.
void Plant_Session(const Cgi_Session& s, const std::string& token, const std::string& body) {
    // The file name must be the digest that the store looks up. Under any other name the record
    // would not be found, and the rows that expect a refusal would pass without their record being
    // read.
    Write_File(s.store() + "/" + Sha256_Hex(token), body);
}

TEST(Entry, SessionRules) {
    Cgi_Session session;
    const std::string good = session.token();
    // The planted tokens are 48 lower-case hex digits, the form of a real token, so it is the
    // record that decides these rows and not the shape of the token.
    std::string other_app, several, revoked, expired = std::string(48, 'e'), broken = std::string(48, 'b');
    // "orvanex" begins with "orvane": application names have to match whole, not by prefix.
    ASSERT_EQ(Session_Create("bob", {"photos", "orvanex"}, 3600, other_app), 0);
    ASSERT_EQ(Session_Create("carol", {"photos", "orvane", "music"}, 3600, several), 0);
    ASSERT_EQ(Session_Create("carol", {"photos", "orvane"}, 3600, revoked), 0);
    // This session did include orvane, so being revoked is the one reason left to refuse it.
    ASSERT_EQ(Session_Revoke(revoked), 0);
    // An expiry one second back is already past when orvane reads it. The record after it has no
    // expiry at all, which must count as invalid and not as unlimited.
    Plant_Session(session, expired, "user=dan\nexpires=" + std::to_string(time(nullptr) - 1) + "\napps=orvane\n");
    Plant_Session(session, broken, "user=eve\napps=orvane\n");
    // A comma may end the list of applications; an empty name inside it spoils the record.
    const std::string in_an_hour = std::to_string(time(nullptr) + 3600);
    std::string ended_by_comma = std::string(48, 'c'), empty_app = std::string(48, 'd');
    Plant_Session(session, ended_by_comma, "user=fay\nexpires=" + in_an_hour + "\napps=photos,orvane,\n");
    Plant_Session(session, empty_app, "user=gus\nexpires=" + in_an_hour + "\napps=photos,,orvane\n");
    std::string upper = good;
    for (char& c : upper) c = char(toupper(c));
    const struct {
        const char* label;
        std::string query;
        // True where the session is accepted. The query always ends in act=nothing, so an accepted
        // session shows as kUnknownAct and a refused one as kSessionFailure, and no client is
        // needed. Only the first sid counts: in "sid=%zz&sid=" plus a good token, the malformed
        // value still takes the first place and the good one is not tried.
        bool revived;
    } cases[] = {
        {"good token", "sid=" + good, true},
        {"good token in a multi-app session", "sid=" + several, true},
        {"revoked multi-app session", "sid=" + revoked, false},
        {"first sid wins (good first)", "sid=" + good + "&sid=" + std::string(48, '0'), true},
        {"first sid wins (bad first)", "sid=" + std::string(48, '0') + "&sid=" + good, false},
        {"invalid first sid shadows a good one", "sid=%zz&sid=" + good, false},
        {"unknown token", "sid=" + std::string(48, '0'), false},
        {"token of another application only", "sid=" + other_app, false},
        {"expired", "sid=" + expired, false},
        {"record without expiry", "sid=" + broken, false},
        {"applications ended by a comma", "sid=" + ended_by_comma, true},
        {"an empty application name", "sid=" + empty_app, false},
        {"capital hex", "sid=" + upper, false},
        {"one digit short", "sid=" + good.substr(1), false},
        {"one digit over", "sid=" + good + "0", false},
        {"very long", "sid=" + std::string(10000, 'a'), false},
        {"not hex", "sid=" + std::string(48, 'g'), false},
        {"empty", "sid=", false},
        {"trailing blank", "sid=" + good + "+", false},
        {"traversal", "sid=../../../../etc/passwd", false},
        {"encoded traversal", "sid=%2e%2e%2f%2e%2e%2fsessions%2f" + Sha256_Hex(good), false},
        {"the stored id is not a token", "sid=" + Sha256_Hex(good), false},
        {"NUL inside", "sid=" + good.substr(0, 20) + "%00" + good.substr(20), false},
    };
    for (const auto& c : cases) {
        Env env = session.Get_Raw(c.query + "&act=nothing");
        Expect_One_Line(Run_Orvane(env), c.revived ? kUnknownAct : kSessionFailure, c.label);
    }
    // A missing store revives nothing.
    Env env = session.Get("act=nothing");
    // The token is the one accepted in the first row; only the store path differs.
    env["NAS_SESSION_STORE"] = session.path("nowhere");
    Expect_One_Line(Run_Orvane(env), kSessionFailure, "missing store");
}

TEST(Entry, SessionToolListsWithoutTokensAndRevokes) {
    Cgi_Session session;
    Env env = {{"NAS_SESSION_STORE", session.store()}};
    Run_Result list = Run_Process({NAS_SESSION_BIN, "list"}, env);
    EXPECT_EQ(list.exit_status, 0);
    // The list shows the digest as the session's id, followed by the user. The token itself must
    // not appear, because whoever holds it can use the session.
    EXPECT_NE(list.out.find(Sha256_Hex(session.token()) + " admin "), std::string::npos) << list.out;
    EXPECT_EQ(list.out.find(session.token()), std::string::npos);

    Run_Result created = Run_Process({NAS_SESSION_BIN, "create", "--user", "zed", "--ttl", "60"}, env);
    ASSERT_EQ(created.exit_status, 0);
    // Drops the newline that ends the tool's output.
    std::string token = created.out.substr(0, created.out.size() - 1);
    EXPECT_TRUE(Session_Token_Is_Well_Formed(token)) << created.out;
    // No --apps was given, so this also shows that the tool's default covers orvane.
    Env request = session.Get_Raw("sid=" + token + "&act=nothing");
    Expect_One_Line(Run_Orvane(request), kUnknownAct, "created by the tool");
    // Revoking works with the id from the list, so the token need not be known.
    EXPECT_EQ(Run_Process({NAS_SESSION_BIN, "revoke", Sha256_Hex(token)}, env).exit_status, 0);
    Expect_One_Line(Run_Orvane(request), kSessionFailure, "revoked by id");
    // Each of these must fail with status 1: an id or a user that looks like a path, a lifetime
    // that would overflow once added to the present time, and an application list that ends in a
    // comma. The store accepts such a comma when it reads a record, but the tool doesn't create
    // one.
    EXPECT_EQ(Run_Process({NAS_SESSION_BIN, "revoke", "../x"}, env).exit_status, 1);
    EXPECT_EQ(Run_Process({NAS_SESSION_BIN, "create", "--user", "../x"}, env).exit_status, 1);
    EXPECT_EQ(Run_Process({NAS_SESSION_BIN, "create", "--user", "a", "--ttl", "9223372036854775807"}, env).exit_status, 1);
    EXPECT_EQ(Run_Process({NAS_SESSION_BIN, "create", "--user", "a", "--apps", "orvane,"}, env).exit_status, 1);
}

}  // namespace

namespace {

// The web server has stopped reading: the request still ends with status 0.
TEST(Entry, ClosedOutputStillExitsZero) {
    Cgi_Session session;
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    // Closed before the fork, so that neither process holds a read end and a write to the pipe
    // fails with EPIPE or raises SIGPIPE.
    close(out[0]);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        // An ignored signal stays ignored across exec. With the default restored, SIGPIPE would
        // kill the program unless it deals with the signal itself.
        signal(SIGPIPE, SIG_DFL);
        std::string sid = "QUERY_STRING=sid=" + session.token() + "&act=nothing";
        std::string store = "NAS_SESSION_STORE=" + session.store();
        char* env[] = {sid.data(), store.data(), nullptr};
        execle(ORVANE_BIN, ORVANE_BIN, static_cast<char*>(nullptr), env);
        // Reached only if the exec fails. _exit keeps the child from running the test program's
        // own exit handlers, and 127 fails the status check below.
        _exit(127);
    }
    close(out[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A death by SIGPIPE shows up here, as a signal and not as an exit status.
    EXPECT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
