#include "fleet/ledger.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <set>
#include <thread>

#include "files/temp_dir.h"
#include "fleet/unit_plan.h"
#include "support/postgres_server.h"

namespace {

// Modules 00:00:BC:1A:2B:0n.
std::string Hw(int n) {
    char text[16];
    std::snprintf(text, sizeof text, "0000BC1A2B%02X", n);
    return text;
}

// A plan from "ip[,tied module]" rows: each row's values are its IP address and a name, and its
// configuration is told apart by both.
UnitPlan PlanOf(const std::vector<std::string>& rows) {
    UnitPlan plan;
    for (const std::string& r : rows) {
        UnitConfig u;
        u.row = static_cast<int>(plan.units.size() + 1);
        size_t comma = r.find(',');
        u.ip = r.substr(0, comma);
        if (comma != std::string::npos) u.tiedHw = Hw(std::stoi(r.substr(comma + 1)));
        u.values = {{"IPAddress", u.ip}, {"WebConfig01", "unit " + u.ip}};
        u.fingerprint = "template+" + u.ip;
        plan.units.push_back(u);
    }
    return plan;
}

// Statements run on the file as another program would.
std::string Sql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    std::string out;
    char* error = nullptr;
    sqlite3_exec(
        db, sql.c_str(),
        [](void* o, int n, char** v, char**) {
            auto& text = *static_cast<std::string*>(o);
            for (int i = 0; i < n; ++i)
                text += (i ? "|" : "") + std::string(v[i] ? v[i] : "");
            text += "\n";
            return 0;
        },
        &out, &error);
    if (error) out += std::string("error: ") + error;
    sqlite3_free(error);
    sqlite3_close(db);
    return out;
}

// Claims a row for module n and records the outcome: the claim.
Ledger::Claim Provision(Ledger& ledger, const UnitPlan& plan, int n,
                        const Ledger::ClaimOptions& how = {}, const char* state = Ledger::kDone) {
    Ledger::Claim c = ledger.ClaimRow(plan, {Hw(n), "/dev/ttyUSB0", "03.12", "B/C"}, how);
    if (c.kind == Ledger::Claim::Assigned && !how.preview) {
        EXPECT_TRUE(ledger.Finish(c, state, state)) << ledger.LastError();
    }
    return c;
}

// Modules 1 to n claimed and finished by one ledger each, all at once: the rows they got.
template <typename OpenFn>
std::vector<Ledger::Claim> ClaimAtOnce(OpenFn open, const UnitPlan& plan, int stations,
                                       int perStation) {
    std::vector<Ledger::Claim> claims(static_cast<size_t>(stations * perStation));
    std::vector<std::thread> threads;
    for (int s = 0; s < stations; ++s) {
        threads.emplace_back([&, s] {
            auto ledger = open();
            if (!ledger) return;
            for (int i = 0; i < perStation; ++i) {
                int n = s * perStation + i;
                Ledger::Claim c = ledger->ClaimRow(plan, {Hw(n + 1), "p", "03.12", "B/C"}, {});
                if (c.kind == Ledger::Claim::Assigned) ledger->Finish(c, Ledger::kDone, "done");
                claims[static_cast<size_t>(n)] = c;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    return claims;
}

enum class Kind { File, Server };

// What every ledger does alike, on a file and on a server: one test body, two ledgers.
class LedgerBehaviour : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        if (GetParam() == Kind::File) return;
        QOR_NEED_SERVER();
        where = TestServerUri();
        batch = UniqueBatch("behaviour");
    }
    std::unique_ptr<Ledger> Open(bool readOnly = false, const std::string& station = "bench-1") {
        std::string error;
        Ledger::OpenOptions o;
        o.readOnly = readOnly;
        o.batch = batch;
        o.station = station;
        auto ledger = Ledger::Open(where, o, error);
        EXPECT_TRUE(ledger) << error;
        return ledger;
    }
    // Columns of the attempts matching a condition, oldest first, as Sql prints them.
    std::string Attempts(const std::string& columns, const std::string& condition = "true") {
        if (GetParam() == Kind::File)
            return Sql(where,
                       "SELECT " + columns + " FROM attempts WHERE " + condition + " ORDER BY id");
        return ServerSql("SELECT " + columns + " FROM qor_attempts WHERE batch = '" + batch +
                         "' AND (" + condition + ") ORDER BY id");
    }

    TempDir dir;
    std::string where = dir.File("e.db");
    std::string batch;
};

INSTANTIATE_TEST_SUITE_P(File, LedgerBehaviour, ::testing::Values(Kind::File));
INSTANTIATE_TEST_SUITE_P(Postgres, LedgerBehaviour, ::testing::Values(Kind::Server));

class LedgerTest : public ::testing::Test {
protected:
    std::unique_ptr<Ledger> Open(bool readOnly = false) {
        std::string error;
        auto ledger = Ledger::Open(path, readOnly, error);
        EXPECT_TRUE(ledger) << error;
        return ledger;
    }

    TempDir dir;
    std::string path = dir.File("e.db");
};

TEST_P(LedgerBehaviour, ClaimsFinishesAndReports) {
    UnitPlan plan = PlanOf({"010.001.002.011", "010.001.002.012,3"});
    auto ledger = Open();
    // The row tied to module 3 is its own; module 1 takes the free one; module 2 finds none.
    Ledger::Claim tied = ledger->ClaimRow(plan, {Hw(3), "p3", "03.12", "B/C"}, {});
    EXPECT_EQ(tied.kind, Ledger::Claim::Assigned);
    EXPECT_EQ(tied.row, 2);
    std::string error;
    // In progress already shows what the probe found.
    std::vector<Ledger::Entry> report = ledger->Report(error);
    ASSERT_EQ(report.size(), 1u) << error;
    EXPECT_EQ(report[0].state, "in progress");
    EXPECT_EQ(report[0].series, "B/C");
    EXPECT_EQ(report[0].station, "bench-1");
    // The core's text is Latin-1, on a server too.
    const std::string outcome = "no \"answer\" from Caf\xe9";
    ASSERT_TRUE(ledger->Finish(tied, Ledger::kFailed, outcome));
    EXPECT_EQ(ledger->Report(error).at(0).outcome, outcome);

    EXPECT_EQ(Provision(*ledger, plan, 1).row, 1);
    EXPECT_EQ(Provision(*ledger, plan, 2).kind, Ledger::Claim::NoRowLeft);
    EXPECT_EQ(Provision(*ledger, plan, 1).kind, Ledger::Claim::AlreadyDone);
    Ledger::ClaimOptions force;
    force.force = true;
    EXPECT_EQ(Provision(*ledger, plan, 1, force).kind, Ledger::Claim::Assigned);
    // A failed module gets its row again.
    EXPECT_EQ(Provision(*ledger, plan, 3).row, 2);
    EXPECT_EQ(ledger->DoneRows(plan), 2);

    report = ledger->Report(error);
    ASSERT_EQ(report.size(), 2u) << error;
    EXPECT_EQ(report[0].hw, "00:00:BC:1A:2B:01");
    EXPECT_EQ(report[0].ip, "010.001.002.011");
    EXPECT_EQ(report[1].state, "done");
    // Every attempt keeps what it wrote.
    EXPECT_EQ(Attempts("row, ip, state, row_values", "row = 2"),
              "2|010.001.002.012|failed|IPAddress: 010.001.002.012\n"
              "WebConfig01: unit 010.001.002.012\n\n"
              "2|010.001.002.012|done|IPAddress: 010.001.002.012\n"
              "WebConfig01: unit 010.001.002.012\n\n");
}

TEST_P(LedgerBehaviour, EachUnitKeepsItsTemplateAndTheTraceOfItsLastAttempt) {
    UnitPlan plan = PlanOf({"010.001.002.011", "010.001.002.012"});
    plan.fingerprint = "0123456789ab";
    auto ledger = Open();
    Ledger::ClaimOptions force;
    force.force = true;
    for (const char* trace : {"first\n", "second\n"}) {
        Ledger::Claim c = ledger->ClaimRow(plan, {Hw(1), "p", "03.12", "B/C"}, force);
        ASSERT_TRUE(ledger->Finish(c, Ledger::kFailed, "f", trace)) << ledger->LastError();
    }
    // Row 2's attempt is under way.
    ASSERT_EQ(ledger->ClaimRow(plan, {Hw(2), "p", "03.12", "B/C"}, {}).row, 2);
    EXPECT_EQ(ledger->Trace(1), "second\n");
    EXPECT_EQ(ledger->Trace(2), std::nullopt);
    EXPECT_EQ(ledger->Trace(3), std::nullopt);
    EXPECT_EQ(ledger->LastError(), "");
    // Every attempt names the template and its station; on a file the earlier attempt gave its
    // trace up, a server keeps every one.
    EXPECT_EQ(Attempts("row, trace, template_fingerprint, station"),
              std::string(GetParam() == Kind::File ? "1|" : "1|first\n") +
                  "|0123456789ab|bench-1\n1|second\n|0123456789ab|bench-1\n"
                  "2||0123456789ab|bench-1\n");
    std::string error;
    for (const Ledger::Entry& e : ledger->Report(error))
        EXPECT_EQ(e.templateFingerprint, "0123456789ab") << e.row;
}

TEST_F(LedgerTest, ATableThatDisagreesAboutBoundRowsIsRefused) {
    const std::string bound1 = "row 1 (bound to 00:00:BC:1A:2B:01)";
    const std::string bound2 = "row 2 (bound to 00:00:BC:1A:2B:02)";
    struct Case {
        std::vector<std::string> rows;
        std::string plain, corrected;  // the first disagreement; empty: accepted
    } cases[] = {
        {{"010.001.002.011", "010.001.002.012", "010.001.002.013"}, "", ""},
        {{"010.001.002.010", "010.001.002.011", "010.001.002.012"},
         bound1 + " holds other values now; what it held is row 2",
         "row 2 gives 010.001.002.011, the IP address of " + bound1},
        {{"010.001.002.021", "010.001.002.012"}, bound1 + " holds other values now", ""},
        {{"010.001.002.012", "010.001.002.011"},
         bound1 + " holds other values now; what it held is row 2",
         "row 1 gives 010.001.002.012, the IP address of " + bound2},
        {{"010.001.002.011"},
         bound2 + " is no longer in the table",
         bound2 + " is no longer in the table"},
        {{"010.001.002.011", "010.001.002.012,7"},
         bound2 + " is tied to 00:00:BC:1A:2B:07 in the table",
         bound2 + " is tied to 00:00:BC:1A:2B:07 in the table"},
        {{"010.001.002.011", "010.001.002.012", "010.001.002.013,1"},
         "row 3 is tied to 00:00:BC:1A:2B:01, which is bound to row 1",
         "row 3 is tied to 00:00:BC:1A:2B:01, which is bound to row 1"},
        // No address (BOOTP/DHCP) clashes with nothing.
        {{"010.001.002.011", "000.000.000.000"}, bound2 + " holds other values now", ""},
    };
    {
        auto ledger = Open();
        UnitPlan first = PlanOf({"010.001.002.011", "010.001.002.012"});
        Provision(*ledger, first, 1);
        Provision(*ledger, first, 2);
    }
    for (const Case& c : cases) {
        UnitPlan plan = PlanOf(c.rows);
        for (bool correct : {false, true}) {
            const std::string& want = correct ? c.corrected : c.plain;
            std::string error;
            bool agreed = Open(true)->CheckPlan(plan, correct, error);
            EXPECT_EQ(agreed, want.empty()) << c.rows[0] << " " << correct;
            if (!want.empty()) {
                EXPECT_EQ(error.substr(0, error.find('\n', error.find('\n') + 1)),
                          "the table disagrees with the ledger about rows already bound to "
                          "modules:\n  " +
                              want)
                    << correct;
            }
            // The claim sees the same as the check.
            for (int n : {1, 2, 3}) {
                Ledger::ClaimOptions how;
                how.preview = true;
                how.correct = correct;
                Ledger::Claim claim = Provision(*Open(true), plan, n, how);
                if (agreed) {
                    EXPECT_NE(claim.kind, Ledger::Claim::Conflict) << claim.text;
                }
            }
        }
    }
    // The changed first row: its module is provisioned again with it when it comes back.
    UnitPlan corrected = PlanOf({"010.001.002.021", "010.001.002.012"});
    Ledger::ClaimOptions how;
    how.correct = true;
    auto ledger = Open();
    EXPECT_EQ(Provision(*ledger, corrected, 1).kind, Ledger::Claim::Conflict);
    EXPECT_EQ(Provision(*ledger, corrected, 1, how).kind, Ledger::Claim::Assigned);
    EXPECT_EQ(Provision(*ledger, corrected, 2, how).kind, Ledger::Claim::AlreadyDone);
    std::string error;
    EXPECT_TRUE(ledger->CheckPlan(corrected, false, error)) << error;
    EXPECT_EQ(Sql(path, "SELECT ip FROM attempts WHERE row = 1"),
              "010.001.002.011\n010.001.002.021\n");
}

TEST_F(LedgerTest, APreviousVersionsLedgerOpensAndIsBroughtUpToDate) {
    Sql(path, R"(
CREATE TABLE units (row INTEGER PRIMARY KEY, hw TEXT NOT NULL UNIQUE, ip TEXT NOT NULL,
    fingerprint TEXT NOT NULL, port TEXT NOT NULL, firmware TEXT NOT NULL DEFAULT '',
    series TEXT NOT NULL DEFAULT '', state TEXT NOT NULL, outcome TEXT NOT NULL DEFAULT '',
    assigned_at TEXT NOT NULL, finished_at TEXT NOT NULL DEFAULT '');
CREATE TABLE attempts (id INTEGER PRIMARY KEY AUTOINCREMENT, row INTEGER NOT NULL,
    hw TEXT NOT NULL, port TEXT NOT NULL, firmware TEXT NOT NULL DEFAULT '',
    series TEXT NOT NULL DEFAULT '', started_at TEXT NOT NULL,
    finished_at TEXT NOT NULL DEFAULT '', state TEXT NOT NULL, outcome TEXT NOT NULL DEFAULT '');
INSERT INTO units VALUES (1, '0000BC1A2B01', '010.001.002.011', 'template+010.001.002.011',
    'p', '03.12', 'B/C', 'done', 'done', 't', 't');
INSERT INTO units VALUES (2, '0000BC1A2B02', '010.001.002.012', 'template+010.001.002.012',
    'p', '03.12', '', 'in progress', '', 't', '');
INSERT INTO attempts (row, hw, port, started_at, state) VALUES (2, '0000BC1A2B02', 'p', 't',
    'in progress');
)");
    const std::string before = ReadFileBytes(path);
    UnitPlan same = PlanOf({"010.001.002.011", "010.001.002.012"});
    UnitPlan changed = PlanOf({"010.001.002.031", "010.001.002.012"});
    std::string error;
    {
        // Read as it is: compared by fingerprint, nothing written.
        auto ledger = Open(true);
        EXPECT_TRUE(ledger->CheckPlan(same, false, error)) << error;
        EXPECT_FALSE(ledger->CheckPlan(changed, false, error));
        EXPECT_EQ(ledger->Report(error).size(), 2u);
    }
    EXPECT_EQ(ReadFileBytes(path), before);

    auto ledger = Open();
    EXPECT_EQ(Sql(path, "PRAGMA user_version"), "4\n");
    // The previous version's run is over: its unit in progress was interrupted.
    EXPECT_EQ(Sql(path, "SELECT state, outcome FROM attempts"),
              "interrupted|the run ended without recording an outcome\n");
    EXPECT_TRUE(ledger->CheckPlan(same, false, error)) << error;
    EXPECT_EQ(Provision(*ledger, same, 1).kind, Ledger::Claim::AlreadyDone);
    EXPECT_EQ(Provision(*ledger, same, 2).row, 2);
    // Bound again, the row holds its values.
    EXPECT_EQ(Sql(path, "SELECT row_values FROM units WHERE row = 2"),
              "IPAddress: 010.001.002.012\nWebConfig01: unit 010.001.002.012\n\n");
}

TEST_F(LedgerTest, ALedgerOfThePreviousLayoutOpensAndIsBroughtUpToDate) {
    UnitPlan plan = PlanOf({"010.001.002.011", "010.001.002.012"});
    plan.fingerprint = "0123456789ab";
    Provision(*Open(), plan, 1);
    // The same file as the previous version left it.
    Sql(path, R"(DROP INDEX attempts_by_row;
ALTER TABLE units DROP COLUMN station;
ALTER TABLE attempts DROP COLUMN station;
ALTER TABLE units DROP COLUMN template_fingerprint;
ALTER TABLE attempts DROP COLUMN template_fingerprint;
ALTER TABLE attempts DROP COLUMN trace;
PRAGMA user_version = 2;)");
    ASSERT_EQ(Sql(path, "PRAGMA user_version"), "2\n");
    const std::string before = ReadFileBytes(path);
    std::string error;
    {
        auto ledger = Open(true);
        std::vector<Ledger::Entry> report = ledger->Report(error);
        ASSERT_EQ(report.size(), 1u) << error;
        EXPECT_EQ(report[0].state, "done");
        EXPECT_EQ(report[0].templateFingerprint, "");
        EXPECT_EQ(ledger->Trace(1), "");
    }
    EXPECT_EQ(ReadFileBytes(path), before);

    auto ledger = Open();
    EXPECT_EQ(Sql(path, "PRAGMA user_version"), "4\n");
    EXPECT_EQ(Provision(*ledger, plan, 1).kind, Ledger::Claim::AlreadyDone);
    Ledger::Claim c = ledger->ClaimRow(plan, {Hw(2), "p", "03.12", "B/C"}, {});
    ASSERT_TRUE(ledger->Finish(c, Ledger::kDone, Ledger::kDone, "trace\n"));
    EXPECT_EQ(ledger->Trace(2), "trace\n");
    EXPECT_EQ(ledger->Report(error).at(1).templateFingerprint, "0123456789ab");
}

TEST_F(LedgerTest, WhatIsNotAWritableLedgerIsRefusedAndLeftAsItWas) {
    struct Case {
        const char* name;
        std::function<void()> make;
        bool readOnlyToo;  // a report refuses it as well
        std::string message;
    } cases[] = {
        {"text", [&] { dir.Write("e.db", "IPAddress\n10.1.2.3\n"); }, true,
         ": not an SQLite database, so not a provisioning ledger (left as it was)"},
        {"foreign", [&] { Sql(path, "CREATE TABLE units (name TEXT); CREATE TABLE stock (n);"); },
         true,
         ": an SQLite database that is not a provisioning ledger (left as it was; its tables: "
         "stock, units)"},
        {"other application",
         [&] { Sql(path, "PRAGMA application_id = 7; CREATE TABLE units (row);"); }, true,
         ": an SQLite database that is not a provisioning ledger (left as it was; its tables: "
         "units)"},
        {"newer",
         [&] { Sql(path, "PRAGMA application_id = 1364152919; PRAGMA user_version = 9;"); }, true,
         ": a provisioning ledger of a newer version of qorwctl"},
        {"read-only file",
         [&] {
             Open();
             ::chmod(path.c_str(), 0444);
         },
         false, ": the ledger cannot be written: the file is read-only"},
        {"read-only folder",
         [&] {
             Open();
             ::chmod(dir.Path().c_str(), 0555);
         },
         false, ": the ledger cannot be written: the folder " + dir.Path() + " is read-only"},
    };
    for (const Case& c : cases) {
        c.make();
        const std::string before = ReadFileBytes(path);
        const size_t entries = dir.EntryCount();
        for (bool readOnly : {false, true}) {
            std::string error;
            auto ledger = Ledger::Open(path, readOnly, error);
            EXPECT_EQ(!ledger, !readOnly || c.readOnlyToo) << c.name;
            if (!ledger) {
                EXPECT_EQ(error, path + c.message) << c.name;
            }
        }
        EXPECT_EQ(ReadFileBytes(path), before) << c.name;
        // No journal beside a file that is not ours (a reader of ours may leave its WAL index).
        if (c.readOnlyToo) {
            EXPECT_EQ(dir.EntryCount(), entries) << c.name;
        }
        ::chmod(dir.Path().c_str(), 0700);
        std::remove(path.c_str());
    }
}

TEST_P(LedgerBehaviour, AttemptsOfAKilledRunAreClosedAndTheModuleGetsItsRowBack) {
    UnitPlan plan = PlanOf({"010.001.002.011", "010.001.002.012", "010.001.002.013"});
    auto mine = Open();
    // A run of this process, one on another machine (a file's view of it), and one killed
    // mid-unit.
    Ledger::Claim live = mine->ClaimRow(plan, {Hw(1), "p", "", ""}, {});
    ASSERT_EQ(live.kind, Ledger::Claim::Assigned);
    ASSERT_EQ(mine->ClaimRow(plan, {Hw(2), "p", "", ""}, {}).kind, Ledger::Claim::Assigned);
    if (GetParam() == Kind::File)
        Sql(where, "UPDATE attempts SET host = 'elsewhere' WHERE hw = '" + Hw(2) + "'");
    pid_t pid = ::fork();
    if (pid == 0) {
        auto ledger = Open(false, "bench-2");
        bool ok = ledger && ledger->ClaimRow(plan, {Hw(3), "p", "", ""}, {}).row == 3;
        ::_exit(ok ? 0 : 1);  // no outcome recorded
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_EQ(WEXITSTATUS(status), 0);

    // A server notices the killed station's connection is gone within a moment.
    std::string killed;
    for (int i = 0; i < 50 && killed.find("interrupted") == std::string::npos; ++i) {
        if (i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        auto next = Open(false, "bench-3");
        killed = Attempts("state, outcome, station", "row = 3");
    }
    EXPECT_EQ(killed, "interrupted|the run ended without recording an outcome|bench-2\n");
    EXPECT_EQ(Attempts("row, state", "row < 3"), "1|in progress\n2|in progress\n");
    auto next = Open(false, "bench-3");
    std::string error;
    std::vector<Ledger::Entry> report = next->Report(error);
    ASSERT_EQ(report.size(), 3u) << error;
    EXPECT_EQ(report.back().state, "interrupted");
    EXPECT_EQ(Provision(*next, plan, 3).row, 3);
    EXPECT_TRUE(mine->Finish(live, Ledger::kDone, Ledger::kDone));
}

TEST_P(LedgerBehaviour, StationsClaimingAtOnceNeverShareARow) {
    UnitPlan plan = PlanOf({"010.001.002.011", "010.001.002.012", "010.001.002.013",
                            "010.001.002.014", "010.001.002.015", "010.001.002.016"});
    // Four stations, two modules each, six rows.
    std::vector<Ledger::Claim> claims = ClaimAtOnce([&] { return Open(); }, plan, 4, 2);
    std::set<int> rows;
    int noRow = 0;
    for (const Ledger::Claim& c : claims) {
        if (c.kind == Ledger::Claim::NoRowLeft) {
            ++noRow;
        } else {
            EXPECT_EQ(c.kind, Ledger::Claim::Assigned) << c.text;
            EXPECT_TRUE(rows.insert(c.row).second) << "row " << c.row << " twice";
        }
    }
    EXPECT_EQ(rows.size(), 6u);
    EXPECT_EQ(noRow, 2);
    EXPECT_EQ(Open()->DoneRows(plan), 6);
}

}  // namespace

namespace {

TEST(LedgerPlace, AServerIsNamedByItsUriAndItsPasswordIsNeverShown) {
    struct Case {
        std::string where, shown;
        bool server, password;
    } cases[] = {
        {"/srv/line/provision.db", "/srv/line/provision.db", false, false},
        {"postgresql://qorline@dbhost/qorline", "postgresql://qorline@dbhost/qorline", true, false},
        {"postgres://qorline:s3cret@dbhost:5433/qorline",
         "postgres://qorline:****@dbhost:5433/qorline", true, true},
        {"postgresql:///qorline?host=/run/pg&password=s3cret&sslmode=require",
         "postgresql:///qorline?host=/run/pg&password=****&sslmode=require", true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Ledger::IsServer(c.where), c.server) << c.where;
        EXPECT_EQ(Ledger::HasPassword(c.where), c.password) << c.where;
        EXPECT_EQ(Ledger::Shown(c.where), c.shown);
    }
    EXPECT_EQ(Ledger::DefaultBatch("/lots/lot-2026-12.csv"), "lot-2026-12");
    // Nobody listens on port 1: libpq's reason, the place without its password.
    std::string error;
    EXPECT_FALSE(Ledger::Open("postgresql://qorline:s3cret@127.0.0.1:1/qorline", false, error));
    EXPECT_EQ(error.rfind("postgresql://qorline:****@127.0.0.1:1/qorline: ", 0), 0u) << error;
    EXPECT_NE(error.find("Connection refused"), std::string::npos) << error;
    EXPECT_EQ(error.find("s3cret"), std::string::npos);
}

class PostgresBatch : public ::testing::Test {
protected:
    void SetUp() override { QOR_NEED_SERVER(); }
    std::unique_ptr<Ledger> Open(const std::string& station, bool readOnly = false) {
        std::string error;
        Ledger::OpenOptions o;
        o.readOnly = readOnly;
        o.batch = batch;
        o.station = station;
        auto ledger = Ledger::Open(TestServerUri(), o, error);
        EXPECT_TRUE(ledger) << error;
        return ledger;
    }
    // The first disagreement CheckPlan names, or "" when it agrees.
    std::string Disagreement(const UnitPlan& plan, bool correct = false, bool readOnly = false) {
        std::string error;
        if (Open("bench-2", readOnly)->CheckPlan(plan, correct, error)) return "";
        size_t first = error.find("\n  ");
        return first == std::string::npos
                   ? error
                   : error.substr(first + 3, error.find('\n', first + 3) - first - 3);
    }

    std::string batch = UniqueBatch("batch");
};

TEST_F(PostgresBatch, TheFirstStationStoresTheTableAndEveryOtherMustBringTheSame) {
    UnitPlan first = PlanOf({"010.001.002.011", "010.001.002.012"});
    first.fingerprint = "template-1";
    // Nothing on the server yet: a dry run agrees and stores nothing.
    EXPECT_EQ(Disagreement(first, false, true), "");
    std::string error;
    for (const Ledger::Batch& b : Open("bench-2", true)->Batches(error))
        EXPECT_NE(b.name, batch);
    EXPECT_EQ(error, "");
    // ... and shows a module the row it would get.
    Ledger::ClaimOptions preview;
    preview.preview = true;
    EXPECT_EQ(Open("bench-2", true)->ClaimRow(first, {Hw(9), "p", "03.12", "B/C"}, preview).row, 1);
    auto a = Open("bench-1");
    ASSERT_TRUE(a->CheckPlan(first, false, error)) << error;
    ASSERT_EQ(a->ClaimRow(first, {Hw(1), "p", "03.12", "B/C"}, {}).row, 1);

    UnitPlan changed = PlanOf({"010.001.002.011", "010.001.002.022", "010.001.002.013"});
    changed.fingerprint = "template-1";
    UnitPlan otherTemplate = first;
    otherTemplate.fingerprint = "template-2";
    UnitPlan shorter = PlanOf({"010.001.002.011"});
    shorter.fingerprint = "template-1";
    UnitPlan longer = PlanOf({"010.001.002.011", "010.001.002.012", "010.001.002.013"});
    longer.fingerprint = "template-1";
    EXPECT_EQ(Disagreement(changed),
              "row 2 differs: IPAddress \"010.001.002.022\" where the batch has "
              "\"010.001.002.012\", WebConfig01 \"unit 010.001.002.022\" where the batch has "
              "\"unit 010.001.002.012\"");
    EXPECT_EQ(Disagreement(otherTemplate), "the batch \"" + batch +
                                               "\" was made from the template template-1; this "
                                               "template is template-2");
    EXPECT_EQ(Disagreement(shorter), "the batch \"" + batch + "\" has 2 rows; the table has 1");

    // Rows added at the end join the batch (a dry run already offers them); a correction is the
    // batch's from then on.
    std::set<int> promised = {2};
    preview.promised = &promised;
    EXPECT_EQ(Open("bench-2", true)->ClaimRow(longer, {Hw(9), "p", "03.12", "B/C"}, preview).row,
              3);
    EXPECT_EQ(Disagreement(longer), "");
    EXPECT_EQ(Disagreement(changed, true), "");
    EXPECT_NE(Disagreement(longer), "");
    // The first station's own plan is now out of date: it claims nothing more with it.
    Ledger::Claim stale = a->ClaimRow(first, {Hw(2), "p", "03.12", "B/C"}, {});
    EXPECT_EQ(stale.kind, Ledger::Claim::Conflict) << stale.text;
    EXPECT_EQ(ServerSql("SELECT row, ip FROM qor_rows WHERE batch = '" + batch + "' ORDER BY row"),
              "1|010.001.002.011\n2|010.001.002.022\n3|010.001.002.013\n");
}

TEST_F(PostgresBatch, ADroppedConnectionIsMadeAgainWithTheStationsLock) {
    UnitPlan plan = PlanOf({"010.001.002.011", "010.001.002.012"});
    auto ledger = Open("bench-1");
    Ledger::Claim c = ledger->ClaimRow(plan, {Hw(1), "p", "03.12", "B/C"}, {});
    ASSERT_EQ(c.kind, Ledger::Claim::Assigned) << c.text;
    // The server drops the station's connection (a restart does the same).
    const std::string drop =
        "SELECT pg_terminate_backend(l.pid) FROM pg_locks l JOIN qor_attempts a ON "
        "l.objid = a.session::oid WHERE l.locktype = 'advisory' AND l.classid = 1364152919 AND "
        "l.objsubid = 2 AND a.id = " +
        std::to_string(c.attempt);
    auto dropped = [&] {
        bool done = ServerSql(drop) == "t\n";
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return done;
    };
    // While the server is up, a dropped connection costs nothing: the claim and the outcome
    // go through on a new one.
    ASSERT_TRUE(dropped());
    Ledger::Claim second = ledger->ClaimRow(plan, {Hw(2), "p", "03.12", "B/C"}, {});
    ASSERT_EQ(second.kind, Ledger::Claim::Assigned) << second.text;
    ASSERT_TRUE(dropped());
    EXPECT_TRUE(ledger->Finish(c, Ledger::kDone, Ledger::kDone)) << ledger->LastError();
    // Another station starting now leaves this station's attempts alone: its lock is back.
    Open("bench-2");
    EXPECT_EQ(
        ServerSql("SELECT row, state FROM qor_rows WHERE batch = '" + batch + "' ORDER BY row"),
        "1|done\n2|in progress\n");
}

}  // namespace
