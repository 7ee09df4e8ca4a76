// pulsa-watch --journal as a clinic without a screen runs it: every patient of the server is
// recorded, and a journal it cannot write is refused at once with the system's reason.
#include "client_test_support.h"
#include "journal_test_support.h"

#include "bedside_simulator.h"

#include <QFile>

using namespace pulsa;
using namespace pulsa::journal_test;

TEST(PulsaWatchJournal, RecordsEveryPatientOrRefusesAJournalItCannotWrite)
{
    sim::SimulatorConfig config;
    config.patients = 2;
    sim::BedsideSimulator sim(config);
    sim.start();
    for (const bool writable : {true, false}) {
        SCOPED_TRACE(writable ? "writable folder" : "read-only folder");
        ScratchMount folder("size=4m,mode=0700");
        const char* reason = "Read-only file system";
        if (!writable) {
            if (folder.mounted) {
                folder.remountReadOnly();
            } else {
                QFile::setPermissions(folder.dir.path(), QFile::ReadOwner | QFile::ExeOwner);
                reason = "Permission denied";
            }
        }
        const QString file = QString::fromStdString(folder.file());
        const ToolRun r = run(QStringLiteral(PULSA_WATCH_PROGRAM),
                              {QString::fromStdString(sim.address()), "--seconds", "3", "--journal", file});
        if (!writable) {
            EXPECT_EQ(r.exitCode, 2);
            EXPECT_TRUE(r.errors.contains("pulsa-watch: cannot write the journal " + file + ": "))
                << r.errors.toStdString();
            EXPECT_TRUE(r.errors.contains(QLatin1String(reason))) << r.errors.toStdString();
            EXPECT_TRUE(r.lines.isEmpty()) << "nothing is watched without the journal asked for";
            continue;
        }
        ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
        JournalReader reader(folder.file());
        const auto patients = reader.patients();
        ASSERT_EQ(patients.size(), 2u);
        for (const auto& p : patients) {
            EXPECT_EQ(p.key.serverKey, sim.address());
            EXPECT_EQ(p.name, sim.patient(p.key.patientId)->name);
            EXPECT_FALSE(reader.ecg(p.key, 0, kForever).empty()) << p.key.patientId;
            EXPECT_FALSE(reader.rates(p.key, 0, kForever).empty()) << p.key.patientId;
        }
    }
    sim.stop();
}
