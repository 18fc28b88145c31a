/* A small stack machine: a dense switch on byte opcodes inside a loop,
 * a stack of longs addressed through a pointer that moves both ways,
 * operands read from the code as signed and unsigned bytes and as
 * big-endian words, calls and returns through a second stack, jumps
 * backwards, and a table of handlers reached through function
 * pointers for the extended opcodes. */
#include "qzt.h"

enum { PUSHB, PUSHW, ADD, SUB, MUL, DIV, DUP, SWAP, JNZ, CALL, RET, EXT, HALT, NEG, DEC, STORE };

struct vm { int32_t stack[16]; int32_t *sp; uint16_t rstack[4]; int16_t rsp; int16_t steps; };

static int32_t ext_sq(int32_t v) { return v * v; }
static int32_t ext_half(int32_t v) { return v / 2; }
static int32_t ext_not(int32_t v) { return ~v; }
static int32_t (*const exts[3])(int32_t) = {ext_sq, ext_half, ext_not};

const uint8_t prog[] = {
    PUSHB, 5,              /* 0: counter */
    PUSHW, 0x01, 0x2C,     /* 2: 300 */
    SWAP,                  /* 5 */
    DUP, CALL, 0, 20,      /* 6: body */
    DEC, DUP, JNZ, 6,      /* 10 */
    STORE, 0,              /* 14: drop the counter */
    EXT, 2, STORE, 1,      /* 16 */
    HALT, HALT, HALT, HALT,
    /* 20: body: acc = acc * 3 - counter, then halved or squared */
    SWAP, PUSHB, 3, MUL, SWAP, SUB, PUSHB, (uint8_t)-7, ADD, EXT, 1, NEG, NEG, PUSHB, 2, DIV, PUSHB, 1, ADD, SWAP, RET,
};

int32_t out[4];
int16_t info[4];

int16_t run(struct vm *m, const uint8_t *code)
{
    uint16_t pc = 0;
    int32_t a;
    m->sp = m->stack;
    m->rsp = 0;
    m->steps = 0;
    for (;;) {
        uint8_t op = code[pc++];
        m->steps++;
        switch (op) {
        case PUSHB: *m->sp++ = (int8_t)code[pc++]; break;
        case PUSHW: *m->sp++ = (int32_t)((uint16_t)code[pc] << 8 | code[pc + 1]); pc += 2; break;
        case ADD: a = *--m->sp; m->sp[-1] += a; break;
        case SUB: a = *--m->sp; m->sp[-1] -= a; break;
        case MUL: a = *--m->sp; m->sp[-1] *= a; break;
        case DIV: a = *--m->sp; m->sp[-1] /= a; break;
        case DUP: *m->sp = m->sp[-1]; m->sp++; break;
        case SWAP: a = m->sp[-1]; m->sp[-1] = m->sp[-2]; m->sp[-2] = a; break;
        case JNZ: if (*--m->sp != 0) pc = code[pc]; else pc++; break;
        case CALL: m->rstack[m->rsp++] = (uint16_t)(pc + 2); pc = (uint16_t)(code[pc] << 8 | code[pc + 1]); break;
        case RET: pc = m->rstack[--m->rsp]; break;
        case EXT: m->sp[-1] = exts[code[pc++]](m->sp[-1]); break;
        case NEG: m->sp[-1] = -m->sp[-1]; break;
        case DEC: m->sp[-1]--; break;
        case STORE: out[code[pc++]] = *--m->sp; break;
        case HALT: return (int16_t)(m->sp - m->stack);
        default: return -1;
        }
    }
}

void main(void)
{
    struct vm m;
    info[0] = run(&m, prog);
    info[1] = m.steps;
    info[2] = (int16_t)m.rsp;
    out[2] = exts[0](-46341L + 1L);
    out[3] = m.stack[0];
}

#define QZT_RESULTS QZT_SHOW_ARRAY(out) QZT_SHOW_ARRAY(info)
