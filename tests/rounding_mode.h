#pragma once

#include <cfenv>

// Sets the floating-point rounding mode for a scope. Results that must not depend on the machine
// are tested under every mode, since a library or plug-in may leave one other than to-nearest.
class RoundingMode {
public:
    explicit RoundingMode(int mode) : m_previous(std::fegetround()) { std::fesetround(mode); }
    ~RoundingMode() { std::fesetround(m_previous); }
    RoundingMode(const RoundingMode&) = delete;
    RoundingMode& operator=(const RoundingMode&) = delete;

private:
    int m_previous;
};

struct NamedRoundingMode {
    int mode;
    const char* name;
};

inline constexpr NamedRoundingMode ROUNDING_MODES[] = {
    {FE_TONEAREST, "to nearest"},
    {FE_UPWARD, "upward"},
    {FE_DOWNWARD, "downward"},
    {FE_TOWARDZERO, "toward zero"},
};
