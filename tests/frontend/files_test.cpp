// PNG and WAV writers from inside: checksums, sizes, failures. The files are
// also decoded by independent readers in check_png.py and check_wav.py.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/frontend.h"
#include "frontend/png_writer.h"

namespace {

std::string scratch;  // made on first use, removed when the tests are done

std::string scratch_dir() {
    if (scratch.empty()) {
        char name[] = "/tmp/quillon-frontend-XXXXXX";
        scratch = mkdtemp(name);
    }
    return scratch;
}

class ScratchCleanup : public testing::Environment {
public:
    void TearDown() override {
        if (!scratch.empty()) std::filesystem::remove_all(scratch);
    }
};
testing::Environment* const scratch_cleanup = testing::AddGlobalTestEnvironment(new ScratchCleanup);

long file_size(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? long(st.st_size) : -1;
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return bytes;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    fclose(f);
    return bytes;
}

TEST(PngChecksums, KnownValues) {
    auto crc = [](const char* s) {
        return png_crc32(reinterpret_cast<const uint8_t*>(s), strlen(s));
    };
    auto adler = [](const char* s) {
        return png_adler32(reinterpret_cast<const uint8_t*>(s), strlen(s));
    };
    EXPECT_EQ(crc("IEND"), 0xAE426082u);
    EXPECT_EQ(crc("123456789"), 0xCBF43926u);
    EXPECT_EQ(crc(""), 0u);
    EXPECT_EQ(adler(""), 1u);
    EXPECT_EQ(adler("Wikipedia"), 0x11E60398u);
}

TEST(PngChecksums, AdlerMatchesAByteByByteSumOnLongRuns) {
    // Long runs of 0xFF push both sums to their largest before each reduction.
    for (size_t n : {5551u, 5552u, 5553u, 65535u, 215264u}) {
        std::vector<uint8_t> data(n, 0xFF);
        for (size_t i = 0; i < n; i += 7) data[i] = uint8_t(i);
        uint32_t s1 = 1, s2 = 0;
        for (uint8_t b : data) {
            s1 = (s1 + b) % 65521;
            s2 = (s2 + s1) % 65521;
        }
        EXPECT_EQ(png_adler32(data.data(), n), s2 << 16 | s1) << n << " bytes";
    }
}

TEST(PngWrite, FileSizeIsTheRawImagePlusFixedOverhead) {
    struct row {
        int32_t w, h;
        long size;
    };
    // 57 bytes of signature and chunks, 6 of zlib header and trailer, 5 per
    // stored block.
    const row rows[] = {
        {320, 224, 215347},           // 4 blocks
        {1456, 15, 57 + 65535 + 11},  // exactly one full block
        {85, 256, 57 + 65536 + 16},   // one full block and one of a single byte
        {1, 1, 57 + 4 + 11},
    };
    std::vector<uint32_t> pixels(320 * 224, 0xFF123456u);  // enough for every row
    for (const row& r : rows) {
        std::string path = scratch_dir() + "/size.png";
        ASSERT_EQ(png_write(path.c_str(), pixels.data(), r.w, r.h), 0);
        EXPECT_EQ(file_size(path), r.size) << r.w << "x" << r.h;
    }
}

TEST(PngWrite, StoredBlockHeadersAndChunkCrcs) {
    std::vector<uint32_t> pixels(320 * 224);
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
    std::string path = scratch_dir() + "/blocks.png";
    ASSERT_EQ(png_write(path.c_str(), pixels.data(), 320, 224), 0);
    std::vector<uint8_t> f = read_file(path);
    ASSERT_EQ(f.size(), 215347u);
    auto be32 = [&](size_t at) {
        return uint32_t(f[at]) << 24 | f[at + 1] << 16 | f[at + 2] << 8 | f[at + 3];
    };
    EXPECT_EQ(be32(33), 215290u);  // IDAT length
    EXPECT_EQ(memcmp(&f[37], "IDAT", 4), 0);
    EXPECT_EQ(be32(41 + 215290), png_crc32(&f[37], 4 + 215290));
    EXPECT_EQ(f[41], 0x78);
    EXPECT_EQ(f[42], 0x01);
    const struct {
        uint8_t final_flag;
        uint32_t len;
    } blocks[] = {{0, 65535}, {0, 65535}, {0, 65535}, {1, 18659}};
    size_t at = 43;
    for (const auto& b : blocks) {
        EXPECT_EQ(f[at], b.final_flag) << "block at " << at;
        const uint32_t len = f[at + 1] | f[at + 2] << 8;
        const uint32_t nlen = f[at + 3] | f[at + 4] << 8;
        EXPECT_EQ(len, b.len) << "block at " << at;
        EXPECT_EQ(nlen, b.len ^ 0xFFFFu) << "block at " << at;
        at += 5 + len;
    }
    EXPECT_EQ(at + 4, 41u + 215290u);
    const uint8_t iend[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    EXPECT_EQ(memcmp(&f[f.size() - 12], iend, 12), 0);
}

TEST(PngWrite, BadTargetsFailAndLeaveNothingBehind) {
    const uint32_t pixels[4] = {0xFFFFFFFFu, 0, 0, 0};
    const std::string missing_dir = scratch_dir() + "/no/such/dir/shot.png";
    EXPECT_EQ(png_write(missing_dir.c_str(), pixels, 2, 2), -1);
    EXPECT_EQ(file_size(missing_dir), -1);

    const std::string empty = scratch_dir() + "/empty.png";
    EXPECT_EQ(png_write(empty.c_str(), pixels, 0, 2), -1);
    EXPECT_EQ(png_write(empty.c_str(), pixels, 2, -1), -1);
    EXPECT_EQ(png_write(empty.c_str(), nullptr, 2, 2), -1);
    EXPECT_EQ(file_size(empty), -1);
    // Too large for one chunk: refused before anything is allocated or created.
    EXPECT_EQ(png_write(empty.c_str(), pixels, 0x7FFFFFFF, 0x7FFFFFFF), -1);
    EXPECT_EQ(file_size(empty), -1);
    // A device where every write fails (as on a full disk).
    EXPECT_EQ(png_write("/dev/full", pixels, 2, 2), -1);
}

// A write that fails part way (past the file-size limit, as on a full disk)
// leaves no broken PNG: the file is removed, or emptied when it was reached
// through a link, which stays.
TEST(PngWrite, FailedWriteLeavesNoBrokenFile) {
    std::vector<uint32_t> pixels(320 * 224, 0xFF808080u);
    const std::string path = scratch_dir() + "/full.png";
    const std::string target = scratch_dir() + "/target.png";
    const std::string link = scratch_dir() + "/link.png";
    ASSERT_EQ(png_write(path.c_str(), pixels.data(), 320, 224), 0);  // an older one
    ASSERT_EQ(png_write(target.c_str(), pixels.data(), 320, 224), 0);
    remove(link.c_str());
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);

    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    void (*saved_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 100000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int32_t direct = png_write(path.c_str(), pixels.data(), 320, 224);
    const int32_t linked = png_write(link.c_str(), pixels.data(), 320, 224);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, saved_handler);

    EXPECT_EQ(direct, -1);
    EXPECT_EQ(file_size(path), -1);
    EXPECT_EQ(linked, -1);
    EXPECT_EQ(file_size(target), 0);
    struct stat info;
    EXPECT_EQ(lstat(link.c_str(), &info), 0);
    remove(link.c_str());
    remove(target.c_str());
}

TEST(PngWrite, WritingOverAnExistingFileReplacesIt) {
    std::vector<uint32_t> pixels(320 * 224, 0xFF808080u);
    const std::string path = scratch_dir() + "/replace.png";
    ASSERT_EQ(png_write(path.c_str(), pixels.data(), 320, 224), 0);
    ASSERT_EQ(png_write(path.c_str(), pixels.data(), 1, 1), 0);
    EXPECT_EQ(file_size(path), 72);
}

TEST(WavOpen, UncreatableFileIsReportedAndFails) {
    for (const std::string& path :
         {scratch_dir() + "/no/such/dir/run.wav", std::string("/dev/full")}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(wav_open(path.c_str()), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: cannot write " + path + "\n");
        if (path != "/dev/full") {
            EXPECT_EQ(file_size(path), -1);
        }
    }
}

// A write that fails part way (past the file-size limit, as on a full disk)
// is said once, the samples after it are dropped, the file is cut back to
// the samples its header counts, and finishing reports the failure.
TEST(WavFile, FailedWriteIsSaidOnceAndTheFileStaysWhole) {
    const std::string path = scratch_dir() + "/full.wav";
    ASSERT_EQ(frontend_open("t", 1, 0, 1, nullptr), 0);
    ASSERT_EQ(wav_open(path.c_str()), 0);
    std::vector<stereo_frame> block(939, stereo_frame{1, 2});

    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    void (*saved_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 44 + 3 * 3756 + 100;  // three frames and part of a fourth
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 6; i++) frontend_audio(block.data(), block.size());
    const int32_t closed = frontend_close();
    const std::string said = testing::internal::GetCapturedStderr();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, saved_handler);

    EXPECT_EQ(closed, -1);
    EXPECT_EQ(said, "error: cannot write " + path + "\n");
    std::vector<uint8_t> f = read_file(path);
    ASSERT_EQ(f.size(), 44u + 3 * 3756u);
    auto le32 = [&](size_t at) {
        return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | uint32_t(f[at + 3]) << 24;
    };
    EXPECT_EQ(le32(40), 3 * 3756u);
}

TEST(WavFile, ProvisionalHeaderThenFinalSizesAtClose) {
    const std::string path = scratch_dir() + "/run.wav";
    ASSERT_EQ(frontend_open("t", 1, 0, 1, nullptr), 0);
    ASSERT_EQ(wav_open(path.c_str()), 0);
    fflush(nullptr);
    std::vector<stereo_frame> block(939);
    for (size_t i = 0; i < block.size(); i++) block[i] = {int16_t(i), int16_t(-int(i))};
    frontend_audio(block.data(), 939);
    frontend_audio(block.data(), 938);
    frontend_audio(block.data(), 0);
    frontend_close();

    std::vector<uint8_t> f = read_file(path);
    ASSERT_EQ(f.size(), 44u + 3756u + 3752u);
    auto le32 = [&](size_t at) {
        return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | uint32_t(f[at + 3]) << 24;
    };
    EXPECT_EQ(le32(4), 36u + 7508u);
    EXPECT_EQ(le32(40), 7508u);
    // Frame 5 of the first block: left 5, right -5, little-endian.
    const uint8_t frame5[4] = {5, 0, 0xFB, 0xFF};
    EXPECT_EQ(memcmp(&f[44 + 4 * 5], frame5, 4), 0);
}

}  // namespace
