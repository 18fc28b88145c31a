// Encoding of quoted declarations and decoding of encoded names.
#include "linker/cxx_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One declaration with its encoded name. The encoder test reads a pair from left to right, the
// decoder test from right to left.
struct Case {
    const char* declaration;
    const char* encoded;
};

// Several spellings may share one encoding. In f(short int, long int, int long, signed short) the
// first two parameters give s and l; int long equals the second and signed short the first, so
// they become T2 and T1. In A::B::g, Q2 counts the qualifiers and each name follows its length, as
// in 1A1B.
constexpr Case kEncodings[] = {
    {"f(int)", "__f__Fi"},
    {"f()", "__f__Fv"},
    {"f(void)", "__f__Fv"},
    {"Foo::Foo(int)", "___ct__3FooFi"},
    {"Foo::~Foo()", "___dt__3FooFv"},
    {"f(unsigned)", "__f__FUi"},
    {"f(long double)", "__f__Fr"},
    {"Foo::operator+(int)", "___pl__3FooFi"},
    {"A::B::g(char,char)", "__g__Q2__1A1BFcT1"},
    {"Foo::h() const", "__h__3FooCFv"},
    {"Foo::count", "__count__3Foo"},
    {"f(const char*)", "__f__FPCc"},
    {"f(char* const)", "__f__FCPc"},
    {"f(int(*)[10])", "__f__FPA10_i"},
    {"f(int Foo::*)", "__f__FM3Fooi"},
    {"f(int[2][3])", "__f__FA2_A3_i"},
    {"f(int&)", "__f__FRi"},
    {"f(unsigned char, const unsigned long)", "__f__FUcCUl"},
    {"f(short int, long int, int long, signed short)", "__f__FslT2T1"},
    {"f(const, volatile, signed)", "__f__FCiVii"},
    {"f(int, ...)", "__f__Fie"},
    {"f(...)", "__f__Fe"},
    {"f(void(*)(int,int), int)", "__f__FPFiT1_vi"},
    {"f(enum E)", "__f__Fm1E"},
    {"f(A::B*)", "__f__FPQ2__1A1B"},
    {"operator new(unsigned)", "___nw__FUi"},
    {"X::operator delete[](void*)", "___dlvc__1XFPv"},
    {"X::operator()(int)", "___cl__1XFi"},
    {"X::operator[](int)", "___vc__1XFi"},
    {"X::operator,(int)", "___cm__1XFi"},
    {"X::operator int()", "___opi__1XFv"},
    {"X::operator char*()", "___opPc__1XFv"},
    {"X::operator<<=(int)", "___als__1XFi"},
    {"X::operator->*(int)", "___rm__1XFi"},
    {"f(int);", "__f__Fi"},
};

TEST(CxxEncode, EncodesDeclarations) {
    for (const Case& c : kEncodings) {
        std::string out;
        EXPECT_EQ(lk_encode_cpp_name(c.declaration, out), kCppOk) << c.declaration;
        EXPECT_EQ(out, c.encoded) << c.declaration;
    }
}

TEST(CxxEncode, RejectsInvalidDeclarations) {
    // The cases cover misplaced void, unbalanced parentheses, a destructor named after another
    // class, type words that do not combine, a missing class or name, and text left over after the
    // declaration.
    const char* bad[] = {
        "f(const void*)", "f(void,int)", "f(int", "f(int))", "Foo::~Bar()", "f(long float)",
        "f(int const)", "f(char int)", "f(long long)", "f(Foo int)", "~Foo()", "", "f(int) g",
        "f(unsigned double)",
    };
    for (const char* b : bad) {
        std::string out;
        EXPECT_EQ(lk_encode_cpp_name(b, out), kCppFail) << b;
        EXPECT_TRUE(out.empty());
    }
    // 256 characters is the longest identifier accepted, so 257 and 256 test both sides of the
    // limit.
    std::string ident(257, 'a');
    std::string out;
    EXPECT_EQ(lk_encode_cpp_name(ident + "(int)", out), kCppFail);
    std::string ok_ident(256, 'a');
    EXPECT_EQ(lk_encode_cpp_name(ok_ident + "(int)", out), kCppOk);
    EXPECT_EQ(out, "__" + ok_ident + "__Fi");
}

TEST(CxxEncode, PoolLimitIsReported) {
    // Deeply nested pointer parameters build many pieces of text.
    std::string decl = "f(";
    while (decl.size() < 500) decl += "int**,";
    // The text starts with 2 characters and grows by 6, so the loop stops at 500 after 83
    // parameters, and this last one makes 504. The length has to stay within kCppMaxDeclaration,
    // or the result would not show the pool limit.
    decl += "int)";
    ASSERT_LE(decl.size(), kCppMaxDeclaration);
    std::string out;
    EXPECT_EQ(lk_encode_cpp_name(decl, out), kCppPoolOverflow);
}

// The decoder has its own spelling: an empty list is written (void), commas carry no space, and Ui
// becomes unsigned int.
constexpr Case kDecodings[] = {
    {"f(int)", "__f__Fi"},
    {"f(void)", "__f__Fv"},
    {"Foo::Foo(int)", "___ct__3FooFi"},
    {"Foo::~Foo(void)", "___dt__3FooFv"},
    {"Foo::operator+(int)", "___pl__3FooFi"},
    {"A::B::g(char,char)", "__g__Q2__1A1BFcT1"},
    {"Foo::count", "__count__3Foo"},
    {"A::B::count", "__count__Q2__1A1B"},
    {"Foo::h(void)const", "__h__3FooCFv"},
    {"h(void)const volatile", "__h__CVFv"},
    {"f(const char*)", "__f__FPCc"},
    {"f(char*const)", "__f__FCPc"},
    {"f(int(*)[10])", "__f__FPA10_i"},
    {"f(int Foo::*)", "__f__FM3Fooi"},
    {"f(int[10])", "__f__FA10_i"},
    {"f(int[2][3])", "__f__FA2_A3_i"},
    {"f(int&)", "__f__FRi"},
    {"f(unsigned char)", "__f__FUc"},
    {"f(const unsigned char)", "__f__FCUc"},
    {"f(long double,...)", "__f__Fre"},
    {"f(enum E)", "__f__Fm1E"},
    {"f(void(*)(int,int),int)", "__f__FPFiT1_vi"},
    {"X::operator int(void)", "___opi__1XFv"},
    {"operator new(unsigned int)", "___nw__FUi"},
};

TEST(CxxDecode, DecodesNames) {
    for (const Case& c : kDecodings) {
        std::string out;
        EXPECT_EQ(lk_decode_cpp_name(c.encoded, out), kCppOk) << c.encoded;
        EXPECT_EQ(out, c.declaration) << c.encoded;
    }
}

TEST(CxxDecode, LeavesOtherNamesUnchanged) {
    // Near misses of the encoding: __f__F has no parameter, T1 in __f__FT1 has no earlier
    // parameter to repeat, 3Fo promises three characters but has two, F0Foo has a zero length,
    // A10i lacks the underscore after the bound, and FiX ends in a stray letter.
    const char* plain[] = {"_main", "__f", "__f__Z", "main", "__f__F", "__f__FT1", "__f__3Fo",
                           "__f__F0Foo", "__f__FA10i", "__f__FiX"};
    for (const char* n : plain) {
        // The text put in beforehand shows that a failed decode clears the output.
        std::string out = "x";
        EXPECT_EQ(lk_decode_cpp_name(n, out), kCppFail) << n;
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(lk_cpp_display_name(n), n);
    }
    EXPECT_EQ(lk_cpp_display_name("___pl__3FooFi"), "Foo::operator+(int)");
}

// What the encoder makes decodes to a declaration that encodes the same way.
TEST(CxxNames, EncodedNamesDecodeBack) {
    for (const Case& c : kEncodings) {
        std::string encoded, decoded, again;
        ASSERT_EQ(lk_encode_cpp_name(c.declaration, encoded), kCppOk) << c.declaration;
        if (std::string(c.encoded) == "__count__3Foo") {
            ASSERT_EQ(lk_decode_cpp_name(encoded, decoded), kCppOk);
        } else {
            ASSERT_EQ(lk_decode_cpp_name(encoded, decoded), kCppOk) << encoded;
        }
        // Encodings are compared because the decoded text may differ from the table: f(unsigned)
        // gives __f__FUi, which decodes to f(unsigned int) and encodes to __f__FUi again.
        ASSERT_EQ(lk_encode_cpp_name(decoded, again), kCppOk) << decoded;
        EXPECT_EQ(again, encoded) << c.declaration << " -> " << decoded;
    }
}

} // namespace
