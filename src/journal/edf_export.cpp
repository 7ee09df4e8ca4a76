#include "edf_export.h"

#include "journal_events.h"
#include "journal_reader.h"

#include "core/error.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <edflib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>

namespace pulsa {

namespace {

constexpr int kDigitalMin = -32768;
constexpr int kDigitalMax = 32767;
constexpr std::int64_t kSecond = 1'000'000;
// A rate reading stands for the seconds after it until the next one, at most this long.
constexpr std::int64_t kRateHoldMicros = 3 * kSecond;

struct Annotation {
    std::int64_t onsetMicros = 0;  // from the file's start
    std::int64_t durationMicros = -1;
    std::string text;
};

// EDF headers hold printable ASCII only; anything else becomes "_".
std::string asciiOnly(const std::string& text)
{
    std::string out;
    for (unsigned char c : text)
        out.push_back(c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '_');
    return out;
}

std::string seconds(std::int64_t micros)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", double(micros) / kSecond);
    return text;
}

std::string number(const QJsonValue& v)
{
    return v.isDouble() ? std::to_string(v.toInt()) : std::string("--");
}

// What an annotation says about an event; empty for the kinds an export leaves out.
std::string describe(const JournalEvent& e)
{
    namespace ev = journal_events;
    auto types = [&] {
        std::string text;
        for (const QJsonValue& t : e.fields.value(QStringLiteral("types")).toArray())
            text += (text.empty() ? "" : ",") + t.toString().toStdString();
        return text;
    };
    if (e.kind == ev::kAlarmRaised) {
        const QJsonObject l = e.fields.value(QStringLiteral("limits")).toObject();
        return "alarm " + types() + " HR " + number(e.fields.value(QStringLiteral("hr"))) + " RR " +
               number(e.fields.value(QStringLiteral("rr"))) + " (limits HR " +
               number(l.value(QStringLiteral("hrLow"))) + "-" + number(l.value(QStringLiteral("hrHigh"))) + ", RR " +
               number(l.value(QStringLiteral("rrLow"))) + "-" + number(l.value(QStringLiteral("rrHigh"))) + ")";
    }
    if (e.kind == ev::kAlarmCleared)
        return "alarm cleared " + types();
    if (e.kind == ev::kStreamLost || e.kind == ev::kStreamRegained || e.kind == ev::kServerLost ||
        e.kind == ev::kServerRegained || e.kind == ev::kSnoozeStarted || e.kind == ev::kSnoozeEnded ||
        e.kind == ev::kAlarmLogCleared || e.kind == ev::kRecordingStarted || e.kind == ev::kRecordingStopped) {
        // Plain "key=value" words: annotation readers show the text as it is.
        std::string text = e.kind;
        for (auto it = e.fields.begin(); it != e.fields.end(); ++it) {
            const QJsonValue v = it.value();
            const QString value =
                v.isString() ? v.toString()
                : v.isBool()
                    ? QString::fromLatin1(v.toBool() ? "true" : "false")
                    : QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
            text += " " + it.key().toStdString() + "=" + value.toStdString();
        }
        return text;
    }
    return {};
}

class EdfFile {
public:
    EdfFile(const std::string& path, int annotationSignals) : m_path(path)
    {
        m_handle = edfopen_file_writeonly(path.c_str(), EDFLIB_FILETYPE_EDFPLUS, 3);
        if (m_handle < 0)
            throw PulsaException(
                Error::fileSystem("cannot write " + path + " (EDFlib error " + std::to_string(m_handle) + ")"));
        edf_set_number_of_annotation_signals(m_handle, annotationSignals);
    }
    ~EdfFile()
    {
        if (m_handle >= 0)
            edfclose_file(m_handle);
    }
    int handle() const { return m_handle; }
    void check(int result, const char* what) const
    {
        if (result != 0)
            throw PulsaException(Error::fileSystem("cannot write " + m_path + ": " + what));
    }
    void close()
    {
        const int result = edfclose_file(m_handle);
        m_handle = -1;
        check(result, "closing the file failed");
    }

private:
    std::string m_path;
    int m_handle = -1;
};

void describeSignal(EdfFile& f, int signal, int frequency, const char* label, const char* unit)
{
    const int h = f.handle();
    f.check(edf_set_samplefrequency(h, signal, frequency), "sample frequency");
    f.check(edf_set_physical_maximum(h, signal, kDigitalMax), "physical maximum");
    f.check(edf_set_physical_minimum(h, signal, kDigitalMin), "physical minimum");
    f.check(edf_set_digital_maximum(h, signal, kDigitalMax), "digital maximum");
    f.check(edf_set_digital_minimum(h, signal, kDigitalMin), "digital minimum");
    f.check(edf_set_label(h, signal, label), "label");
    f.check(edf_set_physical_dimension(h, signal, unit), "unit");
}

// Rate values per second of the file: the latest reading in or before the second, if recent.
std::pair<std::vector<int>, std::vector<int>> rateSeconds(const std::vector<RateUpdate>& updates, std::int64_t startUtc,
                                                          std::int64_t secondsCount)
{
    std::vector<int> hr(static_cast<std::size_t>(secondsCount), 0);
    std::vector<int> rr(static_cast<std::size_t>(secondsCount), 0);
    std::vector<RateUpdate> sorted = updates;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const RateUpdate& a, const RateUpdate& b) { return a.utcMicros < b.utcMicros; });
    std::size_t next = 0;
    std::optional<RateUpdate> latest;
    for (std::int64_t k = 0; k < secondsCount; ++k) {
        const std::int64_t end = startUtc + (k + 1) * kSecond;
        while (next < sorted.size() && sorted[next].utcMicros < end)
            latest = sorted[next++];
        if (latest && end - latest->utcMicros <= kRateHoldMicros) {
            hr[std::size_t(k)] = std::clamp(latest->hr.value_or(0), kDigitalMin, kDigitalMax);
            rr[std::size_t(k)] = std::clamp(latest->rr.value_or(0), kDigitalMin, kDigitalMax);
        }
    }
    return {hr, rr};
}

}  // namespace

EdfExportResult exportEdf(JournalReader& reader, const JournalPatientKey& key, std::int64_t fromUtc, std::int64_t toUtc,
                          const std::string& outPath)
{
    const std::vector<EcgPiece> pieces = reader.ecg(key, fromUtc, toUtc);
    if (pieces.empty())
        throw PulsaException(Error::notFound("no ECG of patient " + key.patientId + " on " + key.serverKey +
                                             " in the journal in that time range"));
    EdfExportResult result;
    result.path = outPath;
    const int rate = pieces.front().sampleRate;
    const std::int64_t start = pieces.front().startUtc;
    result.sampleRate = rate;
    result.startUtc = start;
    std::vector<Annotation> annotations;
    auto at = [&](std::int64_t index) { return index * kSecond / rate; };

    // The ECG on one continuous time line.
    std::vector<int> ecg;
    for (const EcgPiece& piece : pieces) {
        if (piece.sampleRate != rate) {
            annotations.push_back({at(std::int64_t(ecg.size())), piece.endUtc() - piece.startUtc,
                                   "ECG at " + std::to_string(piece.sampleRate) + " Hz not exported"});
            continue;
        }
        const auto cursor = static_cast<std::int64_t>(ecg.size());
        const std::int64_t target =
            static_cast<std::int64_t>(std::llround(double(piece.startUtc - start) * rate / kSecond));
        if (target > cursor) {
            annotations.push_back(
                {at(cursor), at(target) - at(cursor), "gap: no ECG for " + seconds(at(target - cursor))});
            ecg.resize(static_cast<std::size_t>(target), 0);
            ++result.gaps;
        } else if (target < cursor - 1) {
            annotations.push_back(
                {at(cursor), -1,
                 "clock set back: the following times are moved " + seconds(at(cursor - target)) + " later"});
        }
        ecg.insert(ecg.end(), piece.samples.begin(), piece.samples.end());
        result.samples += static_cast<std::int64_t>(piece.samples.size());
    }
    // Out-of-range samples are clipped to the edge and each run of them annotated.
    for (std::size_t i = 0; i < ecg.size();) {
        if (ecg[i] >= kDigitalMin && ecg[i] <= kDigitalMax) {
            ++i;
            continue;
        }
        const std::size_t first = i;
        while (i < ecg.size() && (ecg[i] < kDigitalMin || ecg[i] > kDigitalMax)) {
            ecg[i] = std::clamp(ecg[i], kDigitalMin, kDigitalMax);
            ++i;
        }
        result.clippedSamples += std::int64_t(i - first);
        annotations.push_back({at(std::int64_t(first)), at(std::int64_t(i - first)),
                               "ECG clipped: " + std::to_string(i - first) + " samples beyond +-32767 uV"});
    }
    const std::int64_t records = (static_cast<std::int64_t>(ecg.size()) + rate - 1) / rate;
    result.seconds = records;
    const std::int64_t end = start + records * kSecond;
    ecg.resize(static_cast<std::size_t>(records * rate), 0);

    // Events of the patient and of its server as a whole.
    JournalEventFilter filter;
    filter.serverKey = key.serverKey;
    filter.fromUtc = start;
    filter.toUtc = end;
    for (const JournalEvent& e : reader.events(filter)) {
        if (!e.key.patientId.empty() && e.key.patientId != key.patientId)
            continue;
        const std::string text = describe(e);
        if (!text.empty())
            annotations.push_back({e.utcMicros - start, -1, text});
    }
    const auto [hr, rr] = rateSeconds(reader.rates(key, start - kRateHoldMicros, end), start, records);

    // EDFlib keeps annotations in a signal of each record; give it room for all of them.
    const int annotationSignals = std::clamp(
        static_cast<int>((std::int64_t(annotations.size()) + records - 1) / std::max<std::int64_t>(records, 1)) + 1, 1,
        64);
    const std::string temporary = outPath + ".part";
    std::error_code ec;
    try {
        EdfFile file(temporary, annotationSignals);
        const int h = file.handle();
        describeSignal(file, 0, rate, "ECG", "uV");
        describeSignal(file, 1, 1, "HR", "bpm");
        describeSignal(file, 2, 1, "RR", "rpm");
        // Local time of the first sample, with the offset in force then.
        const std::int64_t local = start + std::int64_t(pieces.front().utcOffsetSeconds) * kSecond;
        const std::time_t localSeconds =
            static_cast<std::time_t>((local >= 0 ? local : local - (kSecond - 1)) / kSecond);
        std::tm t{};
        gmtime_r(&localSeconds, &t);
        file.check(edf_set_startdatetime(h, t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec),
                   "start time");
        const std::int64_t subsecond = local - std::int64_t(localSeconds) * kSecond;  // µs
        file.check(edf_set_subsecond_starttime(h, static_cast<int>(subsecond / 100 * 1000)), "start time");
        std::optional<JournalPatient> patient = reader.patient(key);
        edf_set_patientname(h, asciiOnly(patient ? patient->name : std::string()).c_str());
        edf_set_patientcode(h, asciiOnly(key.patientId).c_str());
        edf_set_recording_additional(h, asciiOnly(key.serverKey).c_str());
        edf_set_equipment(h, "Central Pulsa journal");
        std::vector<int> record(static_cast<std::size_t>(rate) + 2);
        for (std::int64_t k = 0; k < records; ++k) {
            std::copy_n(ecg.begin() + std::ptrdiff_t(k * rate), rate, record.begin());
            record[std::size_t(rate)] = hr[std::size_t(k)];
            record[std::size_t(rate) + 1] = rr[std::size_t(k)];
            file.check(edf_blockwrite_digital_samples(h, record.data()), "writing samples failed");
        }
        for (const Annotation& a : annotations) {
            const std::string text = a.text.substr(0, EDFLIB_MAX_ANNOTATION_LEN);
            file.check(edfwrite_annotation_utf8(h, std::max<std::int64_t>(a.onsetMicros, 0) / 100,
                                                a.durationMicros < 0 ? -1 : a.durationMicros / 100, text.c_str()),
                       "writing an annotation failed");
        }
        file.close();
        std::filesystem::rename(temporary, outPath, ec);
        if (ec)
            throw PulsaException(Error::fileSystem("cannot write " + outPath + ": " + ec.message(), ec.value()));
    } catch (...) {
        std::filesystem::remove(temporary, ec);
        throw;
    }
    result.annotations = static_cast<int>(annotations.size());
    return result;
}

}  // namespace pulsa
