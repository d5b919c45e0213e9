/*
 * Carries quit signals from the signal handler to the event loop: the handler writes one byte per
 * signal into a socket pair, a socket notifier wakes the loop, and readSignals emits quitRequested
 * once per byte. The sockets are file-scope state, so only one watcher can hold them; the
 * destructor restores default handling before closing them.
 */
#include "app/QuitSignalWatcher.h"

#include <QDebug>
#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::array kQuitSignals {SIGTERM, SIGHUP, SIGINT};

// [0] is written by the handler, [1] read on the event loop.
int s_sockets[2] = {-1, -1};

void onSignal(int number)
{
    // The interrupted code may be reading errno, and write can change it, so it is put back.
    const int savedErrno = errno;
    // SIGTERM, SIGHUP and SIGINT fit in one byte, so the byte carries the number exactly.
    const auto byte = static_cast<unsigned char>(number);
    // A full socket already holds a quit request: nothing is lost.
    [[maybe_unused]] const ssize_t written = ::write(s_sockets[0], &byte, 1);
    errno = savedErrno;
}

void setHandler(void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // System calls the signal interrupts resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (const int number : kQuitSignals)
        ::sigaction(number, &action, nullptr);
}

} // namespace

QuitSignalWatcher::QuitSignalWatcher(QObject* parent)
    : QObject(parent)
{
    // Another watcher holds the sockets; this one keeps no notifier and isWatching reports false.
    if (s_sockets[0] >= 0) {
        qWarning("QuitSignalWatcher: only one watcher per process");
        return;
    }
    // Nonblocking, so the handler's write never blocks on a full socket and the read loop ends
    // once the socket is empty.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, s_sockets) != 0) {
        qWarning().noquote() << "QuitSignalWatcher: no socket pair:" << qt_error_string(errno);
        s_sockets[0] = s_sockets[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(s_sockets[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignalWatcher::readSignals);
    setHandler(&onSignal);
}

QuitSignalWatcher::~QuitSignalWatcher()
{
    if (!m_notifier)
        return;
    // The handler goes before the sockets close, so no late signal writes to a closed descriptor.
    setHandler(SIG_DFL);
    delete m_notifier;
    ::close(s_sockets[0]);
    ::close(s_sockets[1]);
    s_sockets[0] = s_sockets[1] = -1;
}

void QuitSignalWatcher::readSignals()
{
    unsigned char byte = 0;
    while (::read(s_sockets[1], &byte, 1) == 1)
        Q_EMIT quitRequested(byte);
}
