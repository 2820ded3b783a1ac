/*
 * Runs the ROM loader on small real files in temporary directories, from byte-pair swapping and
 * single reads up to a whole set. Images are compared with the source bytes, and refusals are
 * checked by their result and their exact text on standard error, captured around the call.
 * Buffers from the single loaders belong to the test, which frees them, while a rom_set goes back
 * through release_rom_set. The last test ties rom_set_files to load_rom_set by taking away one
 * file at a time.
 */
#include "driver/rom_loader.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/driver/rom_fixture.h"

namespace {

// Copies a raw buffer into a vector so that gtest can compare and print it. The buffer carries no
// length, so the caller must know that n bytes are there.
std::vector<uint8_t> bytes(const uint8_t* p, uint64_t n) { return std::vector<uint8_t>(p, p + n); }

// The count n is separate from the buffer's length: pairs wholly inside the first n bytes are
// swapped and the rest stays. With n = 3 the third byte has no partner; with n = 2 of four bytes,
// 03 04 keep their order.
TEST(SwapBytePairs, Table) {
    const struct {
        std::vector<uint8_t> in;
        uint64_t n;
        std::vector<uint8_t> out;
    } rows[] = {
        {{0x01, 0x02, 0x03}, 3, {0x02, 0x01, 0x03}},
        {{0x01, 0x02, 0x03, 0x04}, 4, {0x02, 0x01, 0x04, 0x03}},
        {{0x01, 0x02, 0x03, 0x04}, 2, {0x02, 0x01, 0x03, 0x04}},
        {{0x01, 0x02}, 1, {0x01, 0x02}},
        {{0x01, 0x02}, 0, {0x01, 0x02}},
    };
    // Each row is copied because the swap works in place and the table is const.
    for (auto r : rows) {
        swap_byte_pairs(r.in.data(), r.n);
        EXPECT_EQ(r.in, r.out) << "n=" << r.n;
    }
}

TEST(ReadRomFile, WholeFileAndSize) {
    temp_dir dir;
    dir.write("f.bin", {9, 8, 7});
    dir.write("empty.bin", {});
    // A start value that neither file has, so the size must really be written.
    uint64_t size = 99;
    uint8_t* data = read_rom_file(dir.path.c_str(), "f.bin", &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(bytes(data, 3), (std::vector<uint8_t>{9, 8, 7}));
    free(data);
    data = read_rom_file(dir.path.c_str(), "empty.bin", &size);
    // An empty file is a success: the pointer is not null, which leaves null to mean failure
    // alone.
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 0u);
    free(data);
}

TEST(ReadRomFile, RefusesWhatIsNoRegularFile) {
    temp_dir dir;
    mkdir(dir.file("sub").c_str(), 0755);
    uint64_t size = 0;
    // One capture spans both calls, so the expected text also fixes the order of the two messages.
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_rom_file(dir.path.c_str(), "sub", &size), nullptr);
    EXPECT_EQ(read_rom_file(dir.path.c_str(), "absent", &size), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: " + dir.file("sub") +
                                                          " is not a regular file\n"
                                                          "error: cannot open " +
                                                          dir.file("absent") + "\n");
}

// A file that gives fewer bytes than its size (it shrank, a read failed,
// a kernel file) is named, not left for a bare "missing ROM files".
TEST(ReadRomFile, ShortReadIsNamed) {
    std::string short_file;
    // Kernel files of this kind often report a whole page, 4096 bytes, as their size but deliver
    // only a short text.
    for (const char* candidate : {"/sys/devices/system/cpu/online", "/sys/kernel/profiling",
                                  "/sys/kernel/mm/transparent_hugepage/enabled"}) {
        struct stat info;
        if (stat(candidate, &info) == 0 && info.st_size >= 4096) {
            short_file = candidate;
            break;
        }
    }
    if (short_file.empty()) GTEST_SKIP() << "no kernel file that reads shorter than its size";
    temp_dir dir;
    // The link gives the kernel file a name inside the test directory. The loader has to follow
    // it, and the error names the link's path, not its target.
    ASSERT_EQ(symlink(short_file.c_str(), dir.file("short.bin").c_str()), 0);
    uint64_t size = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_rom_file(dir.path.c_str(), "short.bin", &size), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "error: cannot read " + dir.file("short.bin") + "\n");
}

// Paths are not cut at any length the system itself takes.
TEST(ReadRomFile, LongPaths) {
    temp_dir top;
    std::string dir = top.path;
    // Six levels of 201 characters add 1206 to the path. Each name stays below the usual limit of
    // 255, and the whole stays below Linux's 4096, so the system accepts it.
    for (int level = 0; level < 6; ++level) {
        dir += "/" + std::string(200, char('a' + level));
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    }
    ASSERT_GT(dir.size(), 1200u);
    {
        std::FILE* f = std::fopen((dir + "/f.bin").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("xyz", f);
        std::fclose(f);
    }
    uint64_t size = 0;
    uint8_t* data = read_rom_file(dir.c_str(), "f.bin", &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(bytes(data, size), (std::vector<uint8_t>{'x', 'y', 'z'}));
    free(data);

    // One the system refuses is named whole.
    std::string too_long(5000, 'd');
    // 5000 characters are beyond Linux's path limit, so the open fails; the message must still
    // carry the full path.
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_rom_file(too_long.c_str(), "x", &size), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: cannot open " + too_long + "/x\n");
}

TEST(LoadProgramRom, SecondMegabyteFirstAndPairsSwapped) {
    temp_dir dir;
    write_rom_set(dir);
    uint8_t* image = load_program_rom(dir.path.c_str(), &varnock_descriptor);
    ASSERT_NE(image, nullptr);
    std::vector<uint8_t> file = fixture_bytes("417-p1.p1", fixture_p_rom_size);
    uint64_t wrong = 0;
    // Maps an image offset back to the file: the megabytes trade places and the lowest bit flips
    // within a pair. Offset 0 comes from 0x100001 and offset 0x100000 from 1. Mismatches are
    // counted so that a broken layout gives one failure, not up to two million.
    for (uint64_t i = 0; i < 0x200000; ++i) {
        uint64_t from = (i < 0x100000 ? i + 0x100000 : i - 0x100000) ^ 1;
        wrong += image[i] != file[from];
    }
    EXPECT_EQ(wrong, 0u);
    // Spot checks written out by hand, so that a mistake in the formula above can't hide.
    EXPECT_EQ(image[0], file[0x100001]);
    EXPECT_EQ(image[1], file[0x100000]);
    EXPECT_EQ(image[0x100000], file[1]);
    free(image);
}

TEST(LoadProgramRom, LayoutRows) {
    temp_dir dir;
    dir.write("p.bin", {1, 2, 3, 4, 5, 6, 7, 8});
    game_descriptor game{};
    game.p_rom_size = 12;
    // Columns are file, offset in the file, offset in the image, length and swap flag. This row
    // takes 5 6 7 from file offset 4 and stores 6 5 7 at the image's start.
    game.p_rom_layout[0] = {"p.bin", 4, 0, 3, 1};   // odd length: last byte stays
    game.p_rom_layout[1] = {"p.bin", 0, 8, 1, 1};   // one byte: no swap
    game.p_rom_layout[2] = {"p.bin", 6, 10, 2, 0};  // no swap
    uint8_t* image = load_program_rom(dir.path.c_str(), &game);
    ASSERT_NE(image, nullptr);
    // Image bytes that no row covers, here 3 to 7 and 9, must read as zero.
    EXPECT_EQ(bytes(image, 12), (std::vector<uint8_t>{6, 5, 7, 0, 0, 0, 0, 0, 1, 0, 7, 8}));
    free(image);

    // In the first row 4 + 5 = 9 passes the file's 8 bytes; in the second 8 + 8 = 16 passes the
    // image's 12. In the last two, 0xFFFFFFFF + 2 would be 1 in 32 bits and look in range, so the
    // sum needs a wider type. Overruns of file and image share one message.
    const struct {
        rom_layout_entry row;
        uint32_t image_size;
    } bad[] = {
        {{"p.bin", 4, 0, 5, 0}, 12},           // past the file's end
        {{"p.bin", 0, 8, 8, 0}, 12},           // past the image's end
        {{"p.bin", 0xFFFFFFFF, 0, 2, 0}, 12},  // offsets that would wrap in 32 bits
        {{"p.bin", 0, 0xFFFFFFFF, 2, 0}, 12},
    };
    for (const auto& b : bad) {
        game_descriptor g{};
        g.p_rom_size = b.image_size;
        g.p_rom_layout[0] = b.row;
        testing::internal::CaptureStderr();
        EXPECT_EQ(load_program_rom(dir.path.c_str(), &g), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "error: p.bin is smaller than the layout expects\n");
    }
}

TEST(LoadSpriteRoms, PairsInterleave) {
    temp_dir dir;
    dir.write("a", {0xA0, 0xA1});
    dir.write("b", {0xB0, 0xB1});
    dir.write("c", {0xC0});
    dir.write("d", {0xD0});
    dir.write("long", {1, 2, 3});
    game_descriptor game{};
    game.c_rom_size = 8;
    const char* files[] = {"a", "b", "c", "d"};
    for (int i = 0; i < 4; ++i) game.c_rom_files[i] = files[i];
    uint8_t* image = load_sprite_roms(dir.path.c_str(), &game);
    ASSERT_NE(image, nullptr);
    // The first file of a pair gives the even bytes, the second the odd ones. A pair starts where
    // the previous one ended, here at 4, so pairs may differ in size from each other; the unfilled
    // end is zero.
    EXPECT_EQ(bytes(image, 8), (std::vector<uint8_t>{0xA0, 0xB0, 0xA1, 0xB1, 0xC0, 0xD0, 0, 0}));
    free(image);

    // The third row shows that room is checked before equal sizes: 3 + 2 would just fill 5 bytes,
    // but the interleaved pair is counted as twice 3, which is 6.
    const struct {
        const char* even;
        const char* odd;
        uint32_t image_size;
        std::string err;
    } bad[] = {
        {"a", "long", 16, "error: a and long differ in size (2 and 3 bytes)\n"},
        {"a", "b", 3, "error: a and b do not fit in the sprite image of 3 bytes\n"},
        {"long", "a", 5, "error: long and a do not fit in the sprite image of 5 bytes\n"},
        {"a", "gone", 16, "error: cannot open " + dir.file("gone") + "\n"},
        {"gone", "b", 16, "error: cannot open " + dir.file("gone") + "\n"},
    };
    for (const auto& b : bad) {
        game_descriptor g{};
        g.c_rom_size = b.image_size;
        g.c_rom_files[0] = b.even;
        g.c_rom_files[1] = b.odd;
        testing::internal::CaptureStderr();
        EXPECT_EQ(load_sprite_roms(dir.path.c_str(), &g), nullptr) << b.even << " " << b.odd;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), b.err);
    }
}

TEST(LoadRomSet, CompleteSet) {
    temp_dir dir;
    write_rom_set(dir);
    // An odd-sized system ROM: only its first 128 KB are swapped.
    std::vector<uint8_t> system = fixture_bytes("odd", 0x20001);
    dir.write("odd.sp1", system);
    rom_set set{};
    // A complete set must load without a word on standard error.
    testing::internal::CaptureStderr();
    ASSERT_EQ(
        load_rom_set(dir.path.c_str(), dir.path.c_str(), "odd.sp1", &varnock_descriptor, &set), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(set.system_rom_size, 0x20001u);
    EXPECT_EQ(set.system_rom[0], system[1]);
    EXPECT_EQ(set.system_rom[1], system[0]);
    // The last pair inside the first 0x20000 bytes; the byte at 0x20000 lies past it and keeps its
    // place.
    EXPECT_EQ(set.system_rom[0x1FFFE], system[0x1FFFF]);
    EXPECT_EQ(set.system_rom[0x1FFFF], system[0x1FFFE]);
    EXPECT_EQ(set.system_rom[0x20000], system[0x20000]);
    EXPECT_EQ(set.system_fix_size, 0x20000u);
    EXPECT_EQ(set.system_sound_size, 0x20000u);
    EXPECT_EQ(set.zoom_table_size, 0x10000u);
    EXPECT_EQ(set.s_rom_size, 0x1000u);
    EXPECT_EQ(set.m1_size, 0x1000u);
    EXPECT_EQ(set.system_fix[5], fixture_byte("sfix.sfix", 5));  // not swapped
    // Stops the test here on a wrong count, before index 1 is used.
    ASSERT_EQ(set.v_rom_count, 2);
    EXPECT_EQ(set.v_rom_sizes[0], 0x1000u);
    EXPECT_EQ(set.v_rom_sizes[1], 0x800u);
    EXPECT_EQ(set.v_roms[1][3], fixture_byte("417-v2.v2", 3));
    // C-ROM: c1/c2 interleaved, then c3/c4, the rest zero.
    EXPECT_EQ(set.c_rom[0], fixture_byte("417-c1.c1", 0));
    EXPECT_EQ(set.c_rom[1], fixture_byte("417-c2.c2", 0));
    // The first pair fills 0x200 bytes, so 0x203 is odd offset 3 of the second pair: byte 1 of c4.
    EXPECT_EQ(set.c_rom[2 * fixture_c_rom_size + 3], fixture_byte("417-c4.c4", 1));
    EXPECT_EQ(set.c_rom[4 * fixture_c_rom_size], 0);
    // Reading this offset relies on a sprite image of at least 16 MB.
    EXPECT_EQ(set.c_rom[0xFFFFFF], 0);
    release_rom_set(&set);
    EXPECT_EQ(set.p_rom, nullptr);
}

// Gives full paths in the same form as temp_dir::file, so they compare directly with the loader's
// list. The set removes the directory's arbitrary order; names starting with a dot, among them "."
// and "..", are left out.
std::set<std::string> files_in(const temp_dir& dir) {
    std::set<std::string> files;
    DIR* listing = opendir(dir.path.c_str());
    while (const dirent* entry = readdir(listing))
        if (entry->d_name[0] != '.') files.insert(dir.file(entry->d_name));
    closedir(listing);
    return files;
}

TEST(RomSetFiles, NamesEveryFileTheLoaderReads) {
    temp_dir game, system;
    write_rom_set(game);
    // The system files in a directory of their own, the system ROM renamed.
    const std::pair<const char*, const char*> moves[] = {{"sp-s2.sp1", "own.sp1"},
                                                         {"sfix.sfix", "sfix.sfix"},
                                                         {"sm1.sm1", "sm1.sm1"},
                                                         {"000-lo.lo", "000-lo.lo"}};
    for (const auto& [from, to] : moves)
        ASSERT_EQ(rename(game.file(from).c_str(), system.file(to).c_str()), 0);
    const std::vector<std::string> listed =
        rom_set_files(game.path.c_str(), system.path.c_str(), "own.sp1", &varnock_descriptor);
    std::set<std::string> present = files_in(game);
    present.merge(files_in(system));
    // Equality works both ways: a file missing from the list fails, and so does a listed one that
    // isn't there.
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), present);

    // Each of them is read: the set does not load without it.
    for (const std::string& path : present) {
        const std::string away = path + ".away";
        ASSERT_EQ(rename(path.c_str(), away.c_str()), 0);
        rom_set set{};
        testing::internal::CaptureStderr();
        EXPECT_NE(load_rom_set(game.path.c_str(), system.path.c_str(), "own.sp1",
                               &varnock_descriptor, &set),
                  0)
            << path;
        // A search, not an exact match, so other messages may stand beside this one.
        EXPECT_NE(testing::internal::GetCapturedStderr().find("error: cannot open " + path + "\n"),
                  std::string::npos)
            << path;
        // Released after a failed load too, since files read before the missing one may still be
        // held.
        release_rom_set(&set);
        // Put back so that the next round lacks exactly one file.
        ASSERT_EQ(rename(away.c_str(), path.c_str()), 0);
    }
}

}  // namespace
