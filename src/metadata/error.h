#pragma once

#include <stdexcept>
#include <string>

namespace soravel {

// Base of every error this application raises on purpose; the message is written for the user
// or the log reader (file name, what was expected).
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace soravel
