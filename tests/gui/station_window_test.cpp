// The provisioning station as a technician meets it: arm, plug, done, swap, a failure and its
// retry, a pulled adapter, Stop All and closing while armed, an outcome the ledger cannot take
// yet, and ledgers on a server that cannot be used, on simulated modules.
#include "gui/station_window.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <chrono>
#include <functional>
#include <thread>

#include "files/temp_dir.h"
#include "fleet/fleet_sims.h"
#include "fleet/ledger.h"
#include "fleet/unit_plan.h"
#include "gui/slot_tile.h"
#include "support/postgres_server.h"

namespace {

using State = SlotTile::State;

// Runs the window's event loop until cond holds; false after the deadline.
bool WaitFor(const std::function<bool()>& cond, int ms = 15000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > until) return false;
        QTest::qWait(10);
    }
    return true;
}

class StationWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        oldXdg_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir.Path()));
        templatePath = dir.File("site.txt");
        ASSERT_TRUE(SaveOutOfBoxTemplate(templatePath));
    }
    void TearDown() override { qputenv("XDG_CONFIG_HOME", oldXdg_); }

    // The window on these portList (checked) and rows, checked and shown.
    std::unique_ptr<StationWindow> Open(const std::vector<FleetSim*>& sims, int rows) {
        std::string csv = "IPAddress\n";
        for (int r = 1; r <= rows; ++r)
            csv += "10.1.2." + std::to_string(10 + r) + "\n";
        StationWindow::Setup s;
        s.templatePath = QString::fromStdString(templatePath);
        s.unitsPath = QString::fromStdString(dir.Write("units.csv", csv));
        for (FleetSim* sim : sims)
            s.ports << QString::fromStdString(sim->Path());
        s.pauseScale = 0;
        s.probeIntervalMs = 20;
        auto w = std::make_unique<StationWindow>(s);
        w->show();
        return w;
    }
    static QPushButton* Button(QWidget& w, const QString& text) {
        for (QPushButton* b : w.findChildren<QPushButton*>()) {
            if (b->text().remove('&') == text) return b;
        }
        return nullptr;
    }
    template <typename W>
    static W* Named(QWidget& w, const QString& name) {
        for (W* child : w.findChildren<W*>()) {
            if (child->accessibleName() == name) return child;
        }
        return nullptr;
    }
    static SlotTile* TileOf(StationWindow& w, FleetSim& sim) {
        return w.Tile(QString::fromStdString(sim.Path()));
    }
    std::vector<Ledger::Entry> LedgerEntries() {
        std::string error;
        auto ledger = Ledger::Open(dir.File("provision.db"), true, error);
        return ledger ? ledger->Report(error) : std::vector<Ledger::Entry>{};
    }

    TempDir dir;
    std::string templatePath;
    QByteArray oldXdg_;
};

TEST_F(StationWindowTest, ArmedSlotTakesModuleAfterModuleAndAnUncheckedPortIsNeverWritten) {
    FleetSim a(1), unchecked(2);
    auto w = Open({&a, &unchecked}, 2);
    auto* portList = w->findChild<QListWidget*>();
    ASSERT_EQ(portList->count(), 2);
    for (int i = 0; i < portList->count(); ++i) {
        QListWidgetItem* item = portList->item(i);
        if (item->data(Qt::UserRole).toString().toStdString() == unchecked.Path())
            item->setCheckState(Qt::Unchecked);
    }
    QPushButton* start = Button(*w, "Start");
    ASSERT_TRUE(start && start->isEnabled());
    QTest::mouseClick(start, Qt::LeftButton);
    ASSERT_TRUE(w->IsArmed());
    EXPECT_FALSE(portList->isEnabled());  // the setup is fixed while armed
    EXPECT_EQ(TileOf(*w, unchecked), nullptr);

    SlotTile* tile = TileOf(*w, a);
    ASSERT_TRUE(WaitFor([&] { return tile->CurrentState() == State::Remove; }));
    EXPECT_EQ(tile->Row(), 1);
    EXPECT_EQ(tile->accessibleName(),
              "Slot 1: " + QString::fromStdString(a.Path()).mid(5) + ": remove module");
    // Every stop of the Tab chain, tiles included, tells a screen reader what it is.
    int tiles = 0;
    for (QWidget* f = w->nextInFocusChain(); f != w.get(); f = f->nextInFocusChain()) {
        if (!(f->focusPolicy() & Qt::TabFocus) || !f->isVisibleTo(w.get())) continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(f);
        ASSERT_TRUE(a);
        EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << f->metaObject()->className();
        tiles += qobject_cast<SlotTile*>(f) != nullptr;
    }
    EXPECT_EQ(tiles, 1);
    // The next module on the slot gets the next row; with every row done the station disarms.
    a.number = 3;
    ASSERT_TRUE(WaitFor([&] { return !w->IsArmed(); }));
    EXPECT_EQ(tile->Row(), 2);
    EXPECT_EQ(tile->CurrentState(), State::Done);
    EXPECT_EQ(unchecked.writes, 0);
    auto* ledger = Named<QTableWidget>(*w, "Ledger");
    ASSERT_TRUE(ledger);
    ASSERT_EQ(ledger->rowCount(), 2);
    EXPECT_EQ(ledger->item(1, 3)->text(), "done");
    EXPECT_EQ(ledger->item(1, 8)->text().size(), 12);  // the template's fingerprint
    // The unit's link trace opens from its tile (and from its ledger row).
    ASSERT_TRUE(tile->TraceButton()->isEnabled());
    std::unique_ptr<QWidget> trace(w->ShowTrace(2));
    ASSERT_TRUE(trace);
    EXPECT_EQ(trace->windowTitle(), "Link trace of row 2");
    EXPECT_TRUE(qobject_cast<QPlainTextEdit*>(trace.get())->toPlainText().contains("FE00"));
    std::vector<Ledger::Entry> entries = LedgerEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].hw, a.Hw());
    QString error;
    ASSERT_TRUE(w->ExportLedger(QString::fromStdString(dir.File("out.csv")), false, error));
    std::string csv = ReadFileBytes(dir.File("out.csv"));
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 3) << csv;
}

TEST_F(StationWindowTest, AFailedUnitIsRetriedAndAPulledAdapterFailsOnlyItsOwnSlot) {
    FleetSim failing(1), pulled(2);
    failing.dropWrites = true;
    auto w = Open({&failing, &pulled}, 3);
    std::thread unplug([&] {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (pulled.writes < 20 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        pulled.sim->Hangup();
    });
    ASSERT_TRUE(w->Arm());
    SlotTile* tile = TileOf(*w, failing);
    SlotTile* gone = TileOf(*w, pulled);
    ASSERT_TRUE(WaitFor([&] { return gone->CurrentState() == State::Failed; }));
    unplug.join();
    EXPECT_TRUE(gone->Message().startsWith("The serial device went away: "))
        << gone->Message().toStdString();

    // Failed and still on its slot: taken again only on Retry.
    ASSERT_TRUE(WaitFor([&] { return tile->CurrentState() == State::Failed; }));
    EXPECT_FALSE(tile->Message().isEmpty());
    ASSERT_TRUE(tile->RetryButton()->isVisible());
    failing.dropWrites = false;
    QTest::qWait(100);
    EXPECT_EQ(tile->CurrentState(), State::Failed);
    QTest::mouseClick(tile->RetryButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor(
        [&] { return tile->CurrentState() == State::Remove && tile->Message().isEmpty(); }));
    EXPECT_FALSE(tile->RetryButton()->isVisible());

    QTest::mouseClick(Button(*w, "Stop All"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !w->IsArmed(); }));
    EXPECT_TRUE(Button(*w, "Start")->isEnabled());
    std::vector<Ledger::Entry> entries = LedgerEntries();
    ASSERT_EQ(entries.size(), 2u);
    for (const Ledger::Entry& e : entries)
        EXPECT_EQ(e.state, e.hw == failing.Hw() ? "done" : "failed") << e.hw;
}

TEST_F(StationWindowTest, ClosingWhileArmedAsksThenInterruptsTheUnitInFlight) {
    SimOptions paced;
    paced.pace = 57600;
    FleetSim a(1, paced);
    auto w = Open({&a}, 1);
    int asked = 0;
    bool answer = false;
    w->confirmClose = [&] {
        ++asked;
        return answer;
    };
    ASSERT_TRUE(w->Arm());
    ASSERT_TRUE(WaitFor([&] { return a.writes > 0; }));
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(w->IsArmed());
    answer = true;
    EXPECT_TRUE(w->close());
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(w->IsArmed());
    std::vector<Ledger::Entry> entries = LedgerEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].state, "interrupted");
}

TEST_F(StationWindowTest, AnOutcomeTheLedgerCannotTakeYetShowsAsRecordingAndTheStationIsKept) {
    FleetSim a(1);
    a.absent = true;  // plugged in once the ledger refuses outcomes
    auto w = Open({&a}, 1);
    auto* station = Named<QLineEdit>(*w, "Station");
    ASSERT_TRUE(station);
    EXPECT_FALSE(station->text().isEmpty());  // the host name
    station->selectAll();
    QTest::keyClicks(station, "bench-7");
    ASSERT_TRUE(w->Arm());
    EXPECT_FALSE(station->isEnabled());

    // The ledger takes no outcome "done" for now, as a server that went away would.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir.File("provision.db").c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    auto exec = [&](const char* sql) {
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
    };
    exec(
        "CREATE TRIGGER away BEFORE UPDATE ON attempts WHEN NEW.state = 'done' "
        "BEGIN SELECT RAISE(ABORT, 'the server went away'); END");
    a.absent = false;
    SlotTile* tile = TileOf(*w, a);
    ASSERT_TRUE(WaitFor([&] { return tile->CurrentState() == State::Recording; }));
    EXPECT_TRUE(tile->Message().startsWith("recording...")) << tile->Message().toStdString();
    EXPECT_TRUE(tile->Message().contains("the server went away"));
    EXPECT_TRUE(tile->accessibleName().endsWith(": recording"));
    EXPECT_TRUE(Named<QLabel>(*w, "Counters")->text().startsWith("Done: 0 "));
    EXPECT_TRUE(w->IsArmed());

    // Taken once the ledger is back: done, and the only row done ends the run.
    exec("DROP TRIGGER away");
    sqlite3_close(db);
    ASSERT_TRUE(WaitFor([&] { return !w->IsArmed(); }));
    EXPECT_EQ(tile->CurrentState(), State::Done);
    auto* ledger = Named<QTableWidget>(*w, "Ledger");
    ASSERT_EQ(ledger->rowCount(), 1);
    EXPECT_EQ(ledger->item(0, 3)->text(), "done");
    EXPECT_EQ(ledger->item(0, 5)->text(), "bench-7");
}

TEST_F(StationWindowTest, AServerLedgerThatCannotBeUsedIsRefusedBeforeAnyPortIsOpened) {
    FleetSim a(1);
    auto w = Open({&a}, 1);
    QPushButton* start = Button(*w, "Start");
    ASSERT_TRUE(start->isEnabled());
    struct Case {
        std::string uri, why;
    } cases[] = {
        {"postgresql://op:secret@127.0.0.1:1/x", Ledger::kPasswordInUri},
        {"postgres://nobody@127.0.0.1:1/x", ""},  // no server there: its reason
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        auto* field = Named<QLineEdit>(*w, "Ledger");
        field->selectAll();
        QTest::keyClicks(field, QString::fromStdString(c.uri));
        EXPECT_FALSE(start->isEnabled());
        auto began = std::chrono::steady_clock::now();
        QTest::mouseClick(Button(*w, "Check"), Qt::LeftButton);
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
        EXPECT_FALSE(start->isEnabled());
        EXPECT_FALSE(w->Arm());
        EXPECT_EQ(TileOf(*w, a), nullptr);
        auto* problems = Named<QTableWidget>(*w, "Problems");
        ASSERT_EQ(problems->rowCount(), 1);
        std::string reason = problems->item(0, 3)->text().toStdString();
        EXPECT_EQ(reason.rfind(Ledger::Shown(c.uri) + ": ", 0), 0u) << reason;
        EXPECT_NE(reason.find(c.why), std::string::npos) << reason;
        EXPECT_EQ(reason.find("secret"), std::string::npos) << reason;
    }
    EXPECT_EQ(a.writes, 0);
}

}  // namespace

namespace {

TEST_F(StationWindowTest, OnAPostgresServerTheViewShowsTheWholeBatchAndWhoDidEachUnit) {
    QOR_NEED_SERVER();
    // The batch is the units table's name: one of its own for this test.
    const std::string batch = UniqueBatch("station");
    const std::string units = dir.Write(batch + ".csv", "IPAddress\n10.1.2.11\n10.1.2.12\n");
    UnitPlan plan;
    std::string error;
    ASSERT_EQ(BuildUnitPlan(templatePath, units, plan, error), PlanResult::Ok) << error;
    // Another bench has done the first row.
    Ledger::OpenOptions other;
    other.batch = batch;
    other.station = "bench-1";
    auto bench1 = Ledger::Open(TestServerUri(), other, error);
    ASSERT_TRUE(bench1 && bench1->CheckPlan(plan, false, error)) << error;
    Ledger::Claim c =
        bench1->ClaimRow(plan, {"0000BC1A2B21", "p", "03.12", plan.units[0].series}, {});
    ASSERT_TRUE(bench1->Finish(c, Ledger::kDone, Ledger::kDone));

    FleetSim a(1);
    StationWindow::Setup s;
    s.templatePath = QString::fromStdString(templatePath);
    s.unitsPath = QString::fromStdString(units);
    s.ledgerPath = TestServerUri();
    s.ports << QString::fromStdString(a.Path());
    s.pauseScale = 0;
    s.probeIntervalMs = 20;
    StationWindow w(s);
    w.show();
    auto* station = Named<QLineEdit>(w, "Station");
    station->selectAll();
    QTest::keyClicks(station, "bench-7");
    ASSERT_TRUE(w.Arm());
    // The second row is this station's; with both done the station disarms.
    ASSERT_TRUE(WaitFor([&] { return !w.IsArmed(); }));
    EXPECT_EQ(TileOf(w, a)->CurrentState(), State::Done);
    auto* ledger = Named<QTableWidget>(w, "Ledger");
    ASSERT_EQ(ledger->rowCount(), 2);
    EXPECT_EQ(ledger->item(0, 5)->text(), "bench-1");
    EXPECT_EQ(ledger->item(1, 5)->text(), "bench-7");
    EXPECT_EQ(ledger->item(1, 3)->text(), "done");
}

}  // namespace
