#include "bedside_simulator.h"

#include "sim_service.h"
#include "sim_ticker.h"
#include "ward_state.h"

#include <grpcpp/grpcpp.h>

#include <stdexcept>

namespace pulsa::sim {

namespace {

std::string hostPort(const std::string& host, int port)
{
    if (host.find(':') != std::string::npos && host.front() != '[')
        return "[" + host + "]:" + std::to_string(port);
    return host + ":" + std::to_string(port);
}

SimulatorConfig checked(SimulatorConfig config)
{
    if (config.samplesPerChunk < 1)
        config.samplesPerChunk = 16;
    if (!config.clock)
        config.clock = std::make_shared<SystemSimClock>();
    return config;
}

}  // namespace

class BedsideSimulator::Impl {
public:
    Impl(SimulatorConfig config, BedsideSimulator& owner)
        : m_config(checked(std::move(config))), m_ward(m_config, *m_config.clock),
          m_ticker(m_ward, *m_config.clock, owner)
    {}

    const SimulatorConfig m_config;
    WardState m_ward;
    SimTicker m_ticker;
    std::unique_ptr<SimService> m_service;
    std::unique_ptr<grpc::Server> m_server;
    // Guarded by the ward's mutex:
    bool m_running = false;
    int m_port = 0;
};

BedsideSimulator::BedsideSimulator(SimulatorConfig config) : m_impl(std::make_unique<Impl>(std::move(config), *this)) {}

BedsideSimulator::~BedsideSimulator()
{
    stop();
}

void BedsideSimulator::start()
{
    Impl& d = *m_impl;
    {
        std::lock_guard lock(d.m_ward.mutex());
        if (d.m_running)
            return;
        d.m_ward.setStopping(false);
    }
    d.m_service = std::make_unique<SimService>(d.m_ward);
    grpc::ServerBuilder builder;
    int selected = 0;
    builder.AddListeningPort(hostPort(d.m_config.host, d.m_config.port), grpc::InsecureServerCredentials(), &selected);
    builder.RegisterService(d.m_service.get());
    // A port taken by another server must fail here instead of being shared with it.
    builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
    // The ping policy stays the library's (a client may ping once per 5 minutes while the server
    // sends no data), as on the bedside servers in the field.
    d.m_server = builder.BuildAndStart();
    if (!d.m_server || selected == 0) {
        d.m_server.reset();
        d.m_service.reset();
        throw std::runtime_error("cannot listen on " + hostPort(d.m_config.host, d.m_config.port));
    }
    {
        std::lock_guard lock(d.m_ward.mutex());
        d.m_port = selected;
        d.m_running = true;
    }
    d.m_ticker.start();
}

void BedsideSimulator::stop()
{
    Impl& d = *m_impl;
    {
        std::lock_guard lock(d.m_ward.mutex());
        if (!d.m_running)
            return;
        d.m_ward.setStopping(true);
    }
    d.m_ticker.stop();
    {
        std::lock_guard lock(d.m_ward.mutex());
        d.m_ward.calls().finishAll(grpc::Status(grpc::StatusCode::UNAVAILABLE, "server shutting down"));
    }
    // Calls whose client stopped reading cannot take their last write; this deadline (real time: it is the
    // network's) cancels them.
    d.m_server->Shutdown(std::chrono::system_clock::now() + std::chrono::milliseconds(500));
    d.m_server->Wait();
    std::lock_guard lock(d.m_ward.mutex());
    d.m_server.reset();
    d.m_service.reset();
    d.m_ward.calls().clear();
    d.m_running = false;
}

bool BedsideSimulator::isRunning() const
{
    std::lock_guard lock(m_impl->m_ward.mutex());
    return m_impl->m_running;
}

int BedsideSimulator::port() const
{
    std::lock_guard lock(m_impl->m_ward.mutex());
    return m_impl->m_port;
}

std::string BedsideSimulator::address() const
{
    return hostPort(m_impl->m_config.host, port());
}

const SimClock& BedsideSimulator::clock() const
{
    return *m_impl->m_config.clock;
}

std::vector<SimPatient> BedsideSimulator::patients() const
{
    WardState& ward = m_impl->m_ward;
    std::lock_guard lock(ward.mutex());
    std::vector<SimPatient> out;
    for (const auto& id : ward.admittedIds())
        out.push_back(ward.find(id)->info);
    return out;
}

std::optional<SimPatient> BedsideSimulator::patient(const std::string& id) const
{
    WardState& ward = m_impl->m_ward;
    std::lock_guard lock(ward.mutex());
    if (const PatientState* s = ward.admitted(id))
        return s->info;
    return std::nullopt;
}

std::string BedsideSimulator::admit(SimPatient patient)
{
    std::lock_guard lock(m_impl->m_ward.mutex());
    return m_impl->m_ward.admit(std::move(patient), true);
}

bool BedsideSimulator::update(const std::string& id, const std::function<void(SimPatient&)>& change)
{
    std::lock_guard lock(m_impl->m_ward.mutex());
    return m_impl->m_ward.update(id, change);
}

bool BedsideSimulator::discharge(const std::string& id)
{
    std::lock_guard lock(m_impl->m_ward.mutex());
    return m_impl->m_ward.discharge(id);
}

bool BedsideSimulator::setRates(const std::string& id, std::optional<int> hr, std::optional<int> rr)
{
    std::lock_guard lock(m_impl->m_ward.mutex());
    return m_impl->m_ward.setRates(id, hr, rr);
}

bool BedsideSimulator::clearRates(const std::string& id)
{
    return setRates(id, std::nullopt, std::nullopt);
}

void BedsideSimulator::failStreams(const StreamFault& fault)
{
    std::lock_guard lock(m_impl->m_ward.mutex());
    m_impl->m_ward.calls().fail(fault);
}

void BedsideSimulator::clearFaults()
{
    std::lock_guard lock(m_impl->m_ward.mutex());
    m_impl->m_ward.calls().clearFaults();
}

void BedsideSimulator::setRecordingSupported(bool supported)
{
    std::lock_guard lock(m_impl->m_ward.mutex());
    m_impl->m_ward.setRecordingSupported(supported);
}

void BedsideSimulator::setPatientListNeverEnds(bool neverEnds)
{
    std::lock_guard lock(m_impl->m_ward.mutex());
    m_impl->m_ward.setPatientListNeverEnds(neverEnds);
}

void BedsideSimulator::runScenario(const Scenario& scenario)
{
    if (scenario.recordingSupported)
        setRecordingSupported(*scenario.recordingSupported);
    if (scenario.patientListNeverEnds)
        setPatientListNeverEnds(*scenario.patientListNeverEnds);
    std::vector<ScenarioStep> immediate;
    {
        std::lock_guard lock(m_impl->m_ward.mutex());
        immediate = m_impl->m_ticker.schedule(scenario);
    }
    for (auto& step : immediate) {
        m_impl->m_ward.log("scenario: " + step.description);
        step.action(*this);
    }
}

int BedsideSimulator::callCount(SimMethod method, const std::string& patientId) const
{
    std::lock_guard lock(m_impl->m_ward.mutex());
    return m_impl->m_ward.calls().receivedCount(method, patientId);
}

int BedsideSimulator::openCalls(SimMethod method, const std::string& patientId) const
{
    std::lock_guard lock(m_impl->m_ward.mutex());
    return m_impl->m_ward.calls().openCount(method, patientId);
}

bool BedsideSimulator::isRecording(const std::string& id) const
{
    std::lock_guard lock(m_impl->m_ward.mutex());
    const PatientState* s = m_impl->m_ward.find(id);
    return s && s->activeRecording();
}

}  // namespace pulsa::sim
