#include "journal_commands.h"

#include "core/date_time_parser.h"
#include "core/jsonify.h"
#include "core/pulsa_strings.h"
#include "journal/edf_export.h"
#include "journal/journal_ecg_window.h"
#include "journal/journal_reader.h"
#include "journal/journal_time.h"
#include "reports/ecg_report.h"
#include "reports/pdf_file_path.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

namespace pulsa::journal_tool {

namespace {

using tools::Arguments;
using tools::UsageError;

std::string jsonLine(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

std::int64_t timeArgument(const std::string& text, const char* what)
{
    try {
        return parseDateTime(text).microsSinceEpoch();
    } catch (const PulsaException&) {
        throw UsageError(std::string(what) + " is not a date-time (local, e.g. 2024-03-07T03:12:00): " + text);
    }
}

// The patient the command means: the id on the one server that has it, or on --server. An id
// found on two servers needs --server, or the data of one would pass for the other's.
JournalPatientKey patientArgument(JournalReader& reader, const std::string& patientId, const Arguments& a)
{
    const std::vector<std::string> servers = reader.serversOf(patientId);
    if (const std::string* server = a.option("--server")) {
        if (std::find(servers.begin(), servers.end(), *server) == servers.end())
            throw PulsaException(Error::notFound("no patient " + patientId + " of " + *server + " in the journal"));
        return {*server, patientId};
    }
    if (servers.empty())
        throw PulsaException(Error::notFound("no patient " + patientId + " in the journal"));
    if (servers.size() > 1) {
        std::string names;
        for (const std::string& s : servers)
            names += (names.empty() ? "" : ", ") + s;
        throw UsageError("patient " + patientId + " is in the journal from several servers (" + names +
                         "): choose one with --server HOST:PORT");
    }
    return {servers.front(), patientId};
}

void applyLanguage(const Arguments& a)
{
    const std::string* lang = a.option("--lang");
    if (!lang)
        return;
    if (*lang != "en" && *lang != "ko")
        throw UsageError("--lang takes en or ko, not " + *lang);
    QLocale::setDefault(QLocale(q(*lang)));
}

std::string outArgument(const Arguments& a, const std::string& command, const char* what)
{
    const std::string* out = a.option("--out");
    if (!out || out->empty())
        throw UsageError(command + " needs --out " + what);
    return *out;
}

Future<void> listPatients(std::string file, LineWriter writeLine)
{
    JournalReader reader(file);
    for (const JournalPatient& p : reader.patients()) {
        QJsonObject line;
        line.insert(QStringLiteral("patientId"), q(p.key.patientId));
        line.insert(QStringLiteral("name"), q(p.name));
        line.insert(QStringLiteral("species"), p.species ? QJsonValue(q(speciesToJson(*p.species))) : QJsonValue());
        line.insert(QStringLiteral("server"), q(p.key.serverKey));
        line.insert(QStringLiteral("serverName"), q(p.serverName));
        line.insert(QStringLiteral("first"), q(journalLocalTimeText(p.firstUtc)));
        line.insert(QStringLiteral("last"), q(journalLocalTimeText(p.lastUtc)));
        writeLine(jsonLine(line));
    }
    return makeReadyFuture();
}

Future<void> listEvents(std::string file, JournalEventFilter filter, LineWriter writeLine)
{
    JournalReader reader(file);
    for (const JournalEvent& e : reader.events(filter)) {
        QJsonObject line;
        line.insert(QStringLiteral("time"), q(journalTimeText(e.utcMicros, e.utcOffsetSeconds)));
        line.insert(QStringLiteral("patientId"),
                    e.key.patientId.empty() ? QJsonValue() : QJsonValue(q(e.key.patientId)));
        line.insert(QStringLiteral("server"), q(e.key.serverKey));
        line.insert(QStringLiteral("kind"), q(e.kind));
        for (auto it = e.fields.begin(); it != e.fields.end(); ++it)
            if (!line.contains(it.key()))
                line.insert(it.key(), it.value());
        writeLine(jsonLine(line));
    }
    return makeReadyFuture();
}

Future<void> exportEdfFile(std::string file, std::string patientId, std::int64_t from, std::int64_t to, Arguments a,
                           std::string out, LineWriter writeLine)
{
    JournalReader reader(file);
    const JournalPatientKey key = patientArgument(reader, patientId, a);
    const EdfExportResult r = exportEdf(reader, key, from, to, out);
    QJsonObject line;
    line.insert(QStringLiteral("event"), QStringLiteral("saved"));
    line.insert(QStringLiteral("path"), q(r.path));
    line.insert(QStringLiteral("start"), q(journalLocalTimeText(r.startUtc)));
    line.insert(QStringLiteral("seconds"), qint64(r.seconds));
    line.insert(QStringLiteral("sampleRate"), r.sampleRate);
    line.insert(QStringLiteral("samples"), qint64(r.samples));
    line.insert(QStringLiteral("gaps"), r.gaps);
    line.insert(QStringLiteral("clippedSamples"), qint64(r.clippedSamples));
    line.insert(QStringLiteral("annotations"), r.annotations);
    writeLine(jsonLine(line));
    return makeReadyFuture();
}

struct PreparedReport {
    EcgReportInput input;
    QString fileName;
    std::int64_t samples = 0;
};

// Reads the 40 s and lays them out as the report's rows (before anything asynchronous, so a usage
// error is still answered as one).
PreparedReport prepareEcgReport(const std::string& file, const std::string& patientId, std::int64_t at,
                                const Arguments& a)
{
    JournalReader reader(file);
    const JournalPatientKey key = patientArgument(reader, patientId, a);
    JournalEcgWindow window = readEcgWindow(reader, key, at, kEcgWindowMicros);
    if (window.samples == 0)
        throw PulsaException(Error::notFound("no ECG of patient " + patientId + " on " + key.serverKey +
                                             " in the journal in the 40 s from " + journalLocalTimeText(at)));
    PreparedReport prepared;
    const EcgRecord record = window.record();
    prepared.samples = window.samples;
    prepared.fileName = EcgReport::fileName(record);
    prepared.input = EcgReportInput::ofJournal(record, std::move(window.rows), window.fromUtc, window.toUtc,
                                               PulsaStrings::of(QLocale()));
    return prepared;
}

Future<void> saveEcgReport(PreparedReport prepared, std::int64_t at, QString folder, LineWriter writeLine)
{
    const std::int64_t samples = prepared.samples;
    Future<PdfDocument> generated = EcgReport::generate(std::move(prepared.input));
    const PdfDocument document = co_await generated;
    Future<QString> saved = savePdf(document, prepared.fileName, folder);
    const QString path = co_await saved;
    QJsonObject line;
    line.insert(QStringLiteral("event"), QStringLiteral("saved"));
    line.insert(QStringLiteral("path"), path);
    line.insert(QStringLiteral("from"), q(journalLocalTimeText(at)));
    line.insert(QStringLiteral("to"), q(journalLocalTimeText(at + kEcgWindowMicros)));
    line.insert(QStringLiteral("samples"), qint64(samples));
    writeLine(jsonLine(line));
}

}  // namespace

const std::vector<Command>& commands()
{
    static const std::vector<Command> kCommands = {
        {"patients", "patients FILE",
         "one line per patient in the journal: patientId, name, species, server, first and last time",
         [](const std::vector<std::string>& args, const LineWriter& writeLine) {
             const Arguments a = Arguments::parse(args, 1, {});
             return listPatients(a.positional[0], writeLine);
         }},
        {"events", "events FILE [--patient ID] [--server HOST:PORT] [--since ISO] [--until ISO]",
         "one line per event in the order written: time, patientId, server, kind and the event's fields",
         [](const std::vector<std::string>& args, const LineWriter& writeLine) {
             const Arguments a = Arguments::parse(args, 1, {"--patient", "--server", "--since", "--until"});
             JournalEventFilter filter;
             if (const std::string* v = a.option("--patient"))
                 filter.patientId = *v;
             if (const std::string* v = a.option("--server"))
                 filter.serverKey = *v;
             if (const std::string* v = a.option("--since"))
                 filter.fromUtc = timeArgument(*v, "--since");
             if (const std::string* v = a.option("--until"))
                 filter.toUtc = timeArgument(*v, "--until");
             return listEvents(a.positional[0], filter, writeLine);
         }},
        {"export-edf", "export-edf FILE PATIENT_ID FROM TO --out OUT.edf [--server HOST:PORT]",
         "writes the patient's ECG, HR and RR with alarms and losses as annotations to an EDF+ file",
         [](const std::vector<std::string>& args, const LineWriter& writeLine) {
             const Arguments a = Arguments::parse(args, 4, {"--out", "--server"});
             const std::string out = outArgument(a, "export-edf", "OUT.edf");
             const std::int64_t from = timeArgument(a.positional[2], "FROM");
             const std::int64_t to = timeArgument(a.positional[3], "TO");
             if (to <= from)
                 throw UsageError("TO must be later than FROM");
             return exportEdfFile(a.positional[0], a.positional[1], from, to, a, out, writeLine);
         }},
        {"export-ecg-pdf", "export-ecg-pdf FILE PATIENT_ID AT --out DIR [--server HOST:PORT] [--lang en|ko]",
         "writes the one-page ECG report of the 40 s from AT into DIR under the station's file name",
         [](const std::vector<std::string>& args, const LineWriter& writeLine) {
             const Arguments a = Arguments::parse(args, 3, {"--out", "--server", "--lang"});
             const std::string out = outArgument(a, "export-ecg-pdf", "DIR");
             const std::int64_t at = timeArgument(a.positional[2], "AT");
             applyLanguage(a);
             return saveEcgReport(prepareEcgReport(a.positional[0], a.positional[1], at, a), at, q(out), writeLine);
         }},
    };
    return kCommands;
}

}  // namespace pulsa::journal_tool
