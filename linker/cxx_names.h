// Encoded C++ names: quoted declarations of subcommands become encoded names
// (type-safe linkage: the name carries the class and the parameter types),
// and encoded names in lists and messages are shown as declarations again.
//
//   f(int)                 __f__Fi
//   Foo::Foo(int)          ___ct__3FooFi
//   Foo::~Foo()            ___dt__3FooFv
//   Foo::operator+(int)    ___pl__3FooFi
//   A::B::g(char,char)     __g__Q2__1A1BFcT1
//   Foo::h() const         __h__3FooCFv
//   Foo::count             __count__3Foo
#pragma once

#include <string>
#include <string_view>

// Results of the encoder and the decoder.
constexpr int kCppOk = 0;
constexpr int kCppFail = 0xFFFF;          // not accepted / not decodable
constexpr int kCppPoolOverflow = -800;    // encoder pools exhausted: report 311 with "800"

// Longest declaration text a subcommand may quote.
constexpr std::size_t kCppMaxDeclaration = 512;

// Encodes the declaration `text` (the characters between the quotes).
// Returns kCppOk with the encoded name in `out`, kCppFail when the text is not
// an accepted declaration (the caller reports 208), or kCppPoolOverflow when
// the token or text pools of one encoding are exhausted (the caller reports
// "311 PROGRAM ERROR(800)" and ends the link).
int lk_encode_cpp_name(std::string_view text, std::string& out);

// Decodes an encoded name. Returns kCppOk with the declaration in `out`, or
// kCppFail (and `out` empty) when the name is not in the encoded format.
int lk_decode_cpp_name(std::string_view name, std::string& out);

// The decoded form of `name` when it decodes, else `name` unchanged.
std::string lk_cpp_display_name(std::string_view name);
