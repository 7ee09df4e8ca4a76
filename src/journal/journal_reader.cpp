#include "journal_reader.h"

#include "journal_events.h"
#include "journal_file.h"
#include "journal_writer.h"

#include <QJsonDocument>

#include <algorithm>
#include <map>

namespace pulsa {

using journal_sql::Statement;

namespace {

std::optional<Species> speciesFrom(const Statement& s, int column)
{
    if (s.isNull(column))
        return std::nullopt;
    const std::string text = s.text(column);
    if (text == "canine")
        return Species::canine;
    if (text == "feline")
        return Species::feline;
    return std::nullopt;
}

// The first sample index of a piece at or after a moment.
std::size_t firstIndexAtOrAfter(const EcgPiece& piece, std::int64_t utc)
{
    if (utc <= piece.startUtc)
        return 0;
    if (utc >= piece.endUtc())
        return piece.samples.size();
    auto i = static_cast<std::size_t>((utc - piece.startUtc) * piece.sampleRate / 1'000'000);
    while (i < piece.samples.size() && piece.timeOf(i) < utc)
        ++i;
    while (i > 0 && piece.timeOf(i - 1) >= utc)
        --i;
    return std::min(i, piece.samples.size());
}

std::optional<int> median(std::vector<int>& values)
{
    if (values.empty())
        return std::nullopt;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2] + 1) / 2;
}

JournalEvent eventFrom(const Statement& s)
{
    JournalEvent e;
    e.id = s.integer(0);
    e.key = {s.text(1), s.text(2)};
    e.utcMicros = s.integer(3);
    e.utcOffsetSeconds = static_cast<int>(s.integer(4));
    e.kind = s.text(5);
    e.fields = QJsonDocument::fromJson(QByteArray::fromStdString(s.text(6))).object();
    return e;
}

constexpr const char* kEventColumns =
    "SELECT e.id, p.server, p.patient_id, e.time_us, e.utc_offset, e.kind, e.fields FROM events e JOIN patients p "
    "ON p.id = e.patient ";

}  // namespace

JournalReader::JournalReader(const std::string& path) : m_db(journal_file::openReadOnly(path)) {}

JournalReader::~JournalReader() = default;

std::optional<std::int64_t> JournalReader::rowOf(const JournalPatientKey& key)
{
    Statement s(*m_db, "SELECT id FROM patients WHERE server = ?1 AND patient_id = ?2");
    s.bind(1, key.serverKey).bind(2, key.patientId);
    if (s.step())
        return s.integer(0);
    return std::nullopt;
}

std::vector<JournalPatient> JournalReader::patients()
{
    // The oldest and newest record of every patient, from the time indexes alone.
    std::map<std::int64_t, std::pair<std::int64_t, std::int64_t>> spans;
    for (const char* sql : {"SELECT patient, min(end_us), max(end_us) FROM ecg GROUP BY patient",
                            "SELECT patient, min(start_us), max(end_us) FROM rates GROUP BY patient",
                            "SELECT patient, min(time_us), max(time_us) FROM events GROUP BY patient"}) {
        Statement s(*m_db, sql);
        while (s.step()) {
            auto [it, added] = spans.try_emplace(s.integer(0), s.integer(1), s.integer(2));
            if (!added) {
                it->second.first = std::min(it->second.first, s.integer(1));
                it->second.second = std::max(it->second.second, s.integer(2));
            }
        }
    }
    // An ECG chunk found by its end starts up to its length earlier.
    Statement firstEcg(*m_db, "SELECT min(start_us) FROM ecg WHERE end_us < ?2 AND end_us >= ?1 AND patient = ?3");
    std::vector<JournalPatient> result;
    Statement s(*m_db,
                "SELECT id, server, patient_id, name, species, server_name FROM patients WHERE patient_id != '' "
                "ORDER BY server, patient_id");
    while (s.step()) {
        auto span = spans.find(s.integer(0));
        if (span == spans.end())
            continue;
        JournalPatient p;
        p.key = {s.text(1), s.text(2)};
        p.name = s.text(3);
        p.species = speciesFrom(s, 4);
        p.serverName = s.text(5);
        p.firstUtc = span->second.first;
        p.lastUtc = span->second.second;
        firstEcg.bind(1, p.firstUtc).bind(2, p.firstUtc + journal_detail::kEcgMaxSpanMicros).bind(3, s.integer(0));
        if (firstEcg.step() && !firstEcg.isNull(0))
            p.firstUtc = std::min(p.firstUtc, firstEcg.integer(0));
        firstEcg.reset();
        result.push_back(std::move(p));
    }
    return result;
}

std::optional<JournalPatient> JournalReader::patient(const JournalPatientKey& key)
{
    for (JournalPatient& p : patients())
        if (p.key == key)
            return std::move(p);
    return std::nullopt;
}

std::optional<JournalPatient> JournalReader::patientDetails(const JournalPatientKey& key)
{
    Statement s(*m_db, "SELECT name, species, server_name FROM patients WHERE server = ?1 AND patient_id = ?2");
    s.bind(1, key.serverKey).bind(2, key.patientId);
    if (!s.step())
        return std::nullopt;
    JournalPatient p;
    p.key = key;
    p.name = s.text(0);
    p.species = speciesFrom(s, 1);
    p.serverName = s.text(2);
    return p;
}

std::vector<std::string> JournalReader::serversOf(const std::string& patientId)
{
    std::vector<std::string> servers;
    Statement s(*m_db, "SELECT server FROM patients WHERE patient_id = ?1 ORDER BY server");
    s.bind(1, patientId);
    while (s.step())
        servers.push_back(s.text(0));
    return servers;
}

std::vector<JournalEvent> JournalReader::events(const JournalEventFilter& filter)
{
    std::string sql = std::string(kEventColumns) + "WHERE 1";
    int next = 1;
    std::vector<std::pair<int, std::string>> texts;
    std::vector<std::pair<int, std::int64_t>> numbers;
    if (filter.fromUtc) {
        sql += " AND e.time_us >= ?" + std::to_string(next);
        numbers.emplace_back(next++, *filter.fromUtc);
    }
    if (filter.toUtc) {
        sql += " AND e.time_us < ?" + std::to_string(next);
        numbers.emplace_back(next++, *filter.toUtc);
    }
    if (filter.serverKey) {
        sql += " AND p.server = ?" + std::to_string(next);
        texts.emplace_back(next++, *filter.serverKey);
    }
    if (filter.patientId) {
        sql += " AND p.patient_id = ?" + std::to_string(next);
        texts.emplace_back(next++, *filter.patientId);
    }
    if (!filter.kinds.empty()) {
        sql += " AND e.kind IN (";
        for (std::size_t i = 0; i < filter.kinds.size(); ++i) {
            sql += (i ? ", ?" : "?") + std::to_string(next);
            texts.emplace_back(next++, filter.kinds[i]);
        }
        sql += ")";
    }
    sql += " ORDER BY e.id";
    Statement s(*m_db, sql);
    for (const auto& [index, value] : texts)
        s.bind(index, value);
    for (const auto& [index, value] : numbers)
        s.bind(index, value);
    std::vector<JournalEvent> result;
    while (s.step())
        result.push_back(eventFrom(s));
    return result;
}

std::vector<EcgPiece> JournalReader::ecg(const JournalPatientKey& key, std::int64_t fromUtc, std::int64_t toUtc)
{
    std::vector<EcgPiece> pieces;
    const auto row = rowOf(key);
    if (!row || toUtc <= fromUtc)
        return pieces;
    Statement s(*m_db,
                "SELECT segment, start_us, utc_offset, sample_rate, data FROM ecg WHERE end_us > ?1 AND end_us <= ?2 "
                "AND patient = ?3 AND start_us < ?4 ORDER BY id");
    s.bind(1, fromUtc).bind(2, toUtc + journal_detail::kEcgMaxSpanMicros).bind(3, *row).bind(4, toUtc);
    while (s.step()) {
        EcgPiece chunk;
        chunk.segment = s.integer(0);
        chunk.startUtc = s.integer(1);
        chunk.utcOffsetSeconds = static_cast<int>(s.integer(2));
        chunk.sampleRate = static_cast<int>(s.integer(3));
        chunk.samples = decodeEcgChunk(s.blob(4), s.blobSize(4)).samples;
        if (chunk.sampleRate <= 0)
            continue;
        const std::size_t first = firstIndexAtOrAfter(chunk, fromUtc);
        const std::size_t last = firstIndexAtOrAfter(chunk, toUtc);
        if (first >= last)
            continue;
        const std::int64_t start = chunk.timeOf(first);
        EcgPiece* previous = pieces.empty() ? nullptr : &pieces.back();
        const std::int64_t period = 1'000'000 / chunk.sampleRate;
        // Chunks that follow on without a gap form one piece (segments that touch included: a stall
        // whose backlog moved the later segment back onto the earlier one lost nothing).
        if (previous && previous->sampleRate == chunk.sampleRate &&
            std::abs(start - previous->endUtc()) <= (previous->segment == chunk.segment ? period : period / 2)) {
            previous->samples.insert(previous->samples.end(), chunk.samples.begin() + std::ptrdiff_t(first),
                                     chunk.samples.begin() + std::ptrdiff_t(last));
            continue;
        }
        chunk.samples = std::vector<int>(chunk.samples.begin() + std::ptrdiff_t(first),
                                         chunk.samples.begin() + std::ptrdiff_t(last));
        chunk.startUtc = start;
        pieces.push_back(std::move(chunk));
    }
    return pieces;
}

std::vector<RateUpdate> JournalReader::rates(const JournalPatientKey& key, std::int64_t fromUtc, std::int64_t toUtc)
{
    std::vector<RateUpdate> result;
    const auto row = rowOf(key);
    if (!row || toUtc <= fromUtc)
        return result;
    Statement s(*m_db,
                "SELECT data FROM rates WHERE end_us >= ?1 AND end_us <= ?2 AND patient = ?3 AND start_us < ?4 "
                "ORDER BY id");
    s.bind(1, fromUtc).bind(2, toUtc + journal_detail::kRatesMaxSpanMicros).bind(3, *row).bind(4, toUtc);
    while (s.step())
        for (const RateUpdate& u : decodeRatesChunk(s.blob(0), s.blobSize(0)))
            if (u.utcMicros >= fromUtc && u.utcMicros < toUtc)
                result.push_back(u);
    return result;
}

std::vector<RateMedian> JournalReader::minuteMedians(const JournalPatientKey& key, std::int64_t fromUtc,
                                                     std::int64_t toUtc)
{
    constexpr std::int64_t kMinute = 60'000'000;
    std::map<std::int64_t, std::pair<std::vector<int>, std::vector<int>>> minutes;
    for (const RateUpdate& u : rates(key, fromUtc, toUtc)) {
        const std::int64_t minute = u.utcMicros - ((u.utcMicros % kMinute) + kMinute) % kMinute;
        auto& [hr, rr] = minutes[minute];
        if (u.hr && *u.hr >= 0)
            hr.push_back(*u.hr);
        if (u.rr && *u.rr >= 0)
            rr.push_back(*u.rr);
    }
    std::vector<RateMedian> result;
    for (auto& [minute, values] : minutes) {
        RateMedian m{minute, median(values.first), median(values.second)};
        if (m.hr || m.rr)
            result.push_back(m);
    }
    return result;
}

std::optional<JournalEvent> JournalReader::alarmNear(const JournalPatientKey& key, std::int64_t atUtc, bool after)
{
    const auto row = rowOf(key);
    if (!row)
        return std::nullopt;
    const std::string sql = std::string(kEventColumns) +
                            (after ? "WHERE e.patient = ?1 AND e.kind = 'alarmRaised' AND e.time_us > ?2 ORDER BY "
                                     "e.time_us, e.id LIMIT 1"
                                   : "WHERE e.patient = ?1 AND e.kind = 'alarmRaised' AND e.time_us < ?2 ORDER BY "
                                     "e.time_us DESC, e.id DESC LIMIT 1");
    Statement s(*m_db, sql);
    s.bind(1, *row).bind(2, atUtc);
    if (s.step())
        return eventFrom(s);
    return std::nullopt;
}

std::optional<JournalEvent> JournalReader::previousAlarm(const JournalPatientKey& key, std::int64_t atUtc)
{
    return alarmNear(key, atUtc, false);
}

std::optional<JournalEvent> JournalReader::nextAlarm(const JournalPatientKey& key, std::int64_t atUtc)
{
    return alarmNear(key, atUtc, true);
}

std::optional<std::pair<std::int64_t, std::int64_t>> JournalReader::span()
{
    Statement s(*m_db,
                "SELECT min(a), max(b) FROM (SELECT (SELECT start_us FROM ecg ORDER BY end_us LIMIT 1) AS a, "
                "(SELECT max(end_us) FROM ecg) AS b UNION ALL SELECT min(start_us), max(end_us) FROM rates "
                "UNION ALL SELECT min(time_us), max(time_us) FROM events)");
    if (!s.step() || s.isNull(0))
        return std::nullopt;
    return std::make_pair(s.integer(0), s.integer(1));
}

}  // namespace pulsa
