#include "sqlite_db.h"

#include <sqlite3.h>

#include <cstring>

namespace pulsa::journal_sql {

Db::Db(const std::string& path, int flags)
{
    const int rc = sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const std::string what = "cannot open " + path;
        if (!m_db)
            throw PulsaException(Error::fileSystem(what + ": out of memory"));
        try {
            fail(what);
        } catch (...) {
            sqlite3_close_v2(m_db);
            m_db = nullptr;
            throw;
        }
    }
    sqlite3_extended_result_codes(m_db, 1);
    // A reader and the writer share the file; a lock held for a moment is waited for, not failed on.
    sqlite3_busy_timeout(m_db, 2000);
}

Db::~Db()
{
    sqlite3_close_v2(m_db);
}

std::string Db::message() const
{
    std::string text = sqlite3_errmsg(m_db);
    const int err = sqlite3_system_errno(m_db);
    if (err != 0)
        text += std::string(" (") + std::strerror(err) + ")";
    return text;
}

void Db::fail(std::string_view what) const
{
    throw PulsaException(Error::fileSystem(std::string(what) + ": " + message(), sqlite3_system_errno(m_db)));
}

void Db::exec(std::string_view sql)
{
    char* error = nullptr;
    const std::string text(sql);
    if (sqlite3_exec(m_db, text.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        sqlite3_free(error);
        fail("journal");
    }
}

std::int64_t Db::queryInt(std::string_view sql)
{
    Statement s(*this, sql);
    return s.step() ? s.integer(0) : 0;
}

std::int64_t Db::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

std::int64_t Db::changes() const
{
    return sqlite3_changes64(m_db);
}

Statement::Statement(Db& db, std::string_view sql) : m_db(&db)
{
    if (sqlite3_prepare_v3(db.handle(), sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                           &m_statement, nullptr) != SQLITE_OK)
        db.fail("journal: cannot prepare a query");
}

Statement::~Statement()
{
    sqlite3_finalize(m_statement);
}

Statement::Statement(Statement&& other) noexcept : m_db(other.m_db), m_statement(other.m_statement)
{
    other.m_statement = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept
{
    if (this != &other) {
        sqlite3_finalize(m_statement);
        m_db = other.m_db;
        m_statement = other.m_statement;
        other.m_statement = nullptr;
    }
    return *this;
}

Statement& Statement::bind(int index, std::int64_t value)
{
    sqlite3_bind_int64(m_statement, index, value);
    return *this;
}

Statement& Statement::bind(int index, std::string_view text)
{
    sqlite3_bind_text(m_statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::bindBlob(int index, const void* data, std::size_t size)
{
    sqlite3_bind_blob64(m_statement, index, data, size, SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::bindNull(int index)
{
    sqlite3_bind_null(m_statement, index);
    return *this;
}

bool Statement::step()
{
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    const std::string message = m_db->message();
    sqlite3_reset(m_statement);
    throw PulsaException(Error::fileSystem("journal: " + message, sqlite3_system_errno(m_db->handle())));
}

void Statement::run()
{
    while (step()) {
    }
    reset();
}

void Statement::reset()
{
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
}

std::int64_t Statement::integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

std::string Statement::text(int column) const
{
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column))) : std::string();
}

const void* Statement::blob(int column) const
{
    return sqlite3_column_blob(m_statement, column);
}

std::size_t Statement::blobSize(int column) const
{
    return static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column));
}

Transaction::Transaction(Db& db) : m_db(db)
{
    m_db.exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction()
{
    if (!m_done)
        sqlite3_exec(m_db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit()
{
    m_db.exec("COMMIT");
    m_done = true;
}

}  // namespace pulsa::journal_sql
