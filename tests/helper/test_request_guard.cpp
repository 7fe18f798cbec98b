#include "helper/request_guard.h"

#include <gtest/gtest.h>

using namespace soravel::helper;

TEST(RequestGuard, ComparesWholeValues)
{
    struct Case {
        QByteArray given;
        QByteArray expected;
        bool equal;
    };
    const Case cases[] = {
        {"hackme", "hackme", true},  {"", "", true},
        {"hackm", "hackme", false},  {"hackme1", "hackme", false},
        {"", "hackme", false},       {"hackme", "", false},
        {"Hackme", "hackme", false}, {QByteArray("hack\0me", 7), "hackme", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given.toStdString() + " / " + c.expected.toStdString());
        EXPECT_EQ(equal_in_constant_time(c.given, c.expected), c.equal);
    }
}
