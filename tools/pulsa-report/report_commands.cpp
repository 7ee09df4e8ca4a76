#include "report_commands.h"

#include "server_session.h"

#include "core/ecg_rows.h"
#include "core/jsonify.h"
#include "core/pulsa_strings.h"
#include "reports/ecg_report.h"
#include "reports/pdf_file_path.h"
#include "reports/vital_signs_bloc.h"
#include "reports/vital_signs_report.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <algorithm>
#include <memory>

namespace pulsa::report {

namespace {

std::string jsonLine(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

ServerAddress addressArgument(const std::string& text)
{
    auto address = parseServerAddress(text);
    if (!address)
        throw UsageError("not a HOST:PORT address: " + text);
    return *address;
}

// --lang en|ko, or the locale of the environment; picks the texts of reports that have them.
void applyLanguage(const Arguments& arguments)
{
    auto it = arguments.options.find("--lang");
    if (it == arguments.options.end())
        return;
    if (it->second != "en" && it->second != "ko")
        throw UsageError("--lang takes en or ko, not " + it->second);
    QLocale::setDefault(QLocale(QString::fromStdString(it->second)));
}

Future<void> listPatients(ServerAddress address, LineWriter writeLine)
{
    ServerSession session(address);
    Future<std::vector<Patient>> listing = session.patients();
    const std::vector<Patient> patients = co_await listing;
    for (const Patient& p : patients) {
        QJsonObject line;
        line.insert(QStringLiteral("patientId"), QString::fromStdString(p.patientId));
        line.insert(QStringLiteral("patientName"), QString::fromStdString(p.patientName));
        line.insert(QStringLiteral("species"),
                    p.species ? QJsonValue(QString::fromStdString(speciesToJson(*p.species))) : QJsonValue());
        line.insert(QStringLiteral("admissionDate"), QString::fromStdString(dateTimeToJson(p.admissionDate)));
        writeLine(jsonLine(line));
    }
}

Future<void> saveVitals(ServerAddress address, std::string patientId, QString folder, LineWriter writeLine)
{
    ServerSession session(address);
    Future<Patient> lookup = session.patient(patientId);
    const Patient patient = co_await lookup;
    Future<std::vector<VitalSigns>> listing = session.vitalSigns(patientId);
    std::vector<VitalSigns> records = co_await listing;
    if (records.empty())
        throw PulsaException(
            Error::notFound("no vital signs recorded for " + patientId + " (" + patient.patientName + ")"));
    const std::size_t count = records.size();
    VitalSignsBloc reports;
    Future<QString> saved = reports.saveVitalSignsPdf(patient, std::move(records), folder);
    const QString path = co_await saved;
    QJsonObject line;
    line.insert(QStringLiteral("event"), QStringLiteral("saved"));
    line.insert(QStringLiteral("path"), path);
    line.insert(QStringLiteral("pages"), VitalSignsReport::pageCount(count));
    line.insert(QStringLiteral("records"), qint64(count));
    writeLine(jsonLine(line));
}

QJsonObject recordLine(const EcgRecord& r)
{
    QJsonObject line;
    line.insert(QStringLiteral("key"), r.key);
    line.insert(QStringLiteral("startDate"), QString::fromStdString(dateTimeToJson(r.startDate)));
    line.insert(QStringLiteral("averageHr"), r.averageHr);
    line.insert(QStringLiteral("sampleRate"), r.sampleRate);
    line.insert(QStringLiteral("isRecording"), r.isRecording);
    return line;
}

Future<void> listRecords(ServerAddress address, std::string patientId, LineWriter writeLine)
{
    ServerSession session(address);
    Future<Patient> lookup = session.patient(patientId);
    const Patient patient = co_await lookup;
    Future<std::vector<EcgRecord>> listing = session.ecgRecords(patient);
    const std::vector<EcgRecord> records = co_await listing;
    for (const EcgRecord& r : records)
        writeLine(jsonLine(recordLine(r)));
}

Future<void> saveEcg(ServerAddress address, std::string patientId, int key, QString folder, LineWriter writeLine)
{
    ServerSession session(address);
    Future<Patient> lookup = session.patient(patientId);
    const Patient patient = co_await lookup;
    Future<std::vector<EcgRecord>> listing = session.ecgRecords(patient);
    const std::vector<EcgRecord> records = co_await listing;
    auto record = std::find_if(records.begin(), records.end(), [key](const EcgRecord& r) { return r.key == key; });
    // The header names the recording's start, rate and average: without the recording there is
    // nothing true to print there.
    if (record == records.end())
        throw PulsaException(Error::notFound("no ECG record " + std::to_string(key) + " of " + patientId + " on " +
                                             session.addressText()));
    Future<std::vector<EcgSample>> reading = session.ecgSamples(patientId, key);
    const std::vector<EcgSample> samples = co_await reading;
    std::vector<std::vector<int>> rows = groupEcgRows(samples);
    const std::size_t rowCount = rows.size();
    Future<PdfDocument> generated =
        EcgReport::generate(EcgReportInput::of(*record, std::move(rows), PulsaStrings::of(QLocale())));
    const PdfDocument document = co_await generated;
    Future<QString> saved = savePdf(document, EcgReport::fileName(*record), folder);
    const QString path = co_await saved;
    QJsonObject line;
    line.insert(QStringLiteral("event"), QStringLiteral("saved"));
    line.insert(QStringLiteral("path"), path);
    line.insert(QStringLiteral("blocks"), qint64(samples.size()));
    line.insert(QStringLiteral("rows"), qint64(std::min<std::size_t>(rowCount, kEcgRowsShown)));
    writeLine(jsonLine(line));
}

int keyArgument(const std::string& text)
{
    try {
        std::size_t used = 0;
        const int key = std::stoi(text, &used);
        if (used == text.size())
            return key;
    } catch (const std::exception&) {
    }
    throw UsageError("not a record key: " + text);
}

QString outArgument(const Arguments& a, const std::string& command)
{
    auto out = a.options.find("--out");
    if (out == a.options.end() || out->second.empty())
        throw UsageError(command + " needs --out DIR");
    return QString::fromStdString(out->second);
}

}  // namespace

const std::vector<Command>& commands()
{
    static const std::vector<Command> kCommands = {
        {"patients", "patients HOST:PORT",
         "one line per admitted patient: patientId, patientName, species, admissionDate",
         [](const std::vector<std::string>& args, const LineWriter& writeLine) {
             const Arguments a = Arguments::parse(args, 1, {});
             return listPatients(addressArgument(a.positional[0]), writeLine);
         }},
        {"vitals", "vitals HOST:PORT PATIENT_ID --out DIR [--lang en|ko]",
         "writes the patient's vital-signs report into DIR under the station's file name",
         [](const std::vector<std::string>& args, const LineWriter& writeLine) {
             const Arguments a = Arguments::parse(args, 2, {"--out", "--lang"});
             const QString out = outArgument(a, "vitals");
             applyLanguage(a);
             return saveVitals(addressArgument(a.positional[0]), a.positional[1], out, writeLine);
         }},
        {"records", "records HOST:PORT PATIENT_ID",
         "one line per ECG recording of the patient: key, startDate, averageHr, sampleRate, isRecording",
         [](const std::vector<std::string>& args, const LineWriter& writeLine) {
             const Arguments a = Arguments::parse(args, 2, {});
             return listRecords(addressArgument(a.positional[0]), a.positional[1], writeLine);
         }},
        {"ecg", "ecg HOST:PORT PATIENT_ID RECORD_KEY --out DIR [--lang en|ko]",
         "writes the one-page ECG report of a recording into DIR under the station's file name",
         [](const std::vector<std::string>& args, const LineWriter& writeLine) {
             const Arguments a = Arguments::parse(args, 3, {"--out", "--lang"});
             const QString out = outArgument(a, "ecg");
             const int key = keyArgument(a.positional[2]);
             applyLanguage(a);
             return saveEcg(addressArgument(a.positional[0]), a.positional[1], key, out, writeLine);
         }},
    };
    return kCommands;
}

}  // namespace pulsa::report
