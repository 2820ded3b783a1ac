/*
 * Builds throwaway directories with a made-up ROM set and runs a program on them as a child
 * process. Image contents follow from a seed taken from a name, so the same name and size give the
 * same bytes on every run; the system ROM also carries start vectors and a 68000 program. A test
 * creates a temp_dir, fills it and starts the program, and gets back the status and both output
 * streams once the child has ended.
 */
#include "tests/driver/rom_fixture.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

temp_dir::temp_dir() {
    // mkdtemp overwrites the six X's in this very string, so path is set only afterwards.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quillon-driver-XXXXXX").string();
    if (!mkdtemp(pattern.data())) abort();
    path = pattern;
}

temp_dir::~temp_dir() {
    std::error_code ignored;
    // The error_code form does not throw for a failed removal, and a directory that was renamed
    // away is no problem.
    std::filesystem::remove_all(path, ignored);
}

void temp_dir::write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(file(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

void temp_dir::write_text(const std::string& name, const std::string& text) const {
    std::ofstream out(file(name), std::ios::binary);
    out << text;
}

void temp_dir::remove(const std::string& name) const { std::filesystem::remove(file(name)); }

namespace {

uint32_t name_seed(const std::string& name) {
    uint32_t seed = 0;
    for (char c : name) seed = seed * 31 + static_cast<uint8_t>(c);
    return seed;
}

uint8_t byte_at(uint32_t seed, uint64_t i) {
    // The higher bytes of the index are mixed in so that 256-byte blocks do not simply repeat:
    // with seed 0, index 256 gives 256 + 3 = 259, stored as 3, while index 0 gives 0.
    return static_cast<uint8_t>(i + (i >> 8) * 3 + (i >> 16) * 5 + seed);
}

}  // namespace

uint8_t fixture_byte(const std::string& name, uint64_t i) { return byte_at(name_seed(name), i); }

std::vector<uint8_t> fixture_bytes(const std::string& name, uint64_t size) {
    uint32_t seed = name_seed(name);
    std::vector<uint8_t> bytes(size);
    for (uint64_t i = 0; i < size; ++i) bytes[i] = byte_at(seed, i);
    return bytes;
}

namespace {

// The program must fit behind offset 0x100, where the start address points.
std::vector<uint8_t> system_rom_with(const std::vector<uint8_t>& program) {
    std::vector<uint8_t> image = fixture_bytes("sp-s2.sp1", fixture_system_size);
    const uint8_t vectors[] = {
        0x00, 0x10, 0xF3, 0x00,  // stack pointer 0x10F300
        0x00, 0xC0, 0x01, 0x00,  // PC 0xC00100
    };
    for (size_t i = 0; i < sizeof vectors; ++i) image[i] = vectors[i];
    for (size_t i = 0; i < program.size(); ++i) image[0x100 + i] = program[i];
    // Everything above is laid out in 68000 order; the file holds each 16-bit word with its bytes
    // swapped.
    for (size_t i = 0; i + 1 < image.size(); i += 2) std::swap(image[i], image[i + 1]);
    return image;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

void write_rom_set(const temp_dir& dir, const std::vector<uint8_t>& program) {
    dir.write("417-p1.p1", fixture_bytes("417-p1.p1", fixture_p_rom_size));
    dir.write("sp-s2.sp1", system_rom_with(program));
    dir.write("sfix.sfix", fixture_bytes("sfix.sfix", 0x20000));
    dir.write("sm1.sm1", fixture_bytes("sm1.sm1", 0x20000));
    dir.write("000-lo.lo", fixture_bytes("000-lo.lo", 0x10000));
    for (const char* name : {"417-c1.c1", "417-c2.c2", "417-c3.c3", "417-c4.c4"})
        dir.write(name, fixture_bytes(name, fixture_c_rom_size));
    dir.write("417-s1.s1", fixture_bytes("417-s1.s1", 0x1000));
    dir.write("417-m1.m1", fixture_bytes("417-m1.m1", 0x1000));
    dir.write("417-v1.v1", fixture_bytes("417-v1.v1", 0x1000));
    dir.write("417-v2.v2", fixture_bytes("417-v2.v2", 0x800));
}

program_result run_program(const std::string& program, const std::vector<std::string>& args,
                           const std::string& cwd) {
    temp_dir capture;
    std::string out_path = capture.file("stdout");
    std::string err_path = capture.file("stderr");

    // Owns the characters argv points to, so it must not change after this.
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int none = open("/dev/null", O_RDONLY);
        // Failed preparation exits with 126, a failed execv with 127. The change of directory
        // comes before execv, so a relative program path would be resolved from cwd.
        if (out < 0 || err < 0 || none < 0 || chdir(cwd.c_str()) != 0) _exit(126);
        dup2(none, 0);
        dup2(out, 1);
        dup2(err, 2);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int wait_status = 0;
    waitpid(child, &wait_status, 0);
    program_result result;
    // Death by a signal is reported as in a shell: signal 11 gives 139.
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    return result;
}
