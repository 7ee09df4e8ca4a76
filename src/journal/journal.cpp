#include "journal.h"

#include "journal_file.h"
#include "journal_writer.h"

#include "core/scheduler.h"

#include <QDebug>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

namespace pulsa {

using journal_detail::Item;
using journal_detail::PatientInfo;

namespace journal_detail {

std::size_t itemBytes(const Item& item)
{
    if (const auto* ecg = std::get_if<EcgBlockItem>(&item))
        return 96 + ecg->samples.size() * sizeof(int);
    if (const auto* event = std::get_if<EventItem>(&item))
        return 160 + event->kind.size() + static_cast<std::size_t>(event->fields.size()) * 48;
    return 96;
}

}  // namespace journal_detail

const char* journalStateName(JournalStatus::State state)
{
    switch (state) {
        case JournalStatus::State::starting:
            return "starting";
        case JournalStatus::State::running:
            return "running";
        case JournalStatus::State::stopped:
            return "stopped";
    }
    return "stopped";
}

JournalInstant JournalInstant::now()
{
    const Scheduler& s = Scheduler::instance();
    return {s.wallClockMicros(), s.monotonicNow().count()};
}

JournalOptions JournalOptions::from(const JournalSettings& settings)
{
    JournalOptions o;
    o.path = settings.path.toStdString();
    o.hours = settings.hours;
    o.maxBytes = std::int64_t(settings.maxMegabytes) << 20;
    return o;
}

struct Journal::Shared {
    explicit Shared(JournalOptions o) : options(std::move(o)) {}

    const JournalOptions options;
    mutable std::mutex mutex;
    std::condition_variable wake;      // the writer waits on it
    std::condition_variable progress;  // flush, maintainNow and close wait on it
    std::deque<Item> queue;
    std::size_t queueBytes = 0;
    std::map<JournalPatientKey, PatientInfo> patients;
    std::uint64_t handed = 0;  // items that entered the queue
    std::uint64_t done = 0;    // items that left it, written or dropped
    std::uint64_t maintainWanted = 0;
    std::uint64_t maintainDone = 0;
    bool flushNow = false;
    bool stop = false;
    bool finished = false;
    JournalStatus status;
    std::function<void(const JournalStatus&)> onStatus;  // called under the lock
    std::atomic<bool> accepting{true};
    std::atomic<std::uint64_t> dropped{0};

    JournalStatus snapshot() const
    {
        JournalStatus s = status;
        s.droppedRecords = dropped.load();
        return s;
    }

    void publish()
    {
        if (onStatus)
            onStatus(snapshot());
    }

    void setStatus(JournalStatus::State state, std::string message)
    {
        std::lock_guard lock(mutex);
        status.state = state;
        status.message = std::move(message);
        publish();
        progress.notify_all();
    }
};

namespace {

using Clock = std::chrono::steady_clock;

void runWriter(const std::shared_ptr<Journal::Shared>& shared)
{
    Journal::Shared& s = *shared;
    journal_detail::JournalWriter writer(s.options);
    // Every patient's details seen so far, written again after the file is opened anew.
    std::map<JournalPatientKey, PatientInfo> knownPatients;
    bool rewritePatients = false;
    Clock::time_point lastOpenAttempt;
    Clock::time_point lastMaintenance = Clock::now();

    auto tryOpen = [&] {
        lastOpenAttempt = Clock::now();
        try {
            const std::string note = writer.open();
            rewritePatients = true;
            s.accepting = true;
            s.setStatus(JournalStatus::State::running, note);
            if (!note.empty())
                qWarning().noquote() << "journal:" << QString::fromStdString(note);
        } catch (const PulsaException& e) {
            s.accepting = false;
            s.setStatus(JournalStatus::State::stopped, e.error().message);
            qWarning().noquote() << "journal: stopped:" << QString::fromStdString(e.error().message);
        }
    };
    // A failure while writing: a damaged file is set aside and a new one started; anything else
    // (a full disk, a folder made read-only, an I/O error) stops the journal until a retry works.
    auto failed = [&](const PulsaException& e) {
        writer.close();
        if (journal_file::isDamage(e.error())) {
            try {
                journal_file::setAsideDamaged(s.options.path, std::chrono::duration_cast<std::chrono::microseconds>(
                                                                  std::chrono::system_clock::now().time_since_epoch())
                                                                  .count());
                tryOpen();
                return;
            } catch (const PulsaException&) {
            }
        }
        s.accepting = false;
        s.setStatus(JournalStatus::State::stopped, e.error().message);
        qWarning().noquote() << "journal: stopped:" << QString::fromStdString(e.error().message);
    };

    tryOpen();
    for (;;) {
        std::vector<Item> items;
        std::map<JournalPatientKey, PatientInfo> patients;
        std::uint64_t maintainWanted = 0;
        bool stopping = false;
        {
            std::unique_lock lock(s.mutex);
            s.wake.wait_for(lock, s.options.batchInterval,
                            [&] { return s.stop || s.flushNow || s.maintainWanted != s.maintainDone; });
            items.assign(std::make_move_iterator(s.queue.begin()), std::make_move_iterator(s.queue.end()));
            s.queue.clear();
            s.queueBytes = 0;
            patients.swap(s.patients);
            s.flushNow = false;
            maintainWanted = s.maintainWanted;
            stopping = s.stop;
        }
        for (auto& [key, info] : patients)
            knownPatients[key] = info;
        if (!writer.isOpen() && !stopping && Clock::now() - lastOpenAttempt >= s.options.retryInterval)
            tryOpen();
        const std::uint64_t taken = items.size();
        if (writer.isOpen()) {
            try {
                writer.write(items, rewritePatients ? knownPatients : patients);
                rewritePatients = false;
            } catch (const PulsaException& e) {
                s.dropped += taken;
                failed(e);
            }
        } else {
            s.dropped += taken;
        }
        const bool maintenanceDue = Clock::now() - lastMaintenance >= s.options.maintenanceInterval;
        const bool maintenanceAsked = maintainWanted != s.maintainDone;
        if (writer.isOpen() && (maintenanceDue || maintenanceAsked)) {
            lastMaintenance = Clock::now();
            try {
                writer.maintain(maintenanceAsked ? std::chrono::hours(1) : std::chrono::milliseconds(250));
            } catch (const PulsaException& e) {
                failed(e);
            }
        }
        {
            std::lock_guard lock(s.mutex);
            s.done += taken;
            s.maintainDone = maintainWanted;
            // Records refused while stopped count too: whoever shows the status sees them grow.
            if (s.dropped.load() != s.status.droppedRecords) {
                s.status.droppedRecords = s.dropped.load();
                s.publish();
            }
            s.progress.notify_all();
        }
        if (stopping)
            break;
    }
    writer.close();
    std::lock_guard lock(s.mutex);
    s.finished = true;
    s.progress.notify_all();
}

}  // namespace

Journal::Journal(JournalOptions options)
    : m_shared(std::make_shared<Shared>(std::move(options))),
      m_statusStream(std::make_shared<ReplayStream<JournalStatus>>())
{
    m_shared->status.path = m_shared->options.path;
    if (Scheduler::hasInstance()) {
        Scheduler* scheduler = &Scheduler::instance();
        std::weak_ptr<ReplayStream<JournalStatus>> stream = m_statusStream;
        m_shared->onStatus = [scheduler, stream](const JournalStatus& status) {
            scheduler->post([stream, status] {
                if (auto s = stream.lock())
                    s->add(status);
            });
        };
        m_shared->publish();
    }
    m_thread = std::thread(runWriter, m_shared);
}

Journal::~Journal()
{
    close();
}

void Journal::hand(Item item)
{
    Shared& s = *m_shared;
    if (!s.accepting.load(std::memory_order_relaxed)) {
        ++s.dropped;
        return;
    }
    const std::size_t bytes = journal_detail::itemBytes(item);
    std::lock_guard lock(s.mutex);
    s.queue.push_back(std::move(item));
    s.queueBytes += bytes;
    ++s.handed;
    while (s.queueBytes > s.options.queueBytes && s.queue.size() > 1) {
        s.queueBytes -= journal_detail::itemBytes(s.queue.front());
        s.queue.pop_front();
        ++s.done;
        ++s.dropped;
    }
}

void Journal::patient(const JournalPatientKey& key, std::string name, std::optional<Species> species,
                      std::string serverName)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->patients[key] = PatientInfo{std::move(name), species, std::move(serverName)};
}

void Journal::ecgBlock(const JournalPatientKey& key, JournalInstant arrival, int sampleRate, std::vector<int> samples)
{
    hand(journal_detail::EcgBlockItem{key, arrival, sampleRate, std::move(samples)});
}

void Journal::rates(const JournalPatientKey& key, DateTime time, std::optional<int> hr, std::optional<int> rr)
{
    hand(journal_detail::RatesItem{key, time.microsSinceEpoch(), hr, rr});
}

void Journal::event(const JournalPatientKey& key, DateTime time, std::string kind, QJsonObject fields)
{
    hand(journal_detail::EventItem{key, time.microsSinceEpoch(), std::move(kind), std::move(fields)});
}

JournalStatus Journal::status() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->snapshot();
}

JournalStatus Journal::waitForStart(std::chrono::milliseconds timeout)
{
    Shared& s = *m_shared;
    std::unique_lock lock(s.mutex);
    s.progress.wait_for(lock, timeout, [&] { return s.status.state != JournalStatus::State::starting || s.finished; });
    return s.snapshot();
}

bool Journal::flush(std::chrono::milliseconds timeout)
{
    Shared& s = *m_shared;
    std::unique_lock lock(s.mutex);
    const std::uint64_t target = s.handed;
    s.flushNow = true;
    s.wake.notify_one();
    return s.progress.wait_for(lock, timeout, [&] { return s.done >= target || s.finished; });
}

bool Journal::maintainNow(std::chrono::milliseconds timeout)
{
    Shared& s = *m_shared;
    std::unique_lock lock(s.mutex);
    const std::uint64_t target = ++s.maintainWanted;
    s.wake.notify_one();
    return s.progress.wait_for(lock, timeout, [&] { return s.maintainDone >= target || s.finished; });
}

bool Journal::close(std::chrono::milliseconds timeout)
{
    if (!m_thread.joinable())
        return true;
    Shared& s = *m_shared;
    s.accepting = false;
    bool finished = false;
    {
        std::unique_lock lock(s.mutex);
        s.stop = true;
        s.wake.notify_one();
        finished = s.progress.wait_for(lock, timeout, [&] { return s.finished; });
        s.onStatus = nullptr;
    }
    if (finished)
        m_thread.join();
    else
        m_thread.detach();  // stuck in I/O: it ends on its own; the shared state lives until then
    return finished;
}

}  // namespace pulsa
