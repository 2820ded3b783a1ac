/*
 * Builds source text in one growing string, with printf formatting and four spaces for each level.
 * Opening calls raise the depth and close lowers it, so they must pair up. Long lines are
 * formatted a second time, straight into the string.
 */
#include "tools/recompiler/code_writer.h"

#include <cstdarg>
#include <cstdio>

namespace {
// Appends the formatted text to out; most lines fit the buffer, so they are
// formatted once.
void append_format(std::string& out, const char* format, va_list args) {
    char buffer[256];
    va_list copy;
    // vsnprintf uses up the list it is given, so the first pass gets a copy and args stays fresh
    // for the second.
    va_copy(copy, args);
    const int n = vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    if (n <= 0) return;
    if (size_t(n) < sizeof buffer) {
        out.append(buffer, size_t(n));
        return;
    }
    const size_t at = out.size();
    out.resize(at + size_t(n));
    vsnprintf(out.data() + at, size_t(n) + 1, format, args);
}
}  // namespace

std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string s;
    append_format(s, fmt, args);
    va_end(args);
    return s;
}

void code_writer::indent() { text_.append(size_t(depth_) * 4, ' '); }

void code_writer::line(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    indent();
    append_format(text_, fmt, args);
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
    append_format(text_, fmt, args);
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
    // The depth drops first, so that the brace lines up with the line that opened the block.
    --depth_;
    indent();
    text_ += '}';
    text_ += tail;
    text_ += '\n';
}

// One counter serves all prefixes: v0 may be followed by s1.
std::string code_writer::temp(const char* prefix) { return format("%s%d", prefix, counter_++); }

void code_writer::lines(const std::string& text) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline still gets one.
        if (end == std::string::npos) end = text.size();
        indent();
        text_.append(text, start, end - start);
        text_ += '\n';
        start = end + 1;
    }
}
