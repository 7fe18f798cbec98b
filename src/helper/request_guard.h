#pragma once

#include "helper/http_request.h"

#include <QByteArray>
#include <QByteArrayView>

namespace soravel::helper {

// Who may push titles onto the dancers' screen: the DJ software on this machine, with the source
// password Icecast would ask of it, and never a web page the DJ happens to have open.

// The password DJ software presets for an Icecast source, used when none is configured.
inline constexpr char DEFAULT_SOURCE_PASSWORD[] = "hackme";
// The environment variable the helper reads its source password from (a command line would show
// it to every user of the machine).
inline constexpr char SOURCE_PASSWORD_VARIABLE[] = "TRAKTOR_NOWPLAYING_SOURCE_PASSWORD";

// True for a request a browser made: a browser always adds one of these headers, or names the
// host the page asked for, which a rebinding attacker's name is not. Source clients send none of
// them, or the loopback address they connected to.
bool made_by_browser(const HttpRequest& request, quint16 port);

// Whether the request carries HTTP Basic credentials for one of the users with the password.
// The comparison takes the same time whatever the bytes sent, so that timing does not reveal how
// much of the password was right.
bool has_credentials(const HttpRequest& request, std::initializer_list<QByteArrayView> users,
                     QByteArrayView password);

// Compares without stopping at the first difference.
bool equal_in_constant_time(QByteArrayView given, QByteArrayView expected);

} // namespace soravel::helper
