#!/usr/bin/env python3
# Writes the library seed of the qzlink_object fuzz target: the example's
# object modules util.obj and start.obj (as qzasm assembled them, see
# fuzz/fixtures) packed as a library QZDEMO - header block, directory,
# members each on whole 256-byte blocks, symbol index - with the target's
# mode byte 01 ahead ("the rest is a library, searched for main.obj's
# imports"). Usage: make_library_seed.py FIXTURES_DIR OUTPUT
import sys
def check(b): return (~sum(b)) & 0xFF
def rec(kind, body):
    r = bytes([kind, len(body)+3]) + bytes(body)
    return r + bytes([check(r)])
def counted(s): return bytes([len(s)]) + s.encode()
def be16(v): return bytes([(v>>8)&0xFF, v&0xFF])
def pad(b): return b + bytes((-len(b)) % 256)
def library(members, stamp="261212120000"):
    order = sorted(range(len(members)), key=lambda i: members[i][0])
    nxt = 2; blocks = []; body = b""
    for name, mod, syms in members:
        blocks.append(nxt); m = pad(mod); nxt += len(m)//256; body += m
    index_block = nxt
    d = b""
    for k in order: d += stamp.encode() + be16(blocks[k]) + be16(0) + counted(members[k][0])
    dir_area = pad(rec(0xE2, d))
    syms = sorted((s, pos) for pos, k in enumerate(order) for s in members[k][2])
    idx = b"".join(be16(pos) + counted(s) for s, pos in syms)
    h = bytes([0]) + stamp.encode()*2 + be16(len(members)) + be16(len(syms)) + be16(index_block) + counted("QZDEMO")
    out = bytearray(256); first = rec(0xE0, h); out[:len(first)] = first
    out = bytes(out) + dir_area + body
    if syms: out += rec(0xE4, idx)
    return out
fx = sys.argv[1]
util = open(fx+"/util.obj","rb").read(); start = open(fx+"/start.obj","rb").read()
lib = library([("UTIL", util, ["_copy_block","_clear_block","_sci_init","_sci_putc","_sci_getc","_sci_puts"]),
               ("START", start, [])])
open(sys.argv[2], "wb").write(bytes([1]) + lib)
