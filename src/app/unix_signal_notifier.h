#pragma once
// Turns POSIX signals into a Qt signal on the UI thread. The handler only writes the signal's number
// into a socket pair (async-signal-safe); a socket notifier on the UI thread reads it and emits
// `received`, at once and without polling. One notifier per process; on Windows it watches nothing.

#include <QObject>

#include <vector>

class QSocketNotifier;

namespace pulsa {

class UnixSignalNotifier : public QObject {
    Q_OBJECT
public:
    // Watches the given signals from now on; a signal watched by no notifier keeps its default.
    explicit UnixSignalNotifier(std::vector<int> watched, QObject* parent = nullptr);
    // Puts the default dispositions back.
    ~UnixSignalNotifier() override;

signals:
    void received(int signalNumber);

private:
    void readPending();

    std::vector<int> m_signals;
    QSocketNotifier* m_notifier = nullptr;
};

}  // namespace pulsa
