/*
 * Exercises file identity and file replacement against real files, links and permissions in a
 * fresh temporary directory. The fixture builds one small tree of names; its tests take identities
 * with identify_file and compare them with same_file, both for files that exist and for names
 * where none does yet. The replacement tests run replace_file through links, then read the target
 * back and check that the links and the directory's contents are as they should be.
 */
#include "host/checked_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

class FileIdentity : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quillon-id-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in place, so it needs the writable buffer,
        // and dir may be copied only afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        FILE* f = fopen(path("a").c_str(), "w");
        ASSERT_NE(f, nullptr);
        fclose(f);
        // A hard link is a second name for the same inode, while the symbolic link below is a file
        // of its own that leads to "a".
        ASSERT_EQ(link(path("a").c_str(), path("hard").c_str()), 0);
        ASSERT_EQ(symlink(path("a").c_str(), path("soft").c_str()), 0);
        ASSERT_EQ(mkdir(path("sub").c_str(), 0755), 0);
        // Leads back to the directory itself, so "here/a" is another spelling of "a".
        ASSERT_EQ(symlink(dir.c_str(), path("here").c_str()), 0);
        // A relative target is resolved from the link's own directory. Nothing ever creates
        // "made", so this link and the chain to it end at a missing file.
        ASSERT_EQ(symlink("made", path("dangling").c_str()), 0);
        // Two links deep: chain leads to dangling, and that to made. The ".." step resolves only
        // because "sub" was created first.
        ASSERT_EQ(symlink("sub/../dangling", path("chain").c_str()), 0);
        ASSERT_EQ(symlink("loop", path("loop").c_str()), 0);
    }
    // remove_all deletes symbolic links without following them, so "here" cannot send it round in
    // circles.
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string path(const std::string& name) const { return dir + "/" + name; }

    std::string dir;
};

TEST_F(FileIdentity, PathsOfOneFile) {
    struct row {
        const char* first;
        const char* second;
        bool same;
    };
    // Names without a file are the same when they end in the same directory under the same name:
    // "new" equals "here/new", but "sub/new" lies in another directory.
    const row rows[] = {
        {"a", "a", true},
        {"a", "hard", true},
        {"a", "soft", true},
        {"a", "here/a", true},
        {"a", "sub/../a", true},
        {"a", "new", false},
        {"new", "new", true},
        {"new", "here/new", true},
        {"new", "sub/../new", true},
        {"new", "sub/new", false},
        {"new", "other", false},
        {"dangling", "made", true},
        {"chain", "here/made", true},
        {"dangling", "new", false},
        // Directories, paths in missing directories and link loops are no
        // files, not even the same as themselves.
        {"sub", "sub", false},
        {"none/x", "none/x", false},
        {"a/", "a/", false},
        {"loop", "loop", false},
    };
    for (const row& r : rows) {
        const file_identity first = identify_file(path(r.first).c_str());
        const file_identity second = identify_file(path(r.second).c_str());
        EXPECT_EQ(same_file(first, second), r.same) << r.first << " and " << r.second;
        // Asked both ways round, since the answer must not depend on the order of the arguments.
        EXPECT_EQ(same_file(second, first), r.same) << r.second << " and " << r.first;
    }
    // A device, an empty path and a null pointer name no regular file, so they do not even match
    // themselves.
    EXPECT_FALSE(same_file(identify_file("/dev/null"), identify_file("/dev/null")));
    EXPECT_FALSE(same_file(identify_file(""), identify_file("")));
    EXPECT_FALSE(same_file(identify_file(nullptr), identify_file(nullptr)));
}

TEST_F(FileIdentity, AFileMadeLaterIsNotTheNameItHadBefore) {
    // An identity describes the moment it was taken. This one records a name without a file, so it
    // no longer matches once the file exists and must be taken again.
    const file_identity before = identify_file(path("new").c_str());
    FILE* f = fopen(path("new").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_FALSE(same_file(before, identify_file(path("new").c_str())));
    EXPECT_TRUE(
        same_file(identify_file(path("new").c_str()), identify_file(path("here/new").c_str())));
}

// A file that its user may not write is not replaced, though the directory
// would let a new file take its name (root runs this as nobody).
TEST(ReplaceFile, AFileItsUserMayNotWriteIsLeftAlone) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quillon-replace-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::string dir = pattern;
    const std::string file = dir + "/misses.txt";
    const std::string link = dir + "/link";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // file becomes read-only.
    std::ofstream(file) << "000100\n";
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
    const bool root = geteuid() == 0;
    constexpr uid_t nobody = 65534;
    if (root) {
        // Gives the directory to nobody, so that a refusal can only come from the file's own mode.
        ASSERT_EQ(chown(dir.c_str(), nobody, nobody), 0);
    }
    auto replace_as_user = [&](const std::string& path) {
        // Root passes permission checks, so the call runs under another effective user. If the
        // switch fails, true makes the refusal checks fail instead of passing untested.
        if (root && seteuid(nobody) != 0) return true;
        const bool replaced = replace_file(path.c_str(), "000200\n", 7);
        if (root) {
            EXPECT_EQ(seteuid(0), 0);
        }
        return replaced;
    };
    auto text = [&] {
        std::stringstream in;
        in << std::ifstream(file).rdbuf();
        return in.str();
    };
    EXPECT_FALSE(replace_as_user(file));
    EXPECT_FALSE(replace_as_user(link));
    EXPECT_EQ(text(), "000100\n");
    // The two entries are misses.txt and link.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                            std::filesystem::directory_iterator()),
              2);  // no temporary file is left
    // Once the file may be written, it is replaced.
    ASSERT_EQ(chmod(file.c_str(), 0666), 0);
    // Mode 0666 is needed because, under root, the file still belongs to root while nobody writes
    // it.
    EXPECT_TRUE(replace_as_user(link));
    EXPECT_EQ(text(), "000200\n");
    std::filesystem::remove_all(dir);
}

// A link to a file not made yet, as to one that exists, stays a link: the
// file is made at its target, through a chain of links too.
TEST(ReplaceFile, ALinkToNowhereIsWrittenAtItsTarget) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quillon-replace-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path dir = pattern;
    std::filesystem::create_directory(dir / "sub");
    std::filesystem::create_symlink("sub/misses.txt", dir / "first");
    std::filesystem::create_symlink("first", dir / "second");
    EXPECT_TRUE(replace_file((dir / "second").c_str(), "000200\n", 7));
    // Renaming a new file over the given path would have turned this link into a regular file.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "second"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "first"));
    std::stringstream text;
    text << std::ifstream(dir / "sub/misses.txt").rdbuf();
    EXPECT_EQ(text.str(), "000200\n");
    std::filesystem::remove_all(dir);
}

}  // namespace
