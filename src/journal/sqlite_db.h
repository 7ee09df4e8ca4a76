#pragma once
// A thin RAII layer over SQLite's C API for the journal: a connection, prepared statements, and
// failures turned into Error::fileSystem with SQLite's and the operating system's message.

#include "core/error.h"

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace pulsa::journal_sql {

class Db;

class Statement {
public:
    Statement() = default;
    Statement(Db& db, std::string_view sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Binding (1-based) returns the statement so calls chain.
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, std::string_view text);
    Statement& bindBlob(int index, const void* data, std::size_t size);
    Statement& bindNull(int index);

    // True while a row is available; throws on failure.
    bool step();
    // Runs to the end (for statements that return no rows) and resets.
    void run();
    void reset();

    std::int64_t integer(int column) const;
    bool isNull(int column) const;
    std::string text(int column) const;
    const void* blob(int column) const;
    std::size_t blobSize(int column) const;

private:
    Db* m_db = nullptr;
    sqlite3_stmt* m_statement = nullptr;
};

class Db {
public:
    // Opens (flags as for sqlite3_open_v2); throws PulsaException with Error::fileSystem.
    Db(const std::string& path, int flags);
    ~Db();
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    sqlite3* handle() const { return m_db; }
    void exec(std::string_view sql);
    // The first column of the first row of a query returning one integer (0 when no row).
    std::int64_t queryInt(std::string_view sql);
    std::int64_t lastInsertRowId() const;
    // Rows changed by the last statement.
    std::int64_t changes() const;
    // "what: SQLite's message (the operating system's message)".
    [[noreturn]] void fail(std::string_view what) const;
    std::string message() const;

private:
    sqlite3* m_db = nullptr;
};

// Runs a block of work inside BEGIN IMMEDIATE … COMMIT; rolls back when it throws.
class Transaction {
public:
    explicit Transaction(Db& db);
    ~Transaction();
    void commit();

private:
    Db& m_db;
    bool m_done = false;
};

}  // namespace pulsa::journal_sql
