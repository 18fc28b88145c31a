// The reader and the lexer: logical lines, trigraphs, comments, tokens,
// character constants, string literals and the name hash.
#include "front/tests/lex_fixture.h"
#include "front/lexer_tables.h"

#include <gtest/gtest.h>

using lexfix::lex;

namespace {

TEST(Reader, LastLineWithoutNewline) {
    // The text ends right behind ";", so the final token must come out at end of input with no
    // newline to close the line.
    auto r = lex("int x;");
    EXPECT_EQ(r.texts(), "int x ;");
    EXPECT_TRUE(r.msgs.empty());
}

TEST(Reader, ContinuationKeepsPhysicalLineNumbers) {
    auto r = lex("int \\\nx;\n");
    ASSERT_EQ(r.tokens.size(), 3u);
    EXPECT_EQ(r.texts(), "int x ;");
    EXPECT_EQ(r.tokens[0].line, 1);
    EXPECT_EQ(r.tokens[1].line, 2);
}

TEST(Reader, TrigraphsAndDirectiveLine) {
    auto r = lex("?\?=define N 5\nint a[N];\nchar *s = \"?\?\?=\";\n");
    EXPECT_EQ(r.texts(), "int a [ 5 ] ; char * s = \"?#\" ;");
    auto q = lex("a ??x b\n");
    EXPECT_EQ(q.texts(), "a ? ? x b");   // left alone
}

TEST(Reader, CrLfSameTokens) {
    auto a = lex("int x;\r\nlong y;\r\n");
    auto b = lex("int x;\nlong y;\n");
    EXPECT_EQ(a.texts(), b.texts());
    // The carriage return must vanish without a message, not merely leave the same tokens.
    EXPECT_TRUE(a.msgs.empty());
}

TEST(Reader, CommentMessages) {
    front::Options o;
    auto r = lex("/* a /* b */ int x;\n", o);
    ASSERT_EQ(r.msgs.size(), 1u);
    EXPECT_EQ(r.msgs[0].number, 1);
    EXPECT_EQ(r.msgs[0].line, 1u);
    EXPECT_EQ(r.texts(), "int x ;");
    auto e = lex("/* open\n");
    EXPECT_TRUE(e.has(2403));
    // With cmt set to 1 comments nest: two openers need two closers, so "still" belongs to the
    // comment and no message is given.
    o.cmt = 1;
    auto n = lex("/* a /* b */ still */ int x;\n", o);
    EXPECT_TRUE(n.msgs.empty());
    EXPECT_EQ(n.texts(), "int x ;");
}

TEST(Reader, LineTooLongIsFatal) {
    auto r = lex(std::string(4098, 'a') + "\n");
    EXPECT_EQ(r.stopped, 4);
    EXPECT_TRUE(r.has(3008));
    // Replacing four characters by four keeps the length at 4,096, which passes; 4,098 above stops
    // the run. The length between them is not tried.
    auto ok = lex(std::string(4096, 'a').replace(0, 4, "int ") + "\n");
    EXPECT_EQ(ok.stopped, -1);
}

TEST(Reader, IncludeNestingLimit) {
    std::vector<std::pair<std::string, std::string>> files;
    // Each header includes the next, so this chain would go 32 levels deep and is stopped with
    // 3010.
    for (int i = 1; i <= 31; ++i)
        files.push_back({"h" + std::to_string(i) + ".h", "#include \"h" + std::to_string(i + 1) + ".h\"\n"});
    files.push_back({"h32.h", "int deep;\n"});
    auto r = lex("#include \"h1.h\"\n", front::Options{}, files);
    EXPECT_EQ(r.stopped, 4);
    EXPECT_TRUE(r.has(3010));
    files[29].second = "int deep;\n";   // h30.h: thirty levels below the main file
    auto ok = lex("#include \"h1.h\"\n", front::Options{}, files);
    EXPECT_EQ(ok.stopped, -1);
    EXPECT_EQ(ok.texts(), "int deep ;");
}

TEST(NameHash, Values) {
    EXPECT_EQ(front::sy_hash("a", 1), 97);
    // 293 is 97 + 2 * 98: the second character weighs twice, so the order of the letters matters.
    EXPECT_EQ(front::sy_hash("ab", 2), 293);
    const char e0[] = {'\xE0'};
    // The byte 0xE0 counts as a signed char, -32, and the mask keeps ten bits: 1024 - 32 = 992.
    EXPECT_EQ(front::sy_hash(e0, 1), (-32) & 0x3FF);
}

TEST(Lexer, LongestMatch) {
    auto r = lex("a+++b ... .. .5 x->y\n");
    // Three dots make one token, two dots make two, and a dot before a digit starts a constant.
    // The indexes below count these tokens from 0, so 4 is "..." and 9 is "->".
    EXPECT_EQ(r.texts(), "a ++ + b ... . . .5 x -> y");
    EXPECT_EQ(r.tokens[1].othc, 2);
    EXPECT_EQ(r.tokens[4].delc, 9);
    EXPECT_EQ(r.tokens[7].conc, 1);
    EXPECT_EQ(r.tokens[9].othc, 9);
    EXPECT_EQ(r.tokens[9].expc, 1);
}

// Every operator of the table lexes as itself with its record's class
// bytes: alone, at the very end of the input, and directly before a
// character that does not extend it.
TEST(Lexer, EveryOperator) {
    for (int i = 0; i < front::kOperatorCount; ++i) {
        const front::OpRecord& op = front::kOperators[i];
        for (const std::string& src : {std::string(op.text) + "\n", std::string(op.text), std::string(op.text) + " a"}) {
            auto r = lex(src);
            // Stops the test before tokens[0] would read from an empty vector.
            ASSERT_FALSE(r.tokens.empty()) << op.text;
            const front::Wd& w = r.tokens[0];
            EXPECT_EQ(w.text, op.text);
            EXPECT_EQ(w.artc, op.artc) << op.text;
            EXPECT_EQ(w.cmpc, op.cmpc) << op.text;
            EXPECT_EQ(w.sftc, op.sftc) << op.text;
            EXPECT_EQ(w.logc, op.logc) << op.text;
            EXPECT_EQ(w.assc, op.assc) << op.text;
            EXPECT_EQ(w.othc, op.othc) << op.text;
            EXPECT_EQ(w.delc, op.delc) << op.text;
            EXPECT_EQ(w.mrec, op.mrec) << op.text;
        }
    }
    // Without blanks only the longest match separates the tokens: "i-->j" is "--" and ">", not "-"
    // and "->".
    auto chain = lex("a<<=b<<c<=d<e>>=f>>g>=h>i-->j-=k->l!=m!n|=o||p|q&&r&=s&t..u\n");
    EXPECT_EQ(chain.texts(), "a <<= b << c <= d < e >>= f >> g >= h > i -- > j -= k -> l != m ! n |= o || p | q && r &= s & t . . u");
}

TEST(Lexer, IdentifierCut) {
    std::string id31(31, 'i'), id32(32, 'j');
    // The name of 31 characters passes silently and the one of 32 loses its last, hence exactly
    // one message.
    auto r = lex(id31 + " " + id32 + "\n");
    ASSERT_EQ(r.tokens.size(), 2u);
    EXPECT_EQ(r.tokens[0].text, id31);
    EXPECT_EQ(r.tokens[1].text, std::string(31, 'j'));
    ASSERT_EQ(r.msgs.size(), 1u);
    EXPECT_EQ(r.msgs[0].number, 1008);
}

TEST(Lexer, KeywordsAndClasses) {
    auto r = lex("int if else sizeof define typedef\n");
    EXPECT_EQ(r.tokens[0].typc, 3);
    EXPECT_EQ(r.tokens[1].ctrc, 9);
    EXPECT_EQ(r.tokens[2].ctrc, 12);
    EXPECT_EQ(r.tokens[3].othc, 4);
    EXPECT_EQ(r.tokens[4].varc, 1);   // a preprocessor word is a name in code
    EXPECT_EQ(r.tokens[5].clsc, 1);
}

struct CharCase {
    // Quotes included; a doubled backslash here reaches the lexer as a single one.
    const char* src;
    std::int32_t value;
    int message;   // 0: none
};

TEST(Lexer, CharacterConstants) {
    // Two characters pack with the first in the high byte: 0x61 and 0x62 give 0x6162, and a third
    // is dropped. Octal 377 is 0xFF, sign-extended to -1, while hex 100 does not fit a byte and
    // yields 0.
    const CharCase cases[] = {
        {"'a'", 97, 0},          {"'ab'", 0x6162, 1007}, {"'\\377'", -1, 0},
        {"''", 0, 2405},         {"'\\x100'", 0, 1014},  {"'\\q'", 'q', 1005},
        {"'\\n'", 10, 0},        {"'abc'", 0x6162, 1010}, {"'\\x41'", 0x41, 0},
    };
    for (const CharCase& c : cases) {
        auto r = lex(std::string(c.src) + "\n");
        ASSERT_EQ(r.tokens.size(), 1u) << c.src;
        EXPECT_EQ(r.tokens[0].value, c.value) << c.src;
        EXPECT_EQ(r.tokens[0].conc, 3) << c.src;
        // A case with a message tolerates further ones; a case with 0 must give none.
        if (c.message) EXPECT_TRUE(r.has(c.message)) << c.src;
        else EXPECT_TRUE(r.msgs.empty()) << c.src;
    }
}

TEST(Lexer, StringsJoin) {
    auto r = lex("\"ab\"\n  \"c\\n\" x\n");
    ASSERT_EQ(r.tokens.size(), 2u);
    // Four characters of the joined literals plus the terminating NUL. The explicit length 5 in
    // the next check keeps that NUL in the expected string.
    EXPECT_EQ(r.tokens[0].len, 5);
    EXPECT_EQ(r.tokens[0].text, std::string("abc\n\0", 5));
    EXPECT_EQ(r.tokens[0].line, 1);
    auto ok = lex("\"" + std::string(512, 's') + "\"\n");
    EXPECT_EQ(ok.stopped, -1);
    // Neither literal is too long alone; 300 + 213 = 513 shows that the limit of 512 applies to
    // the joined string.
    auto big = lex("\"" + std::string(300, 's') + "\" \"" + std::string(213, 't') + "\"\n");
    EXPECT_EQ(big.stopped, 4);
    EXPECT_TRUE(big.has(3009));
}

TEST(Lexer, IllegalCharacter) {
    auto r = lex("$ x\n");
    ASSERT_EQ(r.msgs.size(), 1u);
    EXPECT_EQ(r.msgs[0].number, 2400);
    EXPECT_EQ(r.msgs[0].arg, "$");
    EXPECT_EQ(r.msgs[0].line, 1u);
    // The bad character yields no token, and lexing goes on behind it.
    EXPECT_EQ(r.texts(), "x");
    auto h = lex("\x81 y\n");
    EXPECT_TRUE(h.has(2404));
    EXPECT_EQ(h.texts(), "y");
}

TEST(Lexer, FloatingSpecials) {
    auto r = lex("_f_nan _d_infinity\n");
    EXPECT_EQ(r.tokens[0].codc, 40);
    // Bit patterns are compared, since a NaN never equals itself: exponent bits all set with a
    // nonzero fraction is a NaN, with a zero fraction an infinity.
    EXPECT_EQ(r.tokens[0].fvalue, 0x7F800001u);
    EXPECT_EQ(r.tokens[1].codc, 48);
    EXPECT_EQ(r.tokens[1].dvalue, 0x7FF0000000000000ULL);
}

TEST(Lexer, PushBack) {
    lexfix::Result r;
    qztest::TempDir dir;
    // The set-up of lex() is repeated by hand because lex() reads to the end and leaves no chance
    // to push a token back. The directory is not changed, so the file is opened by its full path.
    dir.write("t.c", "a b c\n");
    auto run = std::make_unique<front::FeRun>();
    front::FeRun& fe = *run;
    front::set_message_sink(lexfix::sink);
    front::set_stop_hook(lexfix::stop);
    front::src_reset(fe);
    front::sy_init(fe);
    front::lx_init(fe);
    front::pp_reset(fe);
    // The first line is no directive, so the result is 0; on 2, lex() runs pp_directive before
    // reading tokens.
    ASSERT_EQ(front::src_open_main(fe, dir.file("t.c")), 0);
    front::next_token(fe);
    front::next_token(fe);
    EXPECT_EQ(fe.lx.cur.text, "b");
    // Pushing back "b" makes the token before it current again; the next read must return "b" once
    // more and then go on to "c", with nothing lost or repeated.
    front::push_back_token(fe);
    EXPECT_EQ(fe.lx.cur.text, "a");
    front::next_token(fe);
    EXPECT_EQ(fe.lx.cur.text, "b");
    front::next_token(fe);
    EXPECT_EQ(fe.lx.cur.text, "c");
    front::src_reset(fe);
}

} // namespace
