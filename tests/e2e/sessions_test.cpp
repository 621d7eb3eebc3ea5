// Sessions through the built runner: which answers carry a fresh token, how a
// session starts, the token issued on the command line, brief error texts.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "support/loopback.h"
#include "support/reply_token_fields.h"
#include "support/request_records.h"
#include "support/runner_sandbox.h"
#include "support/web_server.h"

namespace tolv::tests {
namespace {

const std::string APP_DIR = std::string(TOLV_SOURCE_DIR) + "/tests/e2e/apps/session";
const std::string NG = "X12NG12NG";

std::string request(const std::string& top, const std::string& extra = "") {
    return extra + script_request(top, "session.js") +
           counted_record('S', 2, counted_text("name") + counted_text("ann") + counted_text("pw") +
                                      counted_text("open sesame"));
}

class Sessions : public ::testing::Test {
protected:
    void configure(const std::string& extra) const {
        box.write_config("MODULE_DIR=" + APP_DIR + "\nLOGFILE=" + box.path("journal.log") + "\n" + extra);
    }
    ProcessResult post(const std::string& body, std::vector<std::pair<std::string, std::string>> env = {}) const {
        env.push_back({"REMOTE_ADDR", "127.0.0.1"});
        env.push_back({"GATEWAY_INTERFACE", "CGI/1.1"});
        return box.cgi(body, env);
    }
    // The Q record of the fresh token an answer ends with, or "" when it has none.
    static std::string fresh_token(const std::string& answer) {
        std::string before, first, token;
        if (!split_reply_token(answer, before, first, token) || first == "NG") return "";
        return token_record(first, token);
    }
    // A session opened through login().
    std::string signed_in() const {
        ProcessResult result = post(request("login(name, pw)"));
        std::string q = fresh_token(result.out);
        EXPECT_NE(q, "") << result.out;
        return q;
    }
    RunnerSandbox box;
};

// Only a request that passed authentication (or signed in and completed) and
// carried its program and modules earns a token; every other path says NG.
TEST_F(Sessions, OnlyAnAuthenticatedRequestEarnsAToken) {
    for (const char* timing : {"TOKEN_KEY=k3y\nTIME_INTERVAL=600\n", "TOKEN_KEY=k3y\n"}) {
        SCOPED_TRACE(timing);
        configure(std::string(timing) + "TOKEN_OPEN=login\n");
        const std::string q = signed_in();
        struct Case {
            const char* what;
            std::string body;
            std::vector<std::pair<std::string, std::string>> env;
            bool earns;
            const char* answer_part;
        };
        const Case cases[] = {
            {"garbage", "garbage", {}, false, "S141750"},
            {"body cut short", request("whoami(name)", q), {{"CONTENT_LENGTH", "4000"}}, false, "S148555"},
            {"CONTENT_LENGTH not a number", request("whoami(name)", q), {{"CONTENT_LENGTH", "12x"}}, false,
             "S148555"},
            {"decoding fails after a valid token", request("whoami(name)", q) + "Z", {}, false, "S141750"},
            {"no token", request("whoami(name)"), {}, false, "S141775"},
            {"forged token", request("whoami(name)", token_record("AAAAAAAA69000000", "x00000")), {}, false,
             "S141775"},
            {"open function calling another", request("login(whoami(name), pw)"), {}, false, "S141775"},
            {"open function that refuses", request("login(name, name)"), {}, false, "S10"},
            {"valid token, no top program", q + counted_record('M', 1, counted_text("session.js")), {}, false,
             "S141800"},
            {"valid token, no module", q + top_program("whoami(name)"), {}, false, "S141805"},
            {"sign-in", request("login(name, pw)"), {}, true, "C10101110"},
            {"valid token", request("whoami(name)", q), {}, true, "C10101110"},
            // An error of the script itself keeps the session going.
            {"valid token, the script fails", request("broken()", q), {}, true, "S"},
        };
        for (const Case& c : cases) {
            ProcessResult result = post(c.body, c.env);
            EXPECT_NE(result.out.find(c.answer_part), std::string::npos) << c.what << ": " << result.out;
            if (c.earns) {
                EXPECT_NE(fresh_token(result.out), "") << c.what << ": " << result.out;
            } else {
                EXPECT_EQ(result.out.substr(result.out.size() - NG.size()), NG) << c.what << ": " << result.out;
            }
        }
    }
}

TEST_F(Sessions, TimedTokensWithoutAKey) {
    configure("TIME_INTERVAL=600\n");
    const std::pair<std::string, std::vector<std::pair<std::string, std::string>>> refused[] = {
        {"garbage", {}},
        {request("whoami(name)"), {{"CONTENT_LENGTH", "4000"}}},
        {counted_record('M', 1, counted_text("session.js")), {}},
        {top_program("whoami(name)"), {}},
    };
    for (const auto& [body, env] : refused) {
        ProcessResult result = post(body, env);
        EXPECT_EQ(result.out.substr(result.out.size() - NG.size()), NG) << body << ": " << result.out;
    }
    ProcessResult result = post(request("whoami(name)"));  // no token is needed without a key
    const std::string q = fresh_token(result.out);
    ASSERT_NE(q, "") << result.out;
    EXPECT_NE(fresh_token(post(request("whoami(name)", q)).out), "");
    // A first field without its issue time is refused.
    result = post(request("whoami(name)", token_record("AAAAAAAA", "x00000")));
    EXPECT_EQ(result.out.substr(result.out.size() - NG.size()), NG) << result.out;
}

// A chain of requests, each sending back the token of the answer before.
TEST_F(Sessions, SignInThenFollowTheChain) {
    configure("TOKEN_KEY=k3y\nTIME_INTERVAL=600\nTOKEN_OPEN = login, signup\n");
    std::string q = signed_in();
    for (int i = 0; i < 3; ++i) {
        ProcessResult result = post(request("whoami(name)", q));
        EXPECT_NE(result.out.find("s14user13ann"), std::string::npos) << result.out;
        q = fresh_token(result.out);
        ASSERT_NE(q, "") << result.out;
    }
    // The token belongs to the address it was issued to, which the client
    // cannot claim for itself with X-Forwarded-For.
    ProcessResult moved = box.cgi(request("whoami(name)", q), {{"REMOTE_ADDR", "127.0.0.2"}});
    EXPECT_NE(moved.out.find("S141775"), std::string::npos) << moved.out;
    ProcessResult claimed = box.cgi(request("whoami(name)", q), {{"REMOTE_ADDR", "127.0.0.2"},
                                                                 {"HTTP_X_FORWARDED_FOR", "127.0.0.1"}});
    EXPECT_NE(claimed.out.find("S141775"), std::string::npos) << claimed.out;
}

TEST_F(Sessions, IssueTokenOnTheCommandLine) {
    configure("TOKEN_KEY=k3y\nTIME_INTERVAL=600\n");
    ProcessResult issued = box.run({"--issue-token", "127.0.0.1"});
    ASSERT_EQ(issued.exit_code, 0) << issued.err;
    size_t newline = issued.out.find('\n');
    ASSERT_NE(newline, std::string::npos);
    ASSERT_EQ(issued.out.back(), '\n');
    const std::string q = token_record(issued.out.substr(0, newline),
                                       issued.out.substr(newline + 1, issued.out.size() - newline - 2));
    EXPECT_NE(fresh_token(post(request("whoami(name)", q)).out), "");
    // Bound to that address.
    ProcessResult other = box.cgi(request("whoami(name)", q), {{"REMOTE_ADDR", "127.0.0.9"}});
    EXPECT_NE(other.out.find("S141775"), std::string::npos) << other.out;

    for (const char* bad : {"localhost", "127.0.0.01", "1.2.3"}) {
        ProcessResult refused = box.run({"--issue-token", bad});
        EXPECT_EQ(refused.exit_code, 2) << bad;
        EXPECT_EQ(refused.out, "") << bad;
    }
    EXPECT_EQ(box.run({"--issue-token"}).exit_code, 2);
    configure("");
    ProcessResult unconfigured = box.run({"--issue-token", "127.0.0.1"});
    EXPECT_EQ(unconfigured.exit_code, 2);
    EXPECT_NE(unconfigured.err.find("TOKEN_KEY"), std::string::npos);
}

// A web server may pass a query's words as arguments ("runner?--issue-token+1.2.3.4"):
// run by a web server, the runner ignores them and answers the request.
TEST_F(Sessions, ArgumentsFromAWebServerAreIgnored) {
    configure("TOKEN_KEY=k3y\nTIME_INTERVAL=600\n");
    const std::vector<std::vector<std::string>> argument_lists = {
        {"--issue-token", "127.0.0.1"},
        {script_request("whoami(name)", "session.js"), "x=1"},
        {"-e", "whoami('x')", "session.js"},
    };
    for (const auto& args : argument_lists) {
        ProcessResult result = box.run(args, {{"GATEWAY_INTERFACE", "CGI/1.1"}, {"REMOTE_ADDR", "127.0.0.1"},
                                              {"CONTENT_LENGTH", "0"}});
        EXPECT_EQ(result.out, std::string(ANSWER_HEADER) + "S141775" +
                                  counted_text("EVAL ERROR 1775 (:0:0) : 認証エラー") + NG)
            << args[0];
    }
}

// CLIENT_ERRORS=brief: the client learns the code, the journal keeps the rest.
TEST_F(Sessions, BriefErrorTextsForProduction) {
    configure("CLIENT_ERRORS=brief\n");
    ProcessResult result = post(request("broken()"));
    EXPECT_EQ(result.out.find("session.js"), std::string::npos) << result.out;
    std::string code = result.out.substr(result.out.find('S') + 3, 4);
    EXPECT_EQ(result.out, std::string(ANSWER_HEADER) + "S14" + code + counted_text("EVAL ERROR " + code));
    EXPECT_NE(box.read_file("journal.log").find("EVAL ERROR " + code + " (session.js:"), std::string::npos);

    // A module that does not parse: no path and no source excerpt.
    box.write_file("bad/bad.js", "function f( {\n");
    box.write_config("MODULE_DIR=" + box.path("bad") + "\nCLIENT_ERRORS=brief\n");
    result = post(script_request("f()", "bad.js"));
    EXPECT_NE(result.out.find("PARSE%20ERROR%20"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("bad.js"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("%28"), std::string::npos) << result.out;

    // What the script throws is the application's own word to its client.
    configure("CLIENT_ERRORS=brief\n");
    result = post(request("login(name, name)"));
    EXPECT_EQ(result.out, std::string(ANSWER_HEADER) + "S10" + counted_text("wrong password"));
}

// A connection string's user and password appear in no message at all.
TEST_F(Sessions, ConnectionStringCredentialsStayOut) {
    configure("");
    for (const char* uri : {"mongodb://shopuser:Pa55w0rd-XYZ@[broken/shop", "mongodb://shopuser:Pa55w0rd-XYZ@/",
                            "mongodb://shopuser:Pa55w0rd-XYZ@127.0.0.1:1/shop?serverSelectionTimeoutMS=100"}) {
        box.write_file("journal.log", "");
        ProcessResult result = post(request(std::string("connect(uri)")) +
                                    counted_record('S', 1, counted_text("uri") + counted_text(uri)));
        EXPECT_NE(result.out.find("S14"), std::string::npos) << result.out;
        for (const std::string& text : {result.out, box.read_file("journal.log")}) {
            EXPECT_EQ(text.find("Pa55w0rd"), std::string::npos) << uri << ": " << text;
            EXPECT_EQ(text.find("shopuser"), std::string::npos) << uri << ": " << text;
        }
    }
}

// A browser's session through lighttpd: sign in without a token, then each
// request sends back the token of the answer before.
TEST(SessionsThroughWebServer, SignInAndChain) {
    RunnerSandbox box;
    box.write_config("MODULE_DIR=" + APP_DIR + "\nTOKEN_KEY=k3y\nTIME_INTERVAL=600\nTOKEN_OPEN=login\n");
    WebServer server(box);
    ASSERT_TRUE(server.running()) << server.startup_log();
    EXPECT_EQ(server.post(request("whoami(name)")).body,
              "S141775" + counted_text("EVAL ERROR 1775 (:0:0) : 認証エラー") + NG);
    EXPECT_EQ(server.post(request("login(name, name)")).body, "S10" + counted_text("wrong password") + NG);
    HttpAnswer answer = server.post(request("login(name, pw)"));
    std::string before, first, token;
    ASSERT_TRUE(split_reply_token(answer.body, before, first, token)) << answer.body;
    ASSERT_NE(first, "NG") << answer.body;
    EXPECT_EQ(before, "s14user13annC10101110");
    for (int i = 0; i < 3; ++i) {
        answer = server.post(request("whoami(name)", token_record(first, token)));
        ASSERT_TRUE(split_reply_token(answer.body, before, first, token)) << answer.body;
        ASSERT_NE(first, "NG") << answer.body;
        EXPECT_EQ(before, "s14user13annC10101110");
    }
}

// A socket listening on `address`:port, where a forged header points.
class Listener {
public:
    Listener(const char* address, int port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(uint16_t(port));
        inet_pton(AF_INET, address, &at.sin_addr);
        int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 && listen(fd_, 4) == 0;
    }
    ~Listener() { close(fd_); }
    bool bound() const { return bound_; }
    // True when a connection came in within `wait_ms` (it is closed at once).
    bool connected(int wait_ms = 0) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, wait_ms) != 1) return false;
        int c = accept(fd_, nullptr, nullptr);
        if (c >= 0) close(c);
        return c >= 0;
    }

private:
    int fd_ = -1;
    bool bound_ = false;
};

// runner-debug runs whatever code the debugger it reaches sends: behind a web
// server, a client that names a listed address in X-Forwarded-For must not
// make it connect there. Only a trusted proxy's word counts.
TEST(SessionsThroughWebServer, DebuggerConnectsOnlyWhereItIsTold) {
    RunnerSandbox box;
    // The web server serves the sandbox's "runner": make it runner-debug.
    std::filesystem::remove(box.runner());
    std::filesystem::copy_file(TOLV_RUNNER_DEBUG_PATH, box.runner());
    const int port = free_loopback_port();
    Listener listener("127.0.0.5", port);
    ASSERT_TRUE(listener.bound());
    const std::string config = "MODULE_DIR=" + APP_DIR + "\nLOGFILE=" + box.path("journal.log") +
                               "\nCLIENT=127.0.0.5\nDEBUG_PORT=" + std::to_string(port) + "\n";
    box.write_config(config);
    WebServer server(box);
    ASSERT_TRUE(server.running()) << server.startup_log();
    const std::string expected = "s14user13annC10101110";
    for (const char* header : {"X-Forwarded-For: 127.0.0.5", "X-Forwarded-For: 127.0.0.5, 127.0.0.1",
                               "X-Forwarded-For: x127.0.0.5"}) {
        EXPECT_EQ(server.post(request("whoami(name)"), {header}).body, expected) << header;
        EXPECT_FALSE(listener.connected()) << header;
    }
    EXPECT_NE(box.read_file("journal.log").find("127.0.0.1はCLIENTにありません"), std::string::npos);

    // The same listener is reached once the web server's side is a trusted proxy.
    box.write_config(config + "TRUSTED_PROXY=127.0.0.1\n");
    HttpAnswer answer;
    std::thread client([&] { answer = server.post(request("whoami(name)"), {"X-Forwarded-For: 127.0.0.5"}); });
    EXPECT_TRUE(listener.connected(10000));
    client.join();
    EXPECT_EQ(answer.body, expected);  // the debugger went away: the modules come from their files
}

}  // namespace
}  // namespace tolv::tests
