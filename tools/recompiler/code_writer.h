// A small text emitter: lines with indentation, printf-style.
#pragma once

#include <string>

class code_writer {
public:
    void line(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void label(const std::string& name);  // a label line, outdented
    void open(const char* format, ...) __attribute__((format(printf, 2, 3)));  // "... {"
    void open_block();                                                         // a bare "{"
    void close(const char* tail = "");                                         // "}" + tail
    void lines(const std::string& text);  // each line of text, indented
    void blank() { text_ += '\n'; }
    void raw(const std::string& text) { text_ += text; }  // text as it is

    // A fresh name for a temporary: prefix followed by a number.
    std::string temp(const char* prefix);

    const std::string& text() const { return text_; }
    void clear() {
        text_.clear();
        depth_ = 0;
        counter_ = 0;
    }

private:
    std::string text_;
    int depth_ = 0;
    int counter_ = 0;
    void indent();
};

// printf into a std::string.
std::string format(const char* format, ...) __attribute__((format(printf, 1, 2)));
