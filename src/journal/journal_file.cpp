#include "journal_file.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>

#ifdef __unix__
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pulsa::journal_file {

using journal_sql::Db;

namespace {

constexpr const char* kSchema = R"sql(
CREATE TABLE patients(id INTEGER PRIMARY KEY, server TEXT NOT NULL, patient_id TEXT NOT NULL,
    name TEXT NOT NULL DEFAULT '', species TEXT, server_name TEXT NOT NULL DEFAULT '',
    updated_us INTEGER NOT NULL DEFAULT 0, UNIQUE(server, patient_id));
CREATE TABLE ecg(id INTEGER PRIMARY KEY, patient INTEGER NOT NULL, segment INTEGER NOT NULL,
    start_us INTEGER NOT NULL, end_us INTEGER NOT NULL, utc_offset INTEGER NOT NULL,
    sample_rate INTEGER NOT NULL, samples INTEGER NOT NULL, data BLOB NOT NULL);
CREATE INDEX ecg_time ON ecg(end_us, patient);
CREATE TABLE rates(id INTEGER PRIMARY KEY, patient INTEGER NOT NULL, start_us INTEGER NOT NULL,
    end_us INTEGER NOT NULL, utc_offset INTEGER NOT NULL, count INTEGER NOT NULL, data BLOB NOT NULL);
CREATE INDEX rates_time ON rates(end_us, patient);
CREATE TABLE events(id INTEGER PRIMARY KEY, patient INTEGER NOT NULL, time_us INTEGER NOT NULL,
    utc_offset INTEGER NOT NULL, kind TEXT NOT NULL, fields TEXT NOT NULL);
CREATE INDEX events_time ON events(time_us, patient);
CREATE INDEX events_alarms ON events(patient, time_us) WHERE kind = 'alarmRaised';
)sql";

std::string systemMessage(int err)
{
    return std::strerror(err);
}

[[noreturn]] void failSystem(const std::string& what, int err)
{
    throw PulsaException(Error::fileSystem(what + ": " + systemMessage(err), err));
}

// Creates the missing folders of path's parent, each owner-only.
void makeFolders(const std::filesystem::path& folder)
{
#ifdef __unix__
    if (folder.empty() || std::filesystem::exists(folder))
        return;
    makeFolders(folder.parent_path());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        failSystem("cannot create the journal's folder " + folder.string(), errno);
#else
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        throw PulsaException(
            Error::fileSystem("cannot create the journal's folder " + folder.string() + ": " + ec.message()));
#endif
}

// Creates the file owner-only before SQLite opens it: SQLite gives its -wal and -shm files the
// database file's permissions.
void prepareFile(const std::string& path)
{
#ifdef __unix__
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        failSystem("cannot open the journal " + path, errno);
    struct stat st {};
    if (::fstat(fd, &st) == 0 && (st.st_mode & 077) != 0)
        ::fchmod(fd, st.st_mode & 0700);
    ::close(fd);
#else
    (void)path;
#endif
}

int takeLock(const std::string& path)
{
#ifdef __unix__
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        failSystem("cannot open the journal " + path, errno);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK)
            throw PulsaException(Error::fileSystem("the journal " + path + " is being written by another program"));
        failSystem("cannot lock the journal " + path, err);
    }
    return fd;
#else
    (void)path;
    return -1;
#endif
}

std::string utcStamp(std::int64_t utcMicros)
{
    const std::time_t seconds = static_cast<std::time_t>(utcMicros / 1000000);
    std::tm t{};
    gmtime_r(&seconds, &t);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &t);
    return text;
}

// Why a file opened by SQLite cannot serve as this journal; nothing when it can (or is new).
std::optional<std::string> unusableReason(Db& db)
{
    const std::int64_t application = db.queryInt("PRAGMA application_id");
    const std::int64_t version = db.queryInt("PRAGMA user_version");
    const std::int64_t tables = db.queryInt("SELECT count(*) FROM sqlite_master");
    if (application == 0 && version == 0 && tables == 0)
        return std::nullopt;  // empty: a new journal
    if (application != kApplicationId)
        return "foreign";
    if (version > kSchemaVersion)
        return "newer";
    if (version != kSchemaVersion)
        return "damaged";
    return std::nullopt;
}

void setAside(const std::string& path, const std::string& reason, std::int64_t nowUtcMicros, std::string& note)
{
    const std::string aside = path + "." + reason + "-" + utcStamp(nowUtcMicros);
    std::error_code ec;
    std::filesystem::rename(path, aside, ec);
    if (ec)
        throw PulsaException(
            Error::fileSystem("cannot set the " + reason + " journal " + path + " aside: " + ec.message(), ec.value()));
    // The write-ahead log belongs to the file set aside; a new journal must never replay it.
    if (std::filesystem::exists(path + "-wal"))
        std::filesystem::rename(path + "-wal", aside + "-wal", ec);
    std::filesystem::remove(path + "-shm", ec);
    note = "the " + reason + " journal file was set aside as " + aside + "; a new journal was started";
}

void configureWriter(Db& db)
{
    // Incremental vacuum must be chosen before the first table exists; it lets retention hand
    // freed pages back to the file system.
    db.exec("PRAGMA auto_vacuum = INCREMENTAL");
    const std::string mode = [&] {
        journal_sql::Statement s(db, "PRAGMA journal_mode = WAL");
        return s.step() ? s.text(0) : std::string();
    }();
    if (mode != "wal")
        throw PulsaException(Error::fileSystem("the journal cannot use a write-ahead log (" + mode + ")"));
    // Every commit reaches the disk: a power cut loses at most the batch being written.
    db.exec("PRAGMA synchronous = FULL");
    db.exec("PRAGMA journal_size_limit = 8388608");
    if (db.queryInt("SELECT count(*) FROM sqlite_master") == 0) {
        journal_sql::Transaction t(db);
        db.exec(kSchema);
        db.exec("PRAGMA application_id = " + std::to_string(kApplicationId));
        db.exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
        t.commit();
    }
}

}  // namespace

bool isDamage(const Error& error)
{
    // SQLite's texts for SQLITE_CORRUPT and SQLITE_NOTADB.
    return error.message.find("malformed") != std::string::npos ||
           error.message.find("not a database") != std::string::npos;
}

Opened openForWriting(const std::string& path, std::int64_t nowUtcMicros)
{
    makeFolders(std::filesystem::path(path).parent_path());
    Opened opened;
    for (int attempt = 0; attempt < 2; ++attempt) {
        prepareFile(path);
        opened.lockFd = takeLock(path);
        std::optional<std::string> reason;
        try {
            auto db = std::make_unique<Db>(path, SQLITE_OPEN_READWRITE);
            reason = unusableReason(*db);
            if (!reason) {
                configureWriter(*db);
                db->queryInt("SELECT count(*) FROM patients");  // the tables are readable
                opened.db = std::move(db);
                return opened;
            }
        } catch (const PulsaException& e) {
            if (!isDamage(e.error())) {
                releaseLock(opened.lockFd);
                throw;
            }
            reason = "damaged";
        }
        releaseLock(opened.lockFd);
        opened.lockFd = -1;
        setAside(path, *reason, nowUtcMicros, opened.note);
    }
    throw PulsaException(Error::fileSystem("cannot start a new journal at " + path));
}

std::unique_ptr<Db> openReadOnly(const std::string& path)
{
    if (!std::filesystem::exists(path))
        throw PulsaException(Error::fileSystem("no journal at " + path + ": " + systemMessage(ENOENT), ENOENT));
    auto db = std::make_unique<Db>(path, SQLITE_OPEN_READONLY);
    if (auto reason = unusableReason(*db))
        throw PulsaException(Error::fileSystem(path + " is not a journal this program can read (" + *reason + ")"));
    if (db->queryInt("SELECT count(*) FROM sqlite_master") == 0)
        throw PulsaException(Error::fileSystem(path + " is not a journal (it is empty)"));
    return db;
}

std::string setAsideDamaged(const std::string& path, std::int64_t nowUtcMicros)
{
    std::string note;
    setAside(path, "damaged", nowUtcMicros, note);
    return note;
}

void releaseLock(int lockFd)
{
#ifdef __unix__
    if (lockFd >= 0)
        ::close(lockFd);
#else
    (void)lockFd;
#endif
}

}  // namespace pulsa::journal_file
