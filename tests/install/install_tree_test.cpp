// The install tree and the Debian package: `cmake --install` of this build
// puts every program of its bin/ folder (and nothing else) in bin/, the flash
// writer's data folder in share/qzflash/, and the README, the reference
// pages and the example project in share/doc/qz5/; with --strip the programs
// carry no symbol table or debugging information. `cpack -G DEB` packs the
// same files under /usr, stripped, and names the libraries they need. The
// installed example builds with the installed programs and its Makefile.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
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

// The section names of a 64-bit little-endian ELF file; empty when the file
// is none.
std::vector<std::string> elf_sections(const qztest::Bytes& b) {
    auto u16 = [&](std::size_t at) { return at + 2 <= b.size() ? b[at] | (b[at + 1] << 8) : 0; };
    auto u64 = [&](std::size_t at) {
        std::uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = (v << 8) | (at + 8 <= b.size() ? b[at + static_cast<std::size_t>(i)] : 0);
        return static_cast<std::size_t>(v);
    };
    std::vector<std::string> out;
    if (b.size() < 64 || std::memcmp(b.data(), "\x7f" "ELF", 4) != 0 || b[4] != 2 || b[5] != 1) return out;
    std::size_t shoff = u64(0x28), entsize = u16(0x3A), count = u16(0x3C), names = u16(0x3E);
    if (entsize < 64 || names >= count || shoff + count * entsize > b.size()) return out;
    std::size_t strings = u64(shoff + names * entsize + 0x18);
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t at = strings + static_cast<std::size_t>(b[shoff + i * entsize] | (b[shoff + i * entsize + 1] << 8) |
                                                            (b[shoff + i * entsize + 2] << 16));
        std::string name;
        while (at < b.size() && b[at]) name += static_cast<char>(b[at++]);
        out.push_back(name);
    }
    return out;
}

// A program without a symbol table and without debugging information.
void expect_stripped(const std::string& path) {
    std::vector<std::string> sections = elf_sections(read_bytes(path));
    ASSERT_FALSE(sections.empty()) << path << " is not an ELF file";
    for (const std::string& s : sections) {
        EXPECT_NE(s, ".symtab") << path;
        EXPECT_NE(s.rfind(".debug", 0), 0u) << path << ": " << s;
    }
}

// The example project's files, as installed.
const char* const kExampleFiles[] = {"README.md", "Makefile",   "start.src",  "main.src",    "util.src",
                                     "regsave.src", "fold.src", "lights.c",   "weights.c",   "v2a9.inc",
                                     "v2a9.cpu",  "demo.sub",   "demo_c.sub", "weights.sub"};

class InstallTree : public ::testing::Test {
protected:
    void SetUp() override { install_to(stage(), false); }
    void install_to(const std::string& prefix, bool strip)
    {
        qztest::RunOptions o;
        o.timeout_seconds = 300;
        std::vector<std::string> args = {"--install", QZ_BUILD_DIR, "--prefix", prefix};
        if (strip) args.push_back("--strip");
        install = qztest::run(QZ_CMAKE, args, o);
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
    // The reference pages and the example project that the README names.
    for (const char* page : {"qzcc.md", "qzasm.md", "qzlink.md", "qzconv.md", "qzflash.md"})
        EXPECT_TRUE(qztest::same_bytes(read_bytes(qztest::source_path(std::string("docs/") + page)),
                                       read_bytes(stage() + "/share/doc/qz5/docs/" + page)))
            << page;
    for (const char* f : kExampleFiles)
        EXPECT_TRUE(qztest::same_bytes(read_bytes(qztest::source_path(std::string("examples/") + f)),
                                       read_bytes(stage() + "/share/doc/qz5/examples/" + f)))
            << f;
    EXPECT_FALSE(fs::exists(stage() + "/share/doc/qz5/examples/build.sh"));
    EXPECT_FALSE(fs::exists(stage() + "/share/doc/qz5/examples/.gitignore"));
}

TEST_F(InstallTree, StrippedProgramsBuildTheInstalledExample)
{
    std::string p = dir.file("stripped");
    install_to(p, true);
    std::vector<std::string> built = names_in(QZ_BIN_DIR);
    EXPECT_EQ(names_in(p + "/bin"), built);
    for (const std::string& program : built) {
        SCOPED_TRACE(program);
        expect_stripped(p + "/bin/" + program);
        EXPECT_LT(fs::file_size(p + "/bin/" + program), fs::file_size(std::string(QZ_BIN_DIR) + "/" + program));
    }

    // The installed example, built by its Makefile in a folder of its own
    // with the installed programs only: the example's folder is only read.
    if (!executable("/usr/bin/make")) GTEST_SKIP() << "make not installed";
    std::string examples = p + "/share/doc/qz5/examples";
    std::vector<std::string> before = files_under(examples);
    dir.mkdir("work");
    qztest::RunOptions o;
    o.cwd = dir.file("work");
    o.timeout_seconds = 300;
    o.env = {{"PATH", "/usr/bin:/bin"}, {"SOURCE_DATE_EPOCH", "1700000000"}};
    qztest::RunResult make = qztest::run("/usr/bin/make", {"-f", examples + "/Makefile", "QZBIN=" + p + "/bin"}, o);
    ASSERT_EQ(make.exit_code, 0) << make.out << make.err;
    for (const char* out : {"demo.MOT", "demo_c.MOT", "weights.MOT", "demo.MAP", "lights.obj", "start.OBJ"})
        EXPECT_TRUE(fs::is_regular_file(dir.file(std::string("work/") + out))) << out << "\n" << make.out;
    EXPECT_EQ(files_under(examples), before);
    // The records of the assembly version, from S0 to the end record.
    qztest::Bytes mot = read_bytes(dir.file("work/demo.MOT"));
    std::string text(mot.begin(), mot.end());
    EXPECT_EQ(text.rfind("S0", 0), 0u) << text;
    std::size_t last = text.rfind("\r\nS", text.size() - 3);
    ASSERT_NE(last, std::string::npos) << text;
    EXPECT_NE(std::string("789").find(text[last + 3]), std::string::npos) << text.substr(last);

    // A second run finds everything up to date.
    qztest::RunResult again = qztest::run("/usr/bin/make", {"-f", examples + "/Makefile", "QZBIN=" + p + "/bin"}, o);
    EXPECT_EQ(again.exit_code, 0);
    EXPECT_NE(again.out.find("Nothing to be done"), std::string::npos) << again.out;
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
    for (const char* f : kExampleFiles)
        EXPECT_TRUE(std::find(packed.begin(), packed.end(), std::string("share/doc/qz5/examples/") + f) != packed.end())
            << f;

    // The packed programs are stripped.
    qztest::RunResult unpack = qztest::run("/usr/bin/dpkg-deb", {"-x", deb, dir.file("unpacked")}, o);
    ASSERT_EQ(unpack.exit_code, 0) << unpack.err;
    for (const std::string& program : names_in(dir.file("unpacked/usr/bin"))) {
        SCOPED_TRACE(program);
        expect_stripped(dir.file("unpacked/usr/bin/" + program));
    }

    qztest::RunResult depends = qztest::run("/usr/bin/dpkg-deb", {"-f", deb, "Depends"}, o);
    EXPECT_NE(depends.out.find("libstdc++6"), std::string::npos) << depends.out;
    if (fs::exists(std::string(QZ_BIN_DIR) + "/qzflash")) {
        EXPECT_NE(depends.out.find("libfltk1.3"), std::string::npos) << depends.out;
    }
}
