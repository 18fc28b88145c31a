// The install tree and the Debian package: `cmake --install` of this build
// puts every program of its bin/ folder (and nothing else) in bin/, the flash
// writer's data folder in share/qzflash/ and the README in share/doc/qz5/;
// `cpack -G DEB` packs the same files under /usr and names the libraries
// they need.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness/harness.h"

namespace fs = std::filesystem;

namespace {

// Every regular file under `root`, as paths relative to it, sorted.
std::vector<std::string> files_under(const std::string& root)
{
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out.push_back(fs::relative(e.path(), root).string());
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> names_in(const std::string& dir)
{
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

qztest::Bytes read_bytes(const std::string& path)
{
    qztest::Bytes b;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return b;
    int c;
    while ((c = std::fgetc(f)) != EOF) b.push_back(static_cast<std::uint8_t>(c));
    std::fclose(f);
    return b;
}

bool executable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

class InstallTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        qztest::RunOptions o;
        o.timeout_seconds = 300;
        install = qztest::run(QZ_CMAKE, {"--install", QZ_BUILD_DIR, "--prefix", stage()}, o);
        ASSERT_EQ(install.exit_code, 0) << install.out << install.err;
    }
    std::string stage() const { return dir.file("stage"); }

    qztest::TempDir dir;
    qztest::RunResult install;
};

} // namespace

TEST_F(InstallTree, ProgramsDataAndDocumentation)
{
    // bin/: exactly the programs the build made, byte for byte, runnable.
    std::vector<std::string> built = names_in(QZ_BIN_DIR);
    ASSERT_FALSE(built.empty());
    EXPECT_EQ(names_in(stage() + "/bin"), built);
    for (const std::string& p : built) {
        std::string installed = stage() + "/bin/" + p;
        EXPECT_TRUE(executable(installed)) << p;
        EXPECT_TRUE(qztest::same_bytes(read_bytes(std::string(QZ_BIN_DIR) + "/" + p), read_bytes(installed)))
            << p;
    }
    for (const char* p : {"qzasm", "qzlink", "qzconv", "qzcc", "qzfront"})
        EXPECT_TRUE(std::find(built.begin(), built.end(), p) != built.end()) << p;
    // The test programs never leave the build.
    for (const std::string& f : files_under(stage())) {
        EXPECT_EQ(f.find("test"), std::string::npos) << f;
        EXPECT_EQ(f.find("_sim"), std::string::npos) << f;
    }
    // The flash writer's folder, where it looks for program.bin.
    EXPECT_TRUE(fs::is_directory(stage() + "/share/qzflash"));
    EXPECT_TRUE(fs::is_regular_file(stage() + "/share/qzflash/README"));
    EXPECT_TRUE(qztest::same_bytes(read_bytes(qztest::source_path("README.md")),
                                   read_bytes(stage() + "/share/doc/qz5/README.md")));
}

TEST_F(InstallTree, DebianPackageHoldsTheSameFiles)
{
    if (!executable("/usr/bin/dpkg-deb")) GTEST_SKIP() << "dpkg-deb not installed";
    qztest::RunOptions o;
    o.cwd = dir.path();
    o.timeout_seconds = 600;
    qztest::RunResult pack = qztest::run(
        QZ_CPACK, {"-G", "DEB", "--config", std::string(QZ_BUILD_DIR) + "/CPackConfig.cmake", "-B", dir.file("pkg")},
        o);
    ASSERT_EQ(pack.exit_code, 0) << pack.out << pack.err;
    std::string deb;
    for (const std::string& n : names_in(dir.file("pkg")))
        if (n.size() > 4 && n.substr(n.size() - 4) == ".deb") deb = dir.file("pkg") + "/" + n;
    ASSERT_FALSE(deb.empty()) << pack.out;

    // dpkg-deb -c: "-rwxr-xr-x root/root 12345 2026-01-01 00:00 ./usr/bin/qzasm".
    qztest::RunResult list = qztest::run("/usr/bin/dpkg-deb", {"-c", deb}, o);
    ASSERT_EQ(list.exit_code, 0) << list.err;
    std::vector<std::string> packed;
    for (const std::string& l : list.out_lines()) {
        if (l.empty() || l[0] != '-') continue;   // directories and links
        std::size_t at = l.find("./usr/");
        ASSERT_NE(at, std::string::npos) << l;
        packed.push_back(l.substr(at + 6));
    }
    std::sort(packed.begin(), packed.end());
    EXPECT_EQ(packed, files_under(stage()));

    qztest::RunResult depends = qztest::run("/usr/bin/dpkg-deb", {"-f", deb, "Depends"}, o);
    EXPECT_NE(depends.out.find("libstdc++6"), std::string::npos) << depends.out;
    if (fs::exists(std::string(QZ_BIN_DIR) + "/qzflash")) {
        EXPECT_NE(depends.out.find("libfltk1.3"), std::string::npos) << depends.out;
    }
}
