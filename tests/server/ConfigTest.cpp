// Settings from the configuration file and the environment under the command line, and the
// access log's line format.
#include "ServerHarness.h"

#include "AccessLog.h"
#include "CallSamples.h"
#include "Config.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <vector>

namespace {

std::string WriteFile(const TempDir& dir, const std::string& name, const std::string& text) {
    const std::string path = dir.Path() + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// The server's date as GetParamForn answers it, for a serve started with these settings.
std::string ServedDate(const std::vector<std::string>& extra, const Environment& env) {
    ServerProcess server("", extra, "127.0.0.1:0", env);
    HttpClient client(server.Port());
    const json answer = client.Call("GetParamForn", {"000001"});
    EXPECT_EQ(server.Stop(), 0);
    return ResultOf(answer).size() == 3 ? ResultOf(answer)[2].get<std::string>() : answer.dump();
}

} // namespace

TEST(AppserverConfig, CommandLineOverEnvironmentOverFile) {
    TestDatabase db("sqlite");
    TempDir dir;
    // The database comes from the file in every case.
    const std::string conf = WriteFile(dir, "appserver.conf",
                                       "\xEF\xBB\xBF# comentário\n\n  db = \"" + db.Url() +
                                           "\"\ntoday=2026-01-01\r\nworkers = 2\n");
    EXPECT_EQ(ServedDate({"--config", conf}, {}), "01/01/2026");
    EXPECT_EQ(ServedDate({}, {"KX_APPSERVER_CONFIG=" + conf, "KX_APPSERVER_TODAY=2026-02-02"}),
              "02/02/2026");
    EXPECT_EQ(
        ServedDate({"--config", conf, "--today", "2026-03-03"}, {"KX_APPSERVER_TODAY=2026-02-02"}),
        "03/03/2026");
    // An empty variable counts as unset.
    EXPECT_EQ(ServedDate({"--config", conf}, {"KX_APPSERVER_TODAY="}), "01/01/2026");
}

TEST(AppserverConfig, BadSettingsNameTheirLineOrVariable) {
    TempDir dir;
    struct Case {
        std::string file; // empty: no --config
        Environment env;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"db = sqlite:a.db\nlisen = 1.2.3.4:5\n",
         {},
         "appserver.conf:2: chave desconhecida: lisen"},
        {"# ok\ndb sqlite:a.db\n", {}, "appserver.conf:2: linha sem \"=\""},
        {"workers = 2\nworkers = 3\n",
         {},
         "appserver.conf:2: a chave workers já foi definida na linha 1"},
        {"db =\n", {}, "appserver.conf:1: a chave db está sem valor"},
        {"= x\n", {}, "appserver.conf:1: linha sem a chave"},
        {"db = \"sqlite:a.db\n", {}, "appserver.conf:1: aspas sem par"},
        {"db = sqlite:a\xff.db\n", {}, "appserver.conf:1: o texto não é UTF-8 válido"},
        {"db = sqlite:a.db\nworkers = muitos\n", {}, "valor inválido em --workers ("},
        {"db = mysql://x/y\n", {}, "--db ("},
        {"db = sqlite:a.db\nlisten = 4711\n", {}, "endereço de escuta inválido em --listen ("},
        {"db = sqlite:a.db\n",
         {"KX_APPSERVER_WORKERS=0"},
         "valor inválido em --workers (KX_APPSERVER_WORKERS)"},
        {"",
         {"KX_APPSERVER_DB=sqlite:a.db", "KX_APPSERVER_LISTN=x"},
         "variável de ambiente desconhecida: KX_APPSERVER_LISTN"},
        {"",
         {"KX_APPSERVER_DB=sqlite:a.db", "KX_APPSERVER_TODAY=ontem"},
         "data inválida em --today (KX_APPSERVER_TODAY)"},
        {"",
         {"KX_APPSERVER_CONFIG=/nao/existe.conf"},
         "não foi possível ler o arquivo de configuração /nao/existe.conf"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"serve"};
        if (!c.file.empty()) {
            args.push_back("--config");
            args.push_back(WriteFile(dir, "appserver.conf", c.file));
        }
        const RunResult r = RunAppserver(args, c.env);
        EXPECT_EQ(r.exitCode, 2) << c.file << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.file << r.err;
    }
    // A note after a value is refused by every command that reads the file (init here, which
    // would otherwise create a database named after the note).
    for (const auto& [file, message] : std::vector<std::pair<std::string, std::string>>{
             {"db = sqlite:" + dir.Path() + "/a.db # nota\n", ":1: \"#\" no valor de db"},
             {"db = sqlite:" + dir.Path() + "/a.db\nworkers = 2#3\n",
              ":2: \"#\" no valor de workers"},
             {"db = \"sqlite:" + dir.Path() + "/a.db\" # nota\n",
              ":1: texto depois das aspas no valor de db"}}) {
        const RunResult r =
            RunAppserver({"init", "--config", WriteFile(dir, "appserver.conf", file)});
        EXPECT_EQ(r.exitCode, 2) << file << r.err;
        EXPECT_NE(r.err.find("appserver.conf" + message), std::string::npos) << file << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/a.db"));
    // A value from the file that points at its line.
    const std::string conf =
        WriteFile(dir, "linha.conf", "db = sqlite:" + dir.Path() + "/kx.db\n\nworkers = 99\n");
    EXPECT_NE(RunAppserver({"serve", "--config", conf}).err.find("--workers (" + conf + ":3)"),
              std::string::npos);
    // The other commands read the same file, for the keys they take; between quotes a "#" is
    // part of the value.
    const RunResult init =
        RunAppserver({"init", "--config",
                      WriteFile(dir, "init.conf",
                                "# comentário\ndb = \"sqlite:" + dir.Path() + "/kx#1.db\"\n")});
    EXPECT_TRUE(std::filesystem::exists(dir.Path() + "/kx#1.db"));
    EXPECT_EQ(init.exitCode, 0) << init.err;
}

TEST(AppserverConfig, DatabasePasswordsNeverShown) {
    const std::vector<std::pair<std::string, std::string>> urls = {
        {"postgresql://kx:s3gr3d0@db.local:5432/kx", "postgresql://kx:***@db.local:5432/kx"},
        {"postgres://kx@db/kx?sslmode=require&password=s3gr3d0",
         "postgres://kx@db/kx?sslmode=require&password=***"},
        {"postgresql://kx:s3gr3d0@[::1]:5432/kx?password=s3gr3d0&x=1",
         "postgresql://kx:***@[::1]:5432/kx?password=***&x=1"},
        {"postgresql://kx@db/kx", "postgresql://kx@db/kx"},
        {"sqlite:/var/lib/kx/kx.db", "sqlite:/var/lib/kx/kx.db"},
    };
    for (const auto& [url, shown] : urls)
        EXPECT_EQ(UrlForLog(url), shown);
    // Nothing listens on port 1: init fails and says so without the password.
    const RunResult r = RunAppserver({"init", "--db", "postgresql://kx:s3gr3d0@127.0.0.1:1/kx"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("postgresql://kx:***@127.0.0.1:1/kx"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("s3gr3d0"), std::string::npos) << r.err;
}

TEST(AccessLogFormat, ValuesAreBareOrQuotedAndNeverBreakTheLine) {
    const std::vector<std::pair<std::string, std::string>> values = {
        {"000001", "000001"},
        {"José", "José"},
        {"Ana Lúcia", "\"Ana Lúcia\""},
        {"", "\"\""},
        {"a=b", "\"a=b\""},
        {"diz \"oi\"", "\"diz \\\"oi\\\"\""},
        {"c:\\x", "\"c:\\\\x\""},
        {"linha\nnova", "\"linha\\nnova\""},
        {std::string("nul\0x", 5), "\"nul\\x00x\""},
        {"\x1b[31m", "\"\\x1b[31m\""},
        {"mal\xC3(", "\"mal\\xc3(\""},
        {"\xed\xa0\x80", "\"\\xed\\xa0\\x80\""}, // a surrogate is not UTF-8
    };
    for (const auto& [raw, logged] : values)
        EXPECT_EQ(AccessLog::Value(raw), logged) << raw;

    const CallRecord r = ConflictingSave("abc-1", 0.0123456, std::string(400, 'x') + "é");
    const std::string line = AccessLog::CallLine(r);
    EXPECT_EQ(line.rfind("ts=", 0), 0u);
    const auto rest = line.find(" event=");
    EXPECT_EQ(line.substr(rest),
              " event=call id=abc-1 module=Kxf27400.rdmParamForne method=SetParamForn "
              "operator=\"Ana Lúcia\" supplier=000001 duration_ms=12.346 outcome=conflict "
              "code=-32001 message=" +
                  std::string(300, 'x') + "...");
    EXPECT_EQ(line.find('\n'), std::string::npos);
    CallRecord bare;
    bare.requestId = "r";
    bare.module = "M";
    EXPECT_NE(AccessLog::CallLine(bare).find(" method=- operator=- supplier=- "),
              std::string::npos);
}

// The log lines the documents show have the keys of the server's lines, in the same order.
TEST(AccessLogFormat, DocumentedLinesHaveTheServersKeysInOrder) {
    CallRecord full = ConflictingSave("r", 0.001, "m");
    full.applied = true;
    full.address = "127.0.0.1";
    const auto keys = [](const std::string& line) {
        std::vector<std::string> out;
        const std::regex key(R"((?:^| )([a-z_]+)=(?:"(?:[^"\\]|\\.)*"|[^ ]*))");
        for (auto it = std::sregex_iterator(line.begin(), line.end(), key);
             it != std::sregex_iterator(); ++it)
            out.push_back((*it)[1]);
        return out;
    };
    const std::vector<std::string> order = keys(AccessLog::CallLine(full));
    int checked = 0;
    for (const char* doc : {"/docs/protocol.md", "/docs/operations.md"}) {
        std::ifstream in(std::string(KX_SOURCE_DIR) + doc);
        for (std::string line; std::getline(in, line);) {
            if (line.find("event=call") == std::string::npos) continue;
            ++checked;
            // Each key of the line in the server's order, the first eight and outcome always.
            const std::vector<std::string> got = keys(line);
            auto at = order.begin();
            for (const std::string& k : got)
                at = std::find(at, order.end(), k);
            EXPECT_NE(at, order.end()) << doc << ": " << line;
            EXPECT_TRUE(got.size() >= 9 &&
                        std::equal(order.begin(), order.begin() + 9, got.begin()))
                << doc << ": " << line;
        }
    }
    EXPECT_GE(checked, 4);
}
