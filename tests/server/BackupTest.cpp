// appserver backup: a consistent copy of a live SQLite database while saves go on, and a copy
// that restores to a database whose rows and audit agree.
#include "ServerHarness.h"

#include "Schema.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// VRMAXPERMFORN goes 1001, 1002, ... with one audit row per save, and IDUTPRIGXML flips with it.
double Value(int save) {
    return 1000 + save;
}

struct Saver {
    std::string code;
    std::atomic<int> applied{0};
    std::atomic<int> failed{0};
};

void SaveLoop(int port, Saver& saver, const std::atomic<bool>& stop) {
    HttpClient client(port);
    while (!stop) {
        const int next = saver.applied + 1;
        const json delta =
            UpdateDelta(LoadPacket(client, saver.code),
                        {{"VRMAXPERMFORN", Value(next)}, {"IDUTPRIGXML", next % 2 ? "S" : "N"}});
        if (client.Call("SetParamForn", {delta, false}, "backup")["result"] == json::array({"S"}))
            saver.applied = next;
        else
            ++saver.failed;
    }
}

// The saves a database holds for a supplier, checked against its audit: the row shows the value
// of the n-th save exactly when the audit holds n rows for that field, the last one that value.
int SavesIn(soci::session& sql, const std::string& code) {
    int logged = 0;
    sql << "SELECT COUNT(*) FROM PARAMFORNELOG WHERE CDFORNECED = :c AND NMCAMPO = 'VRMAXPERMFORN' "
           "AND CDOPERADOR = 'backup'",
        soci::use(code), soci::into(logged);
    double value = 0;
    std::string flag;
    sql << "SELECT VRMAXPERMFORN, IDUTPRIGXML FROM PARAMFORNE WHERE CDFORNECED = :c",
        soci::use(code), soci::into(value), soci::into(flag);
    int flags = 0;
    sql << "SELECT COUNT(*) FROM PARAMFORNELOG WHERE CDFORNECED = :c AND NMCAMPO = 'IDUTPRIGXML' "
           "AND CDOPERADOR = 'backup'",
        soci::use(code), soci::into(flags);
    EXPECT_EQ(value, Value(logged)) << code;
    EXPECT_EQ(flag, logged % 2 ? "S" : "N") << code;
    // Each save flips the flag, except the first when it was already "S".
    EXPECT_GE(flags, logged - 1) << code;
    EXPECT_LE(flags, logged) << code;
    if (logged > 0) {
        std::string last;
        sql << "SELECT DSVALORNOVO FROM PARAMFORNELOG WHERE CDFORNECED = :c AND NMCAMPO = "
               "'VRMAXPERMFORN' ORDER BY IDPARAMFORNELOG DESC LIMIT 1",
            soci::use(code), soci::into(last);
        EXPECT_EQ(last, std::to_string(static_cast<int>(Value(logged)))) << code;
    }
    return logged;
}

std::vector<std::string> Leftovers(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(".partial-") != std::string::npos)
            out.push_back(e.path().filename());
    return out;
}

} // namespace

TEST(Backup, CopiesDuringSavesAreConsistentAndRestore) {
    TestDatabase db("sqlite");
    ServerProcess server(db.Url());
    Saver savers[2];
    savers[0].code = "000001";
    savers[1].code = "000002";
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (Saver& s : savers)
        threads.emplace_back(SaveLoop, server.Port(), std::ref(s), std::cref(stop));

    // Three copies while both loops save; each starts after a few more saves.
    struct Copy {
        std::string path;
        int savedBefore[2];
        int savedAfter[2];
    };
    std::vector<Copy> copies;
    for (int k = 0; k < 3; ++k) {
        const int target = 5 * (k + 1);
        for (int i = 0; i < 2000 && (savers[0].applied < target || savers[1].applied < target); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Copy c{db.Dir() + "/copia-" + std::to_string(k) + ".db",
               {savers[0].applied, savers[1].applied},
               {}};
        const RunResult r = RunAppserver({"backup", "--db", db.Url(), "--to", c.path});
        c.savedAfter[0] = savers[0].applied;
        c.savedAfter[1] = savers[1].applied;
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find("integridade verificada"), std::string::npos) << r.out;
        copies.push_back(c);
    }
    stop = true;
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(savers[0].failed + savers[1].failed, 0);
    // The saves went on during the copies.
    EXPECT_GT(copies.back().savedAfter[0] + copies.back().savedAfter[1],
              copies.front().savedBefore[0] + copies.front().savedBefore[1]);

    int previous[2] = {0, 0};
    for (const Copy& c : copies) {
        SCOPED_TRACE(c.path);
        EXPECT_FALSE(fs::exists(c.path + "-wal"));
        soci::session sql;
        kxsql::OpenSession(sql, "sqlite:" + c.path, false);
        std::string check;
        sql << "PRAGMA integrity_check", soci::into(check);
        EXPECT_EQ(check, "ok");
        for (int s = 0; s < 2; ++s) {
            const int held = SavesIn(sql, savers[s].code);
            // A snapshot taken between the saves seen before and after the copy.
            EXPECT_GE(held, c.savedBefore[s]);
            EXPECT_LE(held, c.savedAfter[s]);
            EXPECT_GE(held, previous[s]);
            previous[s] = held;
        }
    }
    EXPECT_TRUE(Leftovers(db.Dir()).empty());
    // The live database agrees too, with every save.
    for (const Saver& s : savers)
        EXPECT_EQ(SavesIn(db.Sql(), s.code), s.applied.load());
    EXPECT_EQ(server.Stop(), 0);

    // Restore drill: the copy is put in place of a database and served.
    const std::string restored = db.Dir() + "/restaurado.db";
    fs::copy_file(copies.back().path, restored);
    ServerProcess again("sqlite:" + restored);
    HttpClient client(again.Port());
    EXPECT_EQ(client.Send("GET", "/readyz", "").status, 200);
    const json packet = LoadPacket(client, "000001");
    const int held = previous[0];
    EXPECT_EQ(packet["rows"][0][0], "000001");
    EXPECT_EQ(client.Call("SetParamForn",
                          {UpdateDelta(packet, {{"VRMAXPERMFORN", Value(held + 1)},
                                                {"IDUTPRIGXML", (held + 1) % 2 ? "S" : "N"}}),
                           false},
                          "backup")["result"],
              json::array({"S"}));
    EXPECT_EQ(again.Stop(), 0);
    soci::session sql;
    kxsql::OpenSession(sql, "sqlite:" + restored, false);
    EXPECT_EQ(SavesIn(sql, "000001"), held + 1);
}

TEST(Backup, RefusalsLeaveNothingBehind) {
    TestDatabase db("sqlite");
    const std::string dir = db.Dir();
    const std::string notDb = dir + "/texto.db";
    std::ofstream(notDb) << "isto não é um banco de dados\n";
    fs::create_directory(dir + "/pasta");
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"--db", "sqlite:" + dir + "/falta.db", "--to", dir + "/c.db"}, 1, "não existe"},
        {{"--db", db.Url(), "--to", db.SqlitePath()}, 1, "sobre o próprio banco"},
        {{"--db", db.Url(), "--to", db.SqlitePath() + "-wal"}, 1, "arquivo do banco de dados"},
        {{"--db", db.Url(), "--to", dir + "/pasta"}, 1, "é uma pasta"},
        {{"--db", db.Url(), "--to", dir + "/nao/existe.db"}, 1, "a pasta de"},
        {{"--db", "sqlite:" + notDb, "--to", dir + "/c.db"}, 1, "não é um banco de dados SQLite"},
        {{"--db", "postgresql://kx:segredo@127.0.0.1:5432/kx", "--to", dir + "/c.dump"},
         2,
         "pg_dump --format=custom"},
        {{"--db", db.Url()}, 2, "a opção --to é obrigatória"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"backup"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = RunAppserver(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args[1] << " " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("segredo"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(dir + "/falta.db"));
    EXPECT_FALSE(fs::exists(dir + "/c.db"));
    EXPECT_TRUE(Leftovers(dir).empty());
    // The database the refused copies named is untouched and still works.
    std::string check;
    db.Sql() << "PRAGMA integrity_check", soci::into(check);
    EXPECT_EQ(check, "ok");
    // An existing copy is replaced by a complete one.
    const std::string copy = dir + "/copia.db";
    std::ofstream(copy) << "cópia antiga";
    ASSERT_EQ(RunAppserver({"backup", "--db", db.Url(), "--to", copy}).exitCode, 0);
    soci::session sql;
    kxsql::OpenSession(sql, "sqlite:" + copy, false);
    int suppliers = 0;
    sql << "SELECT COUNT(*) FROM FORNECEDOR", soci::into(suppliers);
    EXPECT_GE(suppliers, 8);
}

// The database and its copies hold password and session hashes: a new database and a backup are
// readable by their owner only, whatever umask the shell or the cron job gave.
TEST(Backup, NewDatabasesAndCopiesArePrivateWhateverTheUmask) {
    for (const mode_t umask : {mode_t(0000), mode_t(0022), mode_t(0077)}) {
        SCOPED_TRACE(umask);
        TempDir dir;
        const std::string db = dir.Path() + "/kx.db", copy = dir.Path() + "/copia.db";
        const mode_t previous = ::umask(umask);
        const RunResult init = RunAppserver({"init", "--db", "sqlite:" + db, "--demo"});
        const RunResult backup = RunAppserver({"backup", "--db", "sqlite:" + db, "--to", copy});
        ::umask(previous);
        ASSERT_EQ(init.exitCode, 0) << init.err;
        ASSERT_EQ(backup.exitCode, 0) << backup.err;
        for (const std::string& file : {db, copy}) {
            struct stat st {};
            ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
            EXPECT_EQ(st.st_mode & 07777, 0600u) << file;
        }
    }
}

// A copy ended by a signal leaves neither a partial file nor a copy under the name asked for.
TEST(Backup, ACopyEndedBySignalLeavesNothingBehind) {
#ifdef __SANITIZE_THREAD__
    // ThreadSanitizer holds a signal back until the blocked write returns, which here is never.
    GTEST_SKIP() << "sinais adiados pelo ThreadSanitizer";
#endif
#ifdef __SANITIZE_THREAD__
    // ThreadSanitizer holds a signal back until the blocked write returns, which here is never.
    GTEST_SKIP() << "sinais adiados pelo ThreadSanitizer";
#endif
    TempDir dir;
    // Small pages, so the copy of a few MiB has the many pages that make it report its progress.
    const std::string db = dir.Path() + "/grande.db";
    {
        soci::session sql;
        kxsql::OpenSession(sql, "sqlite:" + db);
        sql << "PRAGMA journal_mode = DELETE";
        sql << "PRAGMA page_size = 512";
        sql << "VACUUM";
        sql << "CREATE TABLE T (B BLOB)";
        sql << "WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < 6000) "
               "INSERT INTO T SELECT randomblob(1000) FROM N";
    }
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        const std::string copy = dir.Path() + "/copia.db";
        // Standard error is a full pipe: the copy stops at its first progress line, partway.
        int err[2];
        ASSERT_EQ(pipe2(err, O_CLOEXEC | O_NONBLOCK), 0);
        const std::string filler(4096, 'x');
        while (write(err[1], filler.data(), filler.size()) > 0) {
        }
        while (write(err[1], "x", 1) > 0) {
        }
        fcntl(err[1], F_SETFL, 0);
        const int pid = StartAppserver({"backup", "--db", "sqlite:" + db, "--to", copy}, 1, err[1]);
        close(err[1]);
        const std::string partial = copy + ".partial-" + std::to_string(pid);
        for (int i = 0; i < 1000 && !fs::exists(partial); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(fs::exists(partial));
        kill(pid, sig);
        int status = 0;
        for (int i = 0; i < 1000 && waitpid(pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (kill(pid, 0) == 0) {
            ADD_FAILURE() << "a cópia não terminou com o sinal";
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        close(err[0]);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_TRUE(Leftovers(dir.Path()).empty());
        EXPECT_FALSE(fs::exists(copy));
    }
}
