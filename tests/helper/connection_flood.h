#pragma once

#include "test_support.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <algorithm>
#include <memory>
#include <vector>

// Connections that never finish a request: some send nothing, some a request line that they
// never complete. Any process on the machine, or a page in the DJ's browser, can open them.
class ConnectionFlood {
public:
    explicit ConnectionFlood(quint16 port) : m_port(port) {}

    // Opens more of them and waits until the server has taken them in, which it shows by
    // closing all but the few it lets wait for their request. They come in batches that the
    // system's queue of connections not yet accepted can hold.
    bool open(int count, int kept)
    {
        constexpr int BATCH = 20;
        for (int opened = 0; opened < count; opened += BATCH) {
            for (int i = 0; i < std::min(BATCH, count - opened); ++i) {
                auto socket = std::make_unique<QTcpSocket>();
                socket->connectToHost(QHostAddress(QHostAddress::LocalHost), m_port);
                if (m_sockets.size() % 4 == 3)
                    socket->write("SOURCE /stream HTTP/1.0\r\nAuthorization: Basic c291cmNl");
                m_sockets.push_back(std::move(socket));
            }
            if (!wait_until([&] { return open_count() <= kept; }))
                return false;
        }
        return true;
    }

    int open_count() const
    {
        int open = 0;
        for (const auto& socket : m_sockets)
            open += socket->state() != QAbstractSocket::UnconnectedState;
        return open;
    }

private:
    quint16 m_port;
    std::vector<std::unique_ptr<QTcpSocket>> m_sockets;
};
