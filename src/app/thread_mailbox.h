#pragma once
// Hands calls from a worker thread to an object on its owner's thread, until the owner closes it:
// a closed mailbox drops late calls, and calls already posted die with the receiver.

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <memory>
#include <mutex>

namespace pulsa {

class ThreadMailbox {
public:
    explicit ThreadMailbox(QObject* receiver) : m_receiver(receiver) {}

    void post(std::function<void()> call)
    {
        std::lock_guard lock(m_mutex);
        if (m_receiver)
            QMetaObject::invokeMethod(m_receiver, std::move(call), Qt::QueuedConnection);
    }
    void close()
    {
        std::lock_guard lock(m_mutex);
        m_receiver = nullptr;
    }

private:
    std::mutex m_mutex;
    QObject* m_receiver;
};

}  // namespace pulsa
