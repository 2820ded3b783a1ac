#include "tools/recompiler/code_writer.h"

#include <cstdarg>
#include <cstdio>

namespace {
std::string vformat(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string s(size_t(n > 0 ? n : 0), '\0');
    if (n > 0) vsnprintf(s.data(), s.size() + 1, format, args);
    return s;
}
}  // namespace

std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string s = vformat(fmt, args);
    va_end(args);
    return s;
}

void code_writer::indent() { text_.append(size_t(depth_) * 4, ' '); }

void code_writer::line(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    indent();
    text_ += vformat(fmt, args);
    text_ += '\n';
    va_end(args);
}

void code_writer::label(const std::string& name) {
    text_.append(size_t(depth_ > 0 ? depth_ - 1 : 0) * 4, ' ');
    text_ += name;
    text_ += ":\n";
}

void code_writer::open(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    indent();
    text_ += vformat(fmt, args);
    text_ += " {\n";
    va_end(args);
    ++depth_;
}

void code_writer::open_block() {
    indent();
    text_ += "{\n";
    ++depth_;
}

void code_writer::close(const char* tail) {
    --depth_;
    indent();
    text_ += '}';
    text_ += tail;
    text_ += '\n';
}

std::string code_writer::temp(const char* prefix) { return format("%s%d", prefix, counter_++); }
