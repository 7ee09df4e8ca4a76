#include "journal_writer.h"

#include "journal_events.h"

#include "core/jsonify.h"

#include <QJsonDocument>

#include <algorithm>
#include <ctime>

namespace pulsa::journal_detail {

using journal_sql::Statement;
using journal_sql::Transaction;

int localUtcOffsetSeconds(std::int64_t utcMicros)
{
    const std::time_t seconds = static_cast<std::time_t>(utcMicros / 1'000'000);
    std::tm local{};
    localtime_r(&seconds, &local);
    return static_cast<int>(local.tm_gmtoff);
}

struct JournalWriter::Statements {
    explicit Statements(journal_sql::Db& db)
        : upsertPatient(db,
                        "INSERT INTO patients(server, patient_id, name, species, server_name, updated_us) VALUES(?1, "
                        "?2, ?3, ?4, ?5, ?6) ON CONFLICT(server, patient_id) DO UPDATE SET name = excluded.name, "
                        "species = excluded.species, server_name = excluded.server_name, updated_us = "
                        "max(updated_us, excluded.updated_us)"),
          ensurePatient(db, "INSERT OR IGNORE INTO patients(server, patient_id, updated_us) VALUES(?1, ?2, ?3)"),
          patientId(db, "SELECT id FROM patients WHERE server = ?1 AND patient_id = ?2"),
          touchPatient(db, "UPDATE patients SET updated_us = max(updated_us, ?2) WHERE id = ?1"),
          insertEcg(db,
                    "INSERT INTO ecg(patient, segment, start_us, end_us, utc_offset, sample_rate, samples, data) "
                    "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"),
          insertRates(db,
                      "INSERT INTO rates(patient, start_us, end_us, utc_offset, count, data) VALUES(?1, ?2, ?3, "
                      "?4, ?5, ?6)"),
          insertEvent(db, "INSERT INTO events(patient, time_us, utc_offset, kind, fields) VALUES(?1, ?2, ?3, ?4, ?5)"),
          deleteEcg(db, "DELETE FROM ecg WHERE id = ?1"), deleteRates(db, "DELETE FROM rates WHERE id = ?1"),
          shiftEcg(db, "UPDATE ecg SET start_us = start_us - ?2, end_us = end_us - ?2 WHERE id = ?1")
    {}
    Statement upsertPatient, ensurePatient, patientId, touchPatient, insertEcg, insertRates, insertEvent, deleteEcg,
        deleteRates, shiftEcg;
};

JournalWriter::JournalWriter(JournalOptions options) : m_options(std::move(options)) {}

JournalWriter::~JournalWriter()
{
    close();
}

std::int64_t JournalWriter::nowUtc() const
{
    if (m_options.wallClock)
        return m_options.wallClock();
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string JournalWriter::open()
{
    close();
    journal_file::Opened opened = journal_file::openForWriting(m_options.path, nowUtc());
    m_db = std::move(opened.db);
    m_lockFd = opened.lockFd;
    m_sql = std::make_unique<Statements>(*m_db);
    m_lastSegment = m_db->queryInt("SELECT segment FROM ecg ORDER BY id DESC LIMIT 1");
    return opened.note;
}

void JournalWriter::close()
{
    m_sql.reset();
    m_db.reset();
    journal_file::releaseLock(m_lockFd);
    m_lockFd = -1;
    m_patients.clear();
}

JournalWriter::PatientState& JournalWriter::patient(const JournalPatientKey& key)
{
    auto it = m_patients.find(key);
    if (it != m_patients.end())
        return it->second;
    m_sql->ensurePatient.bind(1, key.serverKey).bind(2, key.patientId).bind(3, nowUtc()).run();
    Statement& find = m_sql->patientId;
    find.bind(1, key.serverKey).bind(2, key.patientId);
    PatientState state;
    if (find.step())
        state.id = find.integer(0);
    find.reset();
    return m_patients.emplace(key, std::move(state)).first->second;
}

void JournalWriter::upsertPatient(const JournalPatientKey& key, const PatientInfo& info)
{
    Statement& s = m_sql->upsertPatient;
    s.bind(1, key.serverKey).bind(2, key.patientId).bind(3, info.name);
    if (info.species)
        s.bind(4, speciesToJson(*info.species));
    else
        s.bindNull(4);
    s.bind(5, info.serverName).bind(6, nowUtc()).run();
    patient(key);
}

void JournalWriter::write(std::vector<Item>& items, std::map<JournalPatientKey, PatientInfo>& patients)
{
    Transaction transaction(*m_db);
    for (const auto& [key, info] : patients)
        upsertPatient(key, info);
    for (Item& item : items) {
        if (auto* ecg = std::get_if<EcgBlockItem>(&item))
            addEcg(*ecg);
        else if (auto* rates = std::get_if<RatesItem>(&item))
            addRates(*rates);
        else
            addEvent(std::get<EventItem>(item));
    }
    for (auto& [key, p] : m_patients)
        writePending(p);
    transaction.commit();
}

void JournalWriter::addEcg(EcgBlockItem& item)
{
    const int rate = item.sampleRate;
    if (item.samples.empty() || rate <= 0 || rate > 100'000)
        return;
    // A block longer than ten seconds (no server sends one) is taken in slices, so no chunk grows
    // beyond the span the readers look back over.
    const std::size_t slice = static_cast<std::size_t>(rate) * 10;
    for (std::size_t from = 0; from < item.samples.size(); from += slice)
        addEcgSlice(item, from, std::min(item.samples.size(), from + slice));
}

void JournalWriter::addEcgSlice(const EcgBlockItem& item, std::size_t from, std::size_t to)
{
    const auto n = static_cast<std::int64_t>(to - from);
    const int rate = item.sampleRate;
    PatientState& p = patient(item.key);
    EcgState& ecg = p.ecg;
    const std::int64_t wall = item.arrival.utcMicros;
    const std::int64_t mono = item.arrival.monotonicMicros;
    const std::int64_t duration = n * 1'000'000 / rate;

    bool continues = ecg.segment != 0 && rate == ecg.rate && !ecg.breakNext;
    bool clockStepped = false;
    if (ecg.segment != 0) {
        // How far the wall clock moved against the monotonic one since the segment began.
        const std::int64_t step = (wall - mono) - (ecg.startUtc - ecg.startMono);
        clockStepped = step > kMaxWallStepMicros || step < -kMaxWallStepMicros;
    }
    if (continues) {
        const std::int64_t lag = mono - (ecg.startMono + (ecg.samples + n) * 1'000'000 / rate);
        if (lag > kMaxLagMicros || clockStepped)
            continues = false;
        else if (lag < 0 && ecg.runFirstIndex == 0)
            shiftYoungSegment(ecg, -lag);
    }
    if (!continues) {
        endEcgRun(p);
        const std::int64_t previousEnd = ecg.segment != 0 ? ecg.timeOf(ecg.samples) : INT64_MIN;
        std::int64_t start = wall - duration;
        // Without a clock step a new segment never overlaps the one before it.
        if (!clockStepped && start < previousEnd)
            start = previousEnd;
        ecg.previousEndUtc = clockStepped ? INT64_MIN : previousEnd;
        ecg.segment = ++m_lastSegment;
        ecg.rate = rate;
        ecg.startUtc = start;
        ecg.startMono = mono - (wall - start);
        ecg.samples = 0;
        ecg.breakNext = false;
        ecg.runFirstIndex = 0;
    }
    ecg.run.blocks.push_back({static_cast<int>(n), wall});
    ecg.run.samples.insert(ecg.run.samples.end(), item.samples.begin() + static_cast<std::ptrdiff_t>(from),
                           item.samples.begin() + static_cast<std::ptrdiff_t>(to));
    ecg.samples += n;
    if (ecg.timeOf(ecg.samples) - ecg.timeOf(ecg.runFirstIndex) >= kEcgMergeMicros)
        endEcgRun(p);
}

void JournalWriter::shiftYoungSegment(EcgState& ecg, std::int64_t micros)
{
    if (ecg.previousEndUtc != INT64_MIN)
        micros = std::min(micros, ecg.startUtc - ecg.previousEndUtc);
    if (micros <= 0)
        return;
    ecg.startUtc -= micros;
    ecg.startMono -= micros;
    for (std::int64_t row : ecg.runRows)
        m_sql->shiftEcg.bind(1, row).bind(2, micros).run();
}

void JournalWriter::addRates(const RatesItem& item)
{
    PatientState& p = patient(item.key);
    RatesState& rates = p.rates;
    if (!rates.run.empty()) {
        const auto [first, last] =
            std::minmax_element(rates.run.begin(), rates.run.end(),
                                [](const RateUpdate& a, const RateUpdate& b) { return a.utcMicros < b.utcMicros; });
        if (item.utcMicros - first->utcMicros >= kRatesMergeMicros ||
            last->utcMicros - item.utcMicros >= kRatesMergeMicros)
            endRatesRun(p);
    }
    rates.run.push_back({item.utcMicros, item.hr, item.rr});
    p.lastUtc = std::max(p.lastUtc, item.utcMicros);
}

void JournalWriter::addEvent(const EventItem& item)
{
    PatientState& p = patient(item.key);
    const QByteArray fields = QJsonDocument(item.fields).toJson(QJsonDocument::Compact);
    m_sql->insertEvent.bind(1, p.id)
        .bind(2, item.utcMicros)
        .bind(3, localUtcOffsetSeconds(item.utcMicros))
        .bind(4, item.kind)
        .bind(5, std::string_view(fields.constData(), static_cast<std::size_t>(fields.size())))
        .run();
    p.lastUtc = std::max(p.lastUtc, item.utcMicros);
    if (journal_events::breaksStream(item.kind)) {
        if (item.key.patientId.empty()) {
            for (auto& [key, other] : m_patients)
                if (key.serverKey == item.key.serverKey)
                    other.ecg.breakNext = true;
        } else {
            p.ecg.breakNext = true;
        }
    }
}

std::int64_t JournalWriter::insertEcg(const PatientState& p, std::int64_t firstIndex, const EcgChunkContent& content)
{
    const EcgState& ecg = p.ecg;
    const std::int64_t start = ecg.timeOf(firstIndex);
    const auto count = static_cast<std::int64_t>(content.samples.size());
    const std::string data = m_encoder.encode(content);
    m_sql->insertEcg.bind(1, p.id)
        .bind(2, ecg.segment)
        .bind(3, start)
        .bind(4, ecg.timeOf(firstIndex + count))
        .bind(5, localUtcOffsetSeconds(start))
        .bind(6, ecg.rate)
        .bind(7, count)
        .bindBlob(8, data.data(), data.size())
        .run();
    return m_db->lastInsertRowId();
}

std::int64_t JournalWriter::insertRates(const PatientState& p, const std::vector<RateUpdate>& updates)
{
    std::int64_t first = INT64_MAX;
    std::int64_t last = INT64_MIN;
    for (const RateUpdate& u : updates) {
        first = std::min(first, u.utcMicros);
        last = std::max(last, u.utcMicros);
    }
    const std::string data = m_encoder.encode(updates);
    m_sql->insertRates.bind(1, p.id)
        .bind(2, first)
        .bind(3, last)
        .bind(4, localUtcOffsetSeconds(first))
        .bind(5, static_cast<std::int64_t>(updates.size()))
        .bindBlob(6, data.data(), data.size())
        .run();
    return m_db->lastInsertRowId();
}

void JournalWriter::deleteRows(const char* table, const std::vector<std::int64_t>& rows)
{
    Statement& s = std::string_view(table) == "ecg" ? m_sql->deleteEcg : m_sql->deleteRates;
    for (std::int64_t row : rows)
        s.bind(1, row).run();
}

void JournalWriter::endEcgRun(PatientState& p)
{
    EcgState& ecg = p.ecg;
    writePendingEcg(p);
    if (ecg.runRows.size() > 1) {
        insertEcg(p, ecg.runFirstIndex, ecg.run);
        deleteRows("ecg", ecg.runRows);
    }
    ecg.runFirstIndex = ecg.samples;
    ecg.run = {};
    ecg.runRows.clear();
    ecg.writtenSamples = 0;
    ecg.writtenBlocks = 0;
}

void JournalWriter::endRatesRun(PatientState& p)
{
    writePendingRates(p);
    RatesState& rates = p.rates;
    if (rates.runRows.size() > 1) {
        insertRates(p, rates.run);
        deleteRows("rates", rates.runRows);
    }
    rates = {};
}

void JournalWriter::writePendingEcg(PatientState& p)
{
    EcgState& ecg = p.ecg;
    if (ecg.run.samples.size() <= ecg.writtenSamples)
        return;
    EcgChunkContent piece;
    piece.samples.assign(ecg.run.samples.begin() + static_cast<std::ptrdiff_t>(ecg.writtenSamples),
                         ecg.run.samples.end());
    piece.blocks.assign(ecg.run.blocks.begin() + static_cast<std::ptrdiff_t>(ecg.writtenBlocks), ecg.run.blocks.end());
    const std::int64_t first = ecg.runFirstIndex + static_cast<std::int64_t>(ecg.writtenSamples);
    ecg.runRows.push_back(insertEcg(p, first, piece));
    ecg.writtenSamples = ecg.run.samples.size();
    ecg.writtenBlocks = ecg.run.blocks.size();
    p.lastUtc = std::max(p.lastUtc, ecg.timeOf(ecg.samples));
}

void JournalWriter::writePendingRates(PatientState& p)
{
    RatesState& rates = p.rates;
    if (rates.run.size() <= rates.written)
        return;
    const std::vector<RateUpdate> piece(rates.run.begin() + static_cast<std::ptrdiff_t>(rates.written),
                                        rates.run.end());
    rates.runRows.push_back(insertRates(p, piece));
    rates.written = rates.run.size();
}

void JournalWriter::writePending(PatientState& p)
{
    writePendingEcg(p);
    writePendingRates(p);
    if (p.lastUtc != p.touchedUtc) {
        m_sql->touchPatient.bind(1, p.id).bind(2, p.lastUtc).run();
        p.touchedUtc = p.lastUtc;
    }
}

std::int64_t JournalWriter::usedBytes()
{
    return (m_db->queryInt("PRAGMA page_count") - m_db->queryInt("PRAGMA freelist_count")) *
           m_db->queryInt("PRAGMA page_size");
}

bool JournalWriter::deleteOlderThan(std::int64_t cutoffUtc, std::chrono::steady_clock::time_point deadline)
{
    static constexpr const char* kDeletes[] = {
        "DELETE FROM ecg WHERE id IN (SELECT id FROM ecg WHERE end_us < ?1 LIMIT 400)",
        "DELETE FROM rates WHERE id IN (SELECT id FROM rates WHERE end_us < ?1 LIMIT 400)",
        "DELETE FROM events WHERE id IN (SELECT id FROM events WHERE time_us < ?1 LIMIT 400)",
    };
    for (const char* sql : kDeletes) {
        Statement s(*m_db, sql);
        for (;;) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            Transaction t(*m_db);
            s.bind(1, cutoffUtc).run();
            const std::int64_t changed = m_db->changes();
            t.commit();
            if (changed == 0)
                break;
        }
    }
    return true;
}

void JournalWriter::maintain(std::chrono::milliseconds budget)
{
    const auto deadline = std::chrono::steady_clock::now() + budget;
    const std::int64_t now = nowUtc();
    const std::int64_t cutoff = now - std::int64_t(m_options.hours) * 3600 * 1'000'000;
    if (!deleteOlderThan(cutoff, deadline))
        return;
    // Patients whose every record is older than the retention time go too (their names included).
    {
        Transaction t(*m_db);
        Statement s(*m_db, "DELETE FROM patients WHERE updated_us < ?1 RETURNING server, patient_id");
        s.bind(1, cutoff);
        while (s.step())
            m_patients.erase(JournalPatientKey{s.text(0), s.text(1)});
        s.reset();
        t.commit();
    }
    // Beyond the size limit the oldest data goes, ten minutes at a time.
    while (usedBytes() > m_options.maxBytes) {
        const std::int64_t oldest = m_db->queryInt(
            "SELECT min(t) FROM (SELECT min(end_us) AS t FROM ecg UNION ALL SELECT min(end_us) FROM rates UNION ALL "
            "SELECT min(time_us) FROM events)");
        if (oldest == 0 || !deleteOlderThan(oldest + 60'000'000, deadline))
            break;
    }
    // Free pages beyond a reserve (an eighth of the limit, at most 8 MB) go back to the file system;
    // the reserve is reused by the next inserts.
    const std::int64_t pageSize = m_db->queryInt("PRAGMA page_size");
    const std::int64_t reserve = std::min<std::int64_t>(2048, m_options.maxBytes / pageSize / 8);
    const std::int64_t freePages = m_db->queryInt("PRAGMA freelist_count");
    if (freePages > reserve)
        m_db->exec("PRAGMA incremental_vacuum(" + std::to_string(freePages - reserve / 4) + ")");
}

}  // namespace pulsa::journal_detail
