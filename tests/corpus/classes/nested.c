/* Nested structures and arrays of structures: members reached through
 * several levels of . and ->, arrays inside structures inside arrays,
 * structures passed and returned by value with nested members changed in
 * the callee (the caller's copy stays), structure assignment between
 * array elements and through pointers, unions whose members have the same
 * width (int and unsigned, long and unsigned long, a pointer and a
 * pointer), pointers to members stepped backwards, and member
 * differences. */
#include "qzt.h"

struct inner { int8_t tag; int16_t v[3]; };
struct mid { struct inner in[2]; uint32_t sum; };
struct outer { int16_t id; struct mid m; struct inner last; };
union same16 { int16_t s; uint16_t u; };
union same32 { int32_t s; uint32_t u; };
union ptrs { int16_t *ip; const int16_t *cp; };

struct outer table[3];
struct outer copy;
int16_t res[24];
int32_t resl[8];
uint16_t resu[6];

struct outer make(int16_t id)
{
    struct outer o;
    int16_t i, j;
    o.id = id;
    o.m.sum = 0;
    for (i = 0; i < 2; i++) {
        o.m.in[i].tag = (int8_t)(id * 10 + i);
        for (j = 0; j < 3; j++) {
            o.m.in[i].v[j] = (int16_t)(id * 100 + i * 10 + j);
            o.m.sum += (uint32_t)o.m.in[i].v[j] * 1000UL;
        }
    }
    o.last = o.m.in[1];
    o.last.v[2] = (int16_t)-id;
    return o;
}

int16_t poke(struct outer o)
{
    o.m.in[0].v[1] = 9999;
    o.last.tag = -1;
    return (int16_t)(o.m.in[0].v[1] - o.m.in[1].v[0] + o.last.tag);
}

struct inner pick(const struct outer *p, int16_t k)
{
    return k < 2 ? p->m.in[k] : p->last;
}

void main(void)
{
    int16_t i, n = 0;
    struct outer *po;
    struct inner in;
    const int16_t *pv;
    union same16 a;
    union same32 b;
    union ptrs c;
    for (i = 0; i < 3; i++)
        table[i] = make((int16_t)(i + 1));
    res[n++] = poke(table[1]);
    res[n++] = table[1].m.in[0].v[1];
    res[n++] = table[1].last.tag;
    table[0].m.in[1] = table[2].m.in[0];
    res[n++] = table[0].m.in[1].v[2];
    res[n++] = table[0].m.in[1].tag;
    po = &table[2];
    *po = table[1];
    po->m.in[1].v[0] += 5;
    res[n++] = table[2].m.in[1].v[0];
    res[n++] = (po - 1)->m.in[0].v[0];
    res[n++] = po[-2].last.v[2];
    in = pick(po, 2);
    res[n++] = in.v[2];
    in = pick(&table[0], 1);
    res[n++] = (int16_t)(in.v[0] + in.tag);
    copy = table[0];
    copy.m.in[0].v[0] = 0;
    res[n++] = table[0].m.in[0].v[0];
    /* a pointer walked backwards through the v arrays */
    pv = &table[2].last.v[2];
    res[n++] = *pv;
    pv -= 2;
    res[n++] = *pv;
    pv = pv + 1;
    res[n++] = (int16_t)*pv;
    res[n++] = (int16_t)(&table[2].last.v[2] - &table[2].last.v[0]);
    res[n++] = (int16_t)(&table[0].m.in[1] - &table[0].m.in[0]);
    res[n++] = (int16_t)(table + 2 - table);
    res[n++] = (int16_t)((po - 2) == table);
    /* unions of same-width members */
    a.s = -2;
    resu[0] = a.u;
    a.u = 40000U;
    res[n++] = (int16_t)(a.s < 0);
    a.u += 30000U;
    resu[1] = a.u;
    b.s = -100000L;
    resl[0] = (int32_t)(b.u >> 4);
    b.u = 0xFFFFFFFFUL;
    resl[1] = b.s;
    b.s += 1L;
    resl[2] = (int32_t)b.u;
    c.ip = &table[1].m.in[1].v[1];
    c.ip[-1] = 77;
    res[n++] = c.cp[-1];
    res[n++] = table[1].m.in[1].v[0];
    for (i = 0; i < 3; i++)
        resl[3 + i] = (int32_t)table[i].m.sum;
    resl[6] = (int32_t)copy.m.sum - (int32_t)table[2].m.sum;
    resl[7] = (int32_t)sizeof(struct outer) - (int32_t)sizeof(copy);
    res[n] = n;
}

#define QZT_RESULTS QZT_SHOW_ARRAY(res) QZT_SHOW_ARRAY(resl) QZT_SHOW_ARRAY(resu)
