#include "scenario.h"

#include "bedside_simulator.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>
#include <string_view>

namespace pulsa::sim {

namespace {

// A malformed scenario is reported with the step it is in; the parser throws this and fromJson turns
// it into the error text.
struct ScenarioError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A text from the file in double quotes, its control characters escaped as JSON escapes them, so
// that the reason stays one line whatever the file holds.
std::string quoted(const QString& text)
{
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return json.mid(1, json.size() - 2).toStdString();
}

void requireKeys(const QJsonObject& object, std::initializer_list<const char*> allowed, const std::string& where)
{
    const std::set<QString> known(allowed.begin(), allowed.end());
    for (auto it = object.begin(); it != object.end(); ++it)
        if (!known.count(it.key()))
            throw ScenarioError(where + ": unknown key " + quoted(it.key()));
}

// Readers of one JSON value; `where` names the value in their errors.

double number(const QJsonValue& value, const std::string& where)
{
    if (!value.isDouble())
        throw ScenarioError(where + " must be a number");
    return value.toDouble();
}

double notNegative(const QJsonValue& value, const std::string& where)
{
    const double d = number(value, where);
    if (d < 0)
        throw ScenarioError(where + " must not be negative");
    return d;
}

int integer(const QJsonValue& value, const std::string& where)
{
    const double d = number(value, where);
    // Range first: converting a double outside int's range is undefined.
    if (d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max() || d != std::trunc(d))
        throw ScenarioError(where + " must be a whole number");
    return static_cast<int>(d);
}

int count(const QJsonValue& value, const std::string& where)
{
    const int n = integer(value, where);
    if (n < 0)
        throw ScenarioError(where + " must not be negative");
    return n;
}

bool boolean(const QJsonValue& value, const std::string& where)
{
    if (!value.isBool())
        throw ScenarioError(where + " must be true or false");
    return value.toBool();
}

std::string text(const QJsonValue& value, const std::string& where)
{
    if (!value.isString() || value.toString().isEmpty())
        throw ScenarioError(where + " must be a non-empty text");
    return value.toString().toStdString();
}

SimSpecies species(const QJsonValue& value, const std::string& where)
{
    const std::string s = text(value, where);
    if (s == "canine" || s == "dog")
        return SimSpecies::Canine;
    if (s == "feline" || s == "cat")
        return SimSpecies::Feline;
    throw ScenarioError(where + " must be \"canine\" or \"feline\"");
}

QJsonObject object(const QJsonValue& value, const std::string& where)
{
    if (!value.isObject())
        throw ScenarioError(where + " must be an object");
    return value.toObject();
}

std::string fieldName(const std::string& where, const char* key)
{
    return where.empty() ? std::string(key) : where + "." + key;
}

// The object's field `key` through `read`, or nothing when the object has no such field.
template <typename Read>
auto field(const QJsonObject& object, const char* key, const std::string& where, Read read)
    -> std::optional<decltype(read(QJsonValue(), where))>
{
    if (!object.contains(key))
        return std::nullopt;
    return read(object[key], fieldName(where, key));
}

// The object's field `key` through `read`; a missing one is an error.
template <typename Read>
auto required(const QJsonObject& object, const char* key, const std::string& where, Read read)
{
    if (!object.contains(key))
        throw ScenarioError(where + ": \"" + key + "\" is missing");
    return read(object[key], fieldName(where, key));
}

// Fields given in the object replace those of `base`.
AlarmLimits alarm(const QJsonValue& value, AlarmLimits base, const std::string& where)
{
    const QJsonObject o = object(value, where);
    requireKeys(o, {"onOff", "hrLow", "hrHigh", "rrLow", "rrHigh", "tempLow", "tempHigh"}, where);
    base.onOff = field(o, "onOff", where, boolean).value_or(base.onOff);
    base.hrLow = field(o, "hrLow", where, integer).value_or(base.hrLow);
    base.hrHigh = field(o, "hrHigh", where, integer).value_or(base.hrHigh);
    base.rrLow = field(o, "rrLow", where, integer).value_or(base.rrLow);
    base.rrHigh = field(o, "rrHigh", where, integer).value_or(base.rrHigh);
    base.tempLow = field(o, "tempLow", where, number).value_or(base.tempLow);
    base.tempHigh = field(o, "tempHigh", where, number).value_or(base.tempHigh);
    return base;
}

// A rate is a number (status codes included) or "above"/"below": just outside the patient's limits when
// the step runs.
struct RateSpec {
    std::optional<int> value;
    int direction = 0;  // +1 above, -1 below
};

RateSpec rate(const QJsonValue& value, const std::string& where)
{
    if (!value.isString())
        return RateSpec{integer(value, where), 0};
    if (value.toString() == "above")
        return RateSpec{std::nullopt, +1};
    if (value.toString() == "below")
        return RateSpec{std::nullopt, -1};
    throw ScenarioError(where + " must be a number, \"above\" or \"below\"");
}

int resolve(const RateSpec& spec, int low, int high, int margin, int floor)
{
    if (spec.value)
        return *spec.value;
    return spec.direction > 0 ? high + margin : std::max(low - margin, floor);
}

std::string secondsText(double s)
{
    return QString::number(s).toStdString() + " s";
}

// The step being read: when it runs and where it is in the file.
struct StepContext {
    Scenario& scenario;
    double at;
    std::string step;   // "steps[3]"
    std::string where;  // its action, "steps[3].rates"

    // Adds a step running at `time`; `field` names what set the time, for the error when a repeating
    // scenario would reach the step only after repeating.
    void add(double time, std::string description, std::function<void(BedsideSimulator&)> action,
             const std::string& field) const
    {
        if (scenario.repeatEvery > 0 && time >= scenario.repeatEvery)
            throw ScenarioError(field + " (" + secondsText(time) + ") must come before repeatEvery (" +
                                secondsText(scenario.repeatEvery) + ")");
        scenario.at(time, std::move(description), std::move(action));
    }
    void add(std::string description, std::function<void(BedsideSimulator&)> action) const
    {
        add(at, std::move(description), std::move(action), step + ".at");
    }
};

void parseAdmit(const StepContext& step, const QJsonValue& value)
{
    const std::string& w = step.where;
    const QJsonObject o = object(value, w);
    requireKeys(o, {"id", "name", "species", "badDates", "admittedMinutesAgo", "alarm"}, w);
    SimPatient p;
    p.id = field(o, "id", w, text).value_or("");
    p.name = field(o, "name", w, text).value_or("");
    p.species = field(o, "species", w, species).value_or(SimSpecies::Canine);
    p.badDates = field(o, "badDates", w, boolean).value_or(false);
    const auto minutesAgo = field(o, "admittedMinutesAgo", w, number);
    if (o.contains("alarm"))
        p.alarm = alarm(o["alarm"], defaultLimits(p.species), w + ".alarm");
    step.add("admit " + (p.id.empty() ? std::string("a new patient") : p.id), [p, minutesAgo](BedsideSimulator& sim) {
        SimPatient patient = p;
        if (minutesAgo)
            patient.admittedAt = sim.clock().wallNow() - std::chrono::seconds(static_cast<int64_t>(*minutesAgo * 60));
        if (!patient.id.empty() && sim.patient(patient.id))
            return;  // still admitted from an earlier round
        sim.admit(patient);
    });
}

void parseUpdate(const StepContext& step, const QJsonValue& value)
{
    const std::string& w = step.where;
    const QJsonObject o = object(value, w);
    requireKeys(o, {"id", "name", "species", "badDates", "alarm"}, w);
    const std::string id = required(o, "id", w, text);
    const auto name = field(o, "name", w, text);
    const auto kind = field(o, "species", w, species);
    const auto badDates = field(o, "badDates", w, boolean);
    std::optional<QJsonValue> alarmPatch;
    if (o.contains("alarm")) {
        alarm(o["alarm"], AlarmLimits{}, w + ".alarm");  // checked now, applied onto the limits of the day
        alarmPatch = o["alarm"];
    }
    step.add("update " + id, [=](BedsideSimulator& sim) {
        sim.update(id, [&](SimPatient& p) {
            p.name = name.value_or(p.name);
            p.species = kind.value_or(p.species);
            p.badDates = badDates.value_or(p.badDates);
            if (alarmPatch)
                p.alarm = alarm(*alarmPatch, p.alarm.value_or(defaultLimits(p.species)), "alarm");
        });
    });
}

void parseDischarge(const StepContext& step, const QJsonValue& value)
{
    const std::string id = text(value, step.where);
    step.add("discharge " + id, [id](BedsideSimulator& sim) { sim.discharge(id); });
}

void parseClearRates(const StepContext& step, const QJsonValue& value)
{
    const std::string id = text(value, step.where);
    step.add("clear rates of " + id, [id](BedsideSimulator& sim) { sim.clearRates(id); });
}

void parseRates(const StepContext& step, const QJsonValue& value)
{
    const std::string& w = step.where;
    const QJsonObject o = object(value, w);
    requireKeys(o, {"id", "hr", "rr", "for"}, w);
    const std::string id = required(o, "id", w, text);
    const auto hr = field(o, "hr", w, rate);
    const auto rr = field(o, "rr", w, rate);
    const auto duration = field(o, "for", w, number);
    if (duration && *duration <= 0)
        throw ScenarioError(w + ".for must be positive");
    step.add("rates of " + id, [=](BedsideSimulator& sim) {
        const auto p = sim.patient(id);
        if (!p)
            return;
        const AlarmLimits a = p->alarm.value_or(defaultLimits(p->species));
        std::optional<int> hrValue, rrValue;
        if (hr)
            hrValue = resolve(*hr, a.hrLow, a.hrHigh, 25, 20);
        if (rr)
            rrValue = resolve(*rr, a.rrLow, a.rrHigh, 8, 3);
        sim.setRates(id, hrValue, rrValue);
    });
    if (duration)
        step.add(
            step.at + *duration, "rates of " + id + " back to its own",
            [id](BedsideSimulator& sim) { sim.clearRates(id); }, w + ".for");
}

SimMethod method(const QJsonValue& value, const std::string& where)
{
    const std::string name = text(value, where);
    const auto m = methodFromName(name);
    if (!m)
        throw ScenarioError(where + ": no method " + quoted(QString::fromStdString(name)));
    return *m;
}

grpc::StatusCode statusCode(const QJsonValue& value, const std::string& where)
{
    const std::string name = text(value, where);
    const auto code = statusCodeFromName(name);
    if (!code)
        throw ScenarioError(where + ": no status " + quoted(QString::fromStdString(name)));
    return *code;
}

void parseFail(const StepContext& step, const QJsonValue& value)
{
    const std::string& w = step.where;
    const QJsonObject o = object(value, w);
    requireKeys(o, {"method", "patientId", "status", "message", "afterMessages", "afterSeconds", "calls"}, w);
    StreamFault fault;
    fault.method = required(o, "method", w, method);
    fault.patientId = field(o, "patientId", w, text).value_or("");
    fault.code = field(o, "status", w, statusCode).value_or(fault.code);
    fault.message = field(o, "message", w, text).value_or(fault.message);
    fault.afterMessages = field(o, "afterMessages", w, count);
    if (const auto s = field(o, "afterSeconds", w, notNegative))
        fault.afterTime = std::chrono::milliseconds(static_cast<int64_t>(*s * 1000.0));
    fault.calls = field(o, "calls", w, count).value_or(fault.calls);
    step.add("fail " + std::string(methodName(fault.method)) +
                 (fault.patientId.empty() ? "" : " of " + fault.patientId) + " with " +
                 std::string(statusCodeName(fault.code)),
             [fault](BedsideSimulator& sim) { sim.failStreams(fault); });
}

void parseClearFaults(const StepContext& step, const QJsonValue& value)
{
    if (!boolean(value, step.where))
        throw ScenarioError(step.where + " must be true");
    step.add("clear faults", [](BedsideSimulator& sim) { sim.clearFaults(); });
}

void parseRecording(const StepContext& step, const QJsonValue& value)
{
    const bool on = boolean(value, step.where);
    step.add(on ? "recording supported" : "recording not supported",
             [on](BedsideSimulator& sim) { sim.setRecordingSupported(on); });
}

void parsePatientListNeverEnds(const StepContext& step, const QJsonValue& value)
{
    const bool on = boolean(value, step.where);
    step.add(on ? "patient list never ends" : "patient list ends",
             [on](BedsideSimulator& sim) { sim.setPatientListNeverEnds(on); });
}

// Every action a step may take, by its key in the step.
using ActionParser = void (*)(const StepContext& step, const QJsonValue& value);
constexpr std::array<std::pair<std::string_view, ActionParser>, 9> kActions{{
    {"admit", parseAdmit},
    {"update", parseUpdate},
    {"discharge", parseDischarge},
    {"rates", parseRates},
    {"clearRates", parseClearRates},
    {"fail", parseFail},
    {"clearFaults", parseClearFaults},
    {"recording", parseRecording},
    {"patientListNeverEnds", parsePatientListNeverEnds},
}};

ActionParser actionNamed(const QString& name)
{
    const std::string key = name.toStdString();
    for (const auto& [action, parser] : kActions)
        if (action == key)
            return parser;
    return nullptr;
}

// A step is "at" and exactly one action.
void parseStep(Scenario& scenario, const QJsonObject& step, const std::string& where)
{
    const double at = required(step, "at", where, notNegative);
    QString name;
    ActionParser parser = nullptr;
    for (auto it = step.begin(); it != step.end(); ++it) {
        if (it.key() == "at")
            continue;
        ActionParser found = actionNamed(it.key());
        if (!found)
            throw ScenarioError(where + ": unknown key " + quoted(it.key()));
        if (parser)
            throw ScenarioError(where + ": one action per step (" + quoted(name) + " and " + quoted(it.key()) + ")");
        name = it.key();
        parser = found;
    }
    if (!parser)
        throw ScenarioError(where + ": no action");
    parser(StepContext{scenario, at, where, where + "." + name.toStdString()}, step[name]);
}

uint64_t seedValue(const QJsonValue& value, const std::string& where)
{
    const double s = number(value, where);
    // 2^64 itself is a double but not a uint64_t; the range is checked before converting.
    if (s < 0 || s >= 18446744073709551616.0 || s != std::trunc(s))
        throw ScenarioError(where + " must be a whole number not below 0");
    return static_cast<uint64_t>(s);
}

constexpr const char* kWardLife = R"({
  "repeatEvery": 120,
  "steps": [
    {"at": 8,   "rates": {"id": "P002", "hr": "above", "for": 20}},
    {"at": 20,  "rates": {"id": "P004", "rr": "below", "for": 15}},
    {"at": 35,  "rates": {"id": "P001", "hr": -101, "for": 10}},
    {"at": 50,  "rates": {"id": "P003", "hr": 0, "rr": 0, "for": 8}},
    {"at": 62,  "rates": {"id": "P005", "hr": -301, "for": 6}},
    {"at": 72,  "rates": {"id": "P006", "hr": -316, "for": 6}},
    {"at": 80,  "update": {"id": "P007", "alarm": {"onOff": false}}},
    {"at": 85,  "admit": {"id": "P100", "name": "Hodu", "species": "canine"}},
    {"at": 90,  "rates": {"id": "P008", "hr": "below", "rr": "above", "for": 12}},
    {"at": 100, "update": {"id": "P007", "alarm": {"onOff": true}}},
    {"at": 110, "discharge": "P100"}
  ]
})";

}  // namespace

Scenario& Scenario::at(double seconds, std::string description, std::function<void(BedsideSimulator&)> action)
{
    steps.push_back({seconds, std::move(description), std::move(action)});
    std::stable_sort(steps.begin(), steps.end(),
                     [](const ScenarioStep& a, const ScenarioStep& b) { return a.at < b.at; });
    return *this;
}

void Scenario::applyTo(SimulatorConfig& config) const
{
    if (patients)
        config.patients = *patients;
    if (seed)
        config.seed = *seed;
    if (recordingSupported)
        config.recordingSupported = *recordingSupported;
    if (patientListNeverEnds)
        config.patientListNeverEnds = *patientListNeverEnds;
}

std::optional<Scenario> Scenario::fromJson(const std::string& json, std::string* error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &parseError);
    try {
        if (doc.isNull())
            throw ScenarioError("not JSON: " + parseError.errorString().toStdString() + " at offset " +
                                std::to_string(parseError.offset));
        if (!doc.isObject())
            throw ScenarioError("the scenario must be a JSON object");
        const QJsonObject root = doc.object();
        requireKeys(root, {"patients", "seed", "recording", "patientListNeverEnds", "repeatEvery", "steps"},
                    "scenario");
        Scenario scenario;
        scenario.patients = field(root, "patients", "", count);
        scenario.seed = field(root, "seed", "", seedValue);
        scenario.recordingSupported = field(root, "recording", "", boolean);
        scenario.patientListNeverEnds = field(root, "patientListNeverEnds", "", boolean);
        scenario.repeatEvery = field(root, "repeatEvery", "", notNegative).value_or(0.0);
        if (root.contains("steps")) {
            if (!root["steps"].isArray())
                throw ScenarioError("steps must be an array");
            const QJsonArray steps = root["steps"].toArray();
            for (qsizetype i = 0; i < steps.size(); ++i) {
                const std::string where = "steps[" + std::to_string(i) + "]";
                if (!steps[i].isObject())
                    throw ScenarioError(where + " must be an object");
                parseStep(scenario, steps[i].toObject(), where);
            }
        }
        return scenario;
    } catch (const ScenarioError& e) {
        if (error)
            *error = e.what();
        return std::nullopt;
    }
}

std::optional<Scenario> Scenario::load(const std::string& path, std::string* error)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = path + ": " + file.errorString().toStdString();
        return std::nullopt;
    }
    std::string reason;
    auto scenario = fromJson(file.readAll().toStdString(), &reason);
    if (!scenario && error)
        *error = path + ": " + reason;
    return scenario;
}

Scenario Scenario::wardLife()
{
    std::string error;
    auto scenario = fromJson(kWardLife, &error);
    if (!scenario)
        throw std::logic_error("built-in ward scenario: " + error);
    return *scenario;
}

}  // namespace pulsa::sim
