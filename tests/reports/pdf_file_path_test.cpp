/*
 * Checks how a document name becomes a file name for each system, how that name is joined to a
 * folder, and how bytes reach the disk. One table of names drives both the pure string checks and
 * a test that really writes under each name, so a new row extends both. Writes finish in the
 * background, so each write test passes its future through a helper that drains the report thread
 * and the manual scheduler before the result is read.
 */
#include "report_test_support.h"

#include "reports/pdf_file_path.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

using namespace pulsa;

namespace {

// One input name with the result expected under each rule. The strings are UTF-8 and end at the
// first NUL, so a name containing NUL cannot be a row here.
struct NameCase {
    const char* name;
    const char* windows;
    const char* other;
};

// Hostile and ordinary names: what each system's rule makes of them.
const NameCase kNames[] = {
    {"Coco_2024-03-05 14:07:09.pdf", "Coco_2024-03-05 14 07 09.pdf", "Coco_2024-03-05 14:07:09.pdf"},
    {"../../etc/passwd", ".._.._etc_passwd", ".._.._etc_passwd"},
    {"..\\..\\Windows\\win.ini", ".._.._Windows_win.ini", ".._.._Windows_win.ini"},
    {
        "..",
        "_",
        "_..",
    },
    {".", "_", "_."},
    {"", "_", "_"},
    {"/abs.pdf", "_abs.pdf", "_abs.pdf"},
    {"C:\\Users\\x.pdf", "C _Users_x.pdf", "C:_Users_x.pdf"},
    {"a\nb\tc\x01.pdf", "a_b_c_.pdf", "a_b_c_.pdf"},
    {"CON", "_CON", "CON"},
    {"con.pdf", "_con.pdf", "con.pdf"},
    {"Aux .txt", "_Aux .txt", "Aux .txt"},
    {"COM1.pdf", "_COM1.pdf", "COM1.pdf"},
    {"lpt9", "_lpt9", "lpt9"},
    {"COM10.pdf", "COM10.pdf", "COM10.pdf"},
    {"CONSOLE.pdf", "CONSOLE.pdf", "CONSOLE.pdf"},
    {"name. . ", "name", "name. . "},
    {"Rex <1>|?*\".pdf", "Rex _1_____.pdf", "Rex <1>|?*\".pdf"},
    {"콩이_2024.pdf", "콩이_2024.pdf", "콩이_2024.pdf"},
};

// Lets the write finish on the report thread and settles its result on this one.
Future<QString> finished(ManualScheduler& sched, Future<QString> write)
{
    // The write was already started when the caller evaluated the argument, so draining here is
    // enough to settle the future before it is returned.
    test_support::finishReportWork(sched);
    return write;
}

}  // namespace

TEST(PdfFilePath, NamesAreMadeSafeForEachSystem)
{
    // For example, "C:\Users\x.pdf" loses both backslashes to underscores under either rule, but
    // its colon becomes a space only for Windows. There "name. . " is also cut to "name", and ".."
    // is left with nothing, which gives "_".
    for (const auto& c : kNames) {
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(safeFileName(name, OsKind::windows), QString::fromUtf8(c.windows)) << c.name;
        EXPECT_EQ(safeFileName(name, OsKind::other), QString::fromUtf8(c.other)) << c.name;
    }
    // A NUL inside the name cannot cut the path short.
    const QString withNul = QStringLiteral("a") + QChar(0) + QStringLiteral("b.pdf");
    EXPECT_EQ(safeFileName(withNul, OsKind::other), QStringLiteral("a_b.pdf"));
    EXPECT_EQ(safeFileName(withNul, OsKind::windows), QStringLiteral("a_b.pdf"));
}

TEST(PdfFilePath, JoinsByTheSystemsRule)
{
    // Only the name is rewritten: the folder keeps its drive colon and backslash while the colons
    // of the time turn into spaces.
    EXPECT_EQ(
        joinPdfPath(QStringLiteral("C:\\Reports"), QStringLiteral("Coco_2024-03-05 14:07:09.pdf"), OsKind::windows),
        QStringLiteral("C:\\Reports\\Coco_2024-03-05 14 07 09.pdf"));
    EXPECT_EQ(joinPdfPath(QStringLiteral("/home/vet"), QStringLiteral("Coco_2024-03-05 14:07:09.pdf"), OsKind::other),
              QStringLiteral("/home/vet/Coco_2024-03-05 14:07:09.pdf"));
}

TEST(PdfFilePath, HostileNamesAreWrittenInsideTheFolder)
{
    ScopedManualScheduler sched;
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("reports/sub")));
    // The folder lies two levels below the root, so a name climbing with "../../" would still
    // resolve under the root, where the scan below looks.
    const QString folder = root.path() + QStringLiteral("/reports/sub");
    int written = 0;
    for (const auto& c : kNames) {
        // This rule keeps characters such as colons, quotes and question marks, so the file system
        // running the test has to accept them.
        const QString path = joinPdfPath(folder, QString::fromUtf8(c.name), OsKind::other);
        auto f = finished(sched, writeFileAtomically(path, QByteArrayLiteral("%PDF-1.4 x")));
        // The streamed text is evaluated only when the assertion fails, so error() is not called
        // on a successful future.
        ASSERT_TRUE(f.hasValue()) << c.name << " " << f.error().message;
        EXPECT_EQ(QFileInfo(f.value()).absolutePath(), QFileInfo(folder).absoluteFilePath()) << c.name;
        ++written;
    }
    // Every file landed directly in the folder and nothing anywhere else under the root.
    QDirIterator it(root.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    int found = 0;
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        EXPECT_EQ(info.absolutePath(), QFileInfo(folder).absoluteFilePath()) << info.filePath().toStdString();
        ++found;
    }
    // Distinct names may map to one file (".." and "_.." differ, but "CON" stays "CON" here), so
    // only require that something was written and nothing escaped.
    EXPECT_GT(found, 0);
    // Hidden files are counted as well and the rows map to distinct names, so a temporary file
    // left beside its target would push found above written.
    EXPECT_LE(found, written);
}

TEST(PdfFilePath, AtomicWriteReplacesWholeOrLeavesTheOldFile)
{
    ScopedManualScheduler sched;
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/report.pdf");
    ASSERT_TRUE(finished(sched, writeFileAtomically(path, QByteArrayLiteral("first"))).hasValue());
    // The first write has settled before this one starts, so the path already holds a file and
    // this is a true replacement.
    ASSERT_TRUE(finished(sched, writeFileAtomically(path, QByteArrayLiteral("second, longer"))).hasValue());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArrayLiteral("second, longer"));
    f.close();

    // A save that cannot complete (the name is taken by a folder) fails and leaves no temporary or
    // partial file behind.
    const QString blocked = dir.path() + QStringLiteral("/blocked.pdf");
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("blocked.pdf")));
    auto failed = finished(sched, writeFileAtomically(blocked, QByteArray(1 << 20, 'x')));
    ASSERT_TRUE(failed.hasError());
    EXPECT_EQ(failed.error().kind, Error::Kind::FileSystem);
    // Hidden entries are listed so that a dot-prefixed leftover would show up. The default order
    // is by name, which the expected list relies on.
    const QStringList entries = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    EXPECT_EQ(entries, (QStringList{QStringLiteral("blocked.pdf"), QStringLiteral("report.pdf")}));
}

TEST(PdfFilePath, MissingFolderFailsWithTheSystemsMessage)
{
    ScopedManualScheduler sched;
    QTemporaryDir dir;
    const QString path = joinPdfPath(dir.path() + QStringLiteral("/nowhere"), QStringLiteral("a.pdf"), OsKind::other);
    auto f = finished(sched, writeFileAtomically(path, QByteArrayLiteral("x")));
    ASSERT_TRUE(f.hasError());
    EXPECT_EQ(f.error().kind, Error::Kind::FileSystem);
    // The expected text comes from strerror because its wording depends on the platform.
    EXPECT_NE(f.error().message.find(std::strerror(ENOENT)), std::string::npos) << f.error().message;
    EXPECT_FALSE(QDir(dir.path() + QStringLiteral("/nowhere")).exists());
}
