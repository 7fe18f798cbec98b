#include "helper/request_guard.h"

namespace soravel::helper {

bool made_by_browser(const HttpRequest& request, quint16 port)
{
    bool host_seen = false;
    for (const auto& [name, value] : request.headers) {
        if (name == "origin" || name == "referer" || name.startsWith("sec-fetch-"))
            return true;
        if (name != "host")
            continue;
        if (host_seen)
            return true; // two Host headers: someone is trying to slip one past us
        host_seen = true;
        QByteArray host = value.trimmed().toLower();
        // A bare loopback name (no port) cannot come from a page on another origin: a browser
        // names the port whenever it is not 80.
        const QByteArray port_suffix = QByteArray(":") + QByteArray::number(port);
        if (host.endsWith(port_suffix))
            host.chop(port_suffix.size());
        if (host != "127.0.0.1" && host != "localhost")
            return true;
    }
    return false;
}

bool equal_in_constant_time(QByteArrayView given, QByteArrayView expected)
{
    // The length of the expected value is no secret worth the trouble; its bytes are.
    unsigned difference = given.size() == expected.size() ? 0U : 1U;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const char sent = i < given.size() ? given[i] : '\0';
        difference |= static_cast<unsigned char>(sent ^ expected[i]);
    }
    return difference == 0;
}

bool has_credentials(const HttpRequest& request, std::initializer_list<QByteArrayView> users,
                     QByteArrayView password)
{
    const QByteArray authorization = request.header("authorization").trimmed();
    const qsizetype blank = authorization.indexOf(' ');
    if (blank <= 0 || authorization.first(blank).toLower() != "basic")
        return false;
    const auto result = QByteArray::fromBase64Encoding(authorization.sliced(blank + 1).trimmed(),
                                                       QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return false;
    const QByteArray& decoded = result.decoded;
    const qsizetype colon = decoded.indexOf(':');
    if (colon < 0)
        return false;
    const QByteArrayView user = QByteArrayView(decoded).first(colon);
    const QByteArrayView sent_password = QByteArrayView(decoded).sliced(colon + 1);
    bool user_known = false;
    for (const QByteArrayView known : users)
        user_known |= user == known;
    // Compare the password even for an unknown user, so both failures take the same time.
    const bool password_right = equal_in_constant_time(sent_password, password);
    return user_known && password_right;
}

} // namespace soravel::helper
