/*
 * Carries SIGTERM and SIGINT out of signal context into the Qt event loop over a socket pair. The
 * handler writes the signal number as one byte into one end; a notifier on the other end wakes
 * on_readable, which reads the byte and emits termination_requested. The pair is global because a
 * signal handler is given no object to work on.
 */
#include "soravel/termination.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace soravel {

#ifdef Q_OS_UNIX
namespace {

// The handler may only write to a descriptor; everything else happens on the GUI thread.
int g_pipe[2] = {-1, -1};

extern "C" void on_termination_signal(int signal_number)
{
    // The interrupted code may be about to read errno (after a kill() or a read()).
    const int saved_errno = errno;
    const unsigned char byte = static_cast<unsigned char>(signal_number);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[0], &byte, 1);
    errno = saved_errno;
}

} // namespace
#endif

TerminationWatcher::TerminationWatcher(QObject* parent) : QObject(parent)
{
#ifdef Q_OS_UNIX
    // With the pair already open, a second watcher gets no notifier, and its destructor then
    // leaves handlers and descriptors alone.
    if (g_pipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0)
        return;
    m_notifier = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationWatcher::on_readable);
    struct sigaction action = {};
    action.sa_handler = on_termination_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
#endif
}

TerminationWatcher::~TerminationWatcher()
{
#ifdef Q_OS_UNIX
    if (!m_notifier)
        return;
    // Default handling returns before the descriptors close, so a later signal does not write to a
    // closed one.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
#endif
}

void TerminationWatcher::on_readable()
{
#ifdef Q_OS_UNIX
    unsigned char byte = 0;
    if (::read(g_pipe[1], &byte, 1) == 1)
        Q_EMIT termination_requested(int(byte));
#endif
}

} // namespace soravel
