// The usage text as users see it, for a given program name.
#pragma once

#include <string>

#include "driver/command_line.h"

inline std::string expected_usage(const std::string& program) {
    std::string text = usage_format;
    return text.replace(text.find("%s"), 2, program);
}
