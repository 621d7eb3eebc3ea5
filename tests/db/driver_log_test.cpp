// The driver's own log lines never reach the answer or the web server's
// error log: warnings and errors go to the request's journal, the rest is
// dropped. FerretDB announces logical sessions but has no endSessions
// command, so closing a client that used sessions makes the driver warn.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "db/db_fixture.h"
#include "support/request_records.h"
#include "support/web_server.h"

namespace tolv::tests {
namespace {

const char END_SESSIONS_WARNING[] = "MONGODB DRIVER WARNING (client) : Couldn't send \"endSessions\"";

class DriverLog : public DbTest {
protected:
    // A CGI request running main() of app.js, which works on `uri`.
    std::string request(const std::string& uri) const {
        box.write_config("MODULE_DIR=" + box.dir() + "\nLOGFILE=" + box.path("journal.log") + "\n");
        box.write_file("app.js", "function main() {\n"
                                 "  var c = openDb(0, \"" + std::string(DRIVER_LIBRARIES) + "\", \"" + uri + "\");\n"
                                 "  mongo_insert(c, 'items', {a: 1});\n"
                                 "  sendToFront('n', mongo_count(c, 'items', {}));\n"
                                 "}\n");
        return script_request("main()", "app.js");
    }
    static size_t count_of(const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }
    static bool has_driver_text(const std::string& text) {
        for (const char* mark : {"endSessions", "mongoc", "DEBUG", "WARNING", "cluster:", "client:"})
            if (text.find(mark) != std::string::npos) return true;
        return false;
    }
};

TEST_F(DriverLog, WarningsGoToTheJournalAndNothingToTheAnswerOrStandardError) {
    ProcessResult result = box.cgi(request(ferretdb().uri(database)));
    EXPECT_EQ(result.out, std::string(ANSWER_HEADER) + "s11nO1" + "C10101110");
    EXPECT_EQ(result.err, "");
    const std::string journal = box.read_file("journal.log");
    EXPECT_NE(journal.find(END_SESSIONS_WARNING), std::string::npos) << journal;
}

// An authentication the server refuses: the driver's debugging line about it
// went to standard output, ahead of the answer's header.
TEST_F(DriverLog, AFailedAuthenticationLeavesTheAnswerWhole) {
    const std::string uri = "mongodb://bob:secret@127.0.0.1:" + std::to_string(ferretdb().port()) + "/" + database +
                            "?serverSelectionTimeoutMS=2000&connectTimeoutMS=2000";
    ProcessResult result = box.cgi(request(uri));
    EXPECT_EQ(result.out.rfind(std::string(ANSWER_HEADER) + "S" + counted_text("6415"), 0), 0u) << result.out;
    EXPECT_FALSE(has_driver_text(result.out)) << result.out;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(box.read_file("journal.log").find("secret"), std::string::npos);
}

// Points this process's standard error at a file while a child is started,
// so that the child's (and its CGI programs') standard error lands there.
class StandardErrorToFile {
public:
    explicit StandardErrorToFile(const std::string& path) {
        std::fflush(stderr);
        saved_ = dup(2);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        close(fd);
    }
    ~StandardErrorToFile() {
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
    }
    StandardErrorToFile(const StandardErrorToFile&) = delete;
    StandardErrorToFile& operator=(const StandardErrorToFile&) = delete;

private:
    int saved_;
};

// Through lighttpd: the runner's standard error is the server's (run in the
// foreground, its standard error; else its error log).
TEST_F(DriverLog, TheWebServersErrorLogStaysFreeOfDriverLines) {
    const std::string body = request(ferretdb().uri(database));
    std::unique_ptr<WebServer> server;
    {
        StandardErrorToFile capture(box.path("server-stderr.log"));
        server = std::make_unique<WebServer>(box);
    }
    ASSERT_TRUE(server->running()) << server->startup_log();
    for (int i = 0; i < 3; ++i) {
        HttpAnswer answer = server->post(body);
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body.rfind("s11nO", 0), 0u) << answer.body;
        EXPECT_FALSE(has_driver_text(answer.body)) << answer.body;
    }
    // The journal is written after the answer is complete: the client can be ahead of it.
    size_t warnings = 0;
    for (int tries = 0; tries < 500 && warnings < 3; ++tries) {
        if (tries > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        warnings = count_of(box.read_file("journal.log"), END_SESSIONS_WARNING);
    }
    EXPECT_EQ(warnings, 3u);
    const std::string error_log = server->run_dir() + "/lighttpd-error.log";
    server.reset();
    ASSERT_TRUE(std::filesystem::exists(error_log)) << error_log;
    for (const std::string& log : {box.path("server-stderr.log"), error_log}) {
        std::ifstream file(log);
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_FALSE(has_driver_text(text)) << log << ":\n" << text;
    }
}

}  // namespace
}  // namespace tolv::tests
