/* Algorithms over arrays and linked records: insertion sort and quicksort
 * of 16- and 32-bit keys, binary search, a matrix product and transpose, a
 * 3 x 3 determinant, bit counting and reversal, and a singly linked list
 * in a static pool (insert in order, delete, reverse). */
#include "qzt.h"

/* Sorts two arrays, searches one of them, does small matrix and bit work, and then builds, trims
   and reverses a linked list. main runs these in sequence, and some steps rely on earlier ones:
   the searches need small already sorted. List nodes come from pool and are only relinked, so
   nothing is allocated or freed. The list functions return the new head, which the caller must
   store. */
struct node { int16_t key; struct node *next; };

int16_t small[12] = {9, -3, 7, 1, 8, -20, 6, 4, 5, 0, 300, -300};
int32_t large[8] = {70000L, -5L, 123456789L, 0L, -70000L, 42L, 65536L, 65535L};
int16_t found[4];
int16_t mat_a[3][4] = {{1, 2, 3, 4}, {-1, 0, 1, 2}, {5, -6, 7, 8}};
int16_t mat_b[4][2] = {{1, 0}, {2, 1}, {0, -1}, {3, 3}};
int16_t product[6];
int16_t trans[12];
int32_t dets[2];
int16_t bits[6];
uint16_t reversed[3];
struct node pool[10];
int16_t list_keys[10];
int16_t list_len;

void isort(int16_t *v, int16_t n)
{
    int16_t i, j, t;
    for (i = 1; i < n; i++) {
        t = v[i];
        for (j = i; j > 0 && v[j - 1] > t; j--)
            v[j] = v[j - 1];
        v[j] = t;
    }
}

void qsort32(int32_t *v, int16_t lo, int16_t hi)
{
    int16_t i = lo, j = hi;
    /* The pivot is copied because the swaps may move its element. For large it is 0, and the first
       partition ends with i = 3 and j = 2, so the recursion covers 0 to 2 and 3 to 7. */
    int32_t p = v[(lo + hi) / 2], t;
    while (i <= j) {
        while (v[i] < p) i++;
        while (v[j] > p) j--;
        if (i <= j) { t = v[i]; v[i] = v[j]; v[j] = t; i++; j--; }
    }
    if (lo < j) qsort32(v, lo, j);
    if (i < hi) qsort32(v, i, hi);
}

/* v must be in ascending order. Both bounds step past mid, so the range shrinks on each pass; an
   absent key or n of 0 gives -1. */
int16_t bsearch16(const int16_t *v, int16_t n, int16_t key)
{
    int16_t lo = 0, hi = (int16_t)(n - 1), mid;
    while (lo <= hi) {
        mid = (int16_t)((lo + hi) / 2);
        if (v[mid] == key) return mid;
        if (v[mid] < key) lo = (int16_t)(mid + 1); else hi = (int16_t)(mid - 1);
    }
    return -1;
}

/* Uses only the left three columns. The 2 x 2 minors are computed before the widened factor
   applies, so they must fit in int. */
int32_t det3(int16_t m[3][4])
{
    return (int32_t)m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1])
         - (int32_t)m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0])
         + (int32_t)m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

int16_t popcount(uint32_t v) { int16_t n = 0; while (v) { n = (int16_t)(n + (v & 1)); v >>= 1; } return n; }

uint16_t bitrev(uint16_t v)
{
    uint16_t r = 0;
    int16_t i;
    for (i = 0; i < 16; i++) { r = (uint16_t)((r << 1) | (v & 1)); v >>= 1; }
    return r;
}

struct node *insert(struct node *head, struct node *n)
{
    /* pp addresses the link to change, at first the local head, so inserting in front needs no
       special case. An equal key goes before the existing one. */
    struct node **pp = &head;
    while (*pp && (*pp)->key < n->key) pp = &(*pp)->next;
    n->next = *pp;
    *pp = n;
    return head;
}

struct node *remove_key(struct node *head, int16_t key)
{
    struct node *p = head, *prev = 0;
    while (p && p->key != key) { prev = p; p = p->next; }
    /* A key that is not found leaves the list as it was. */
    if (!p) return head;
    if (prev) prev->next = p->next; else head = p->next;
    return head;
}

struct node *reverse(struct node *head)
{
    struct node *prev = 0, *next;
    while (head) { next = head->next; head->next = prev; prev = head; head = next; }
    return prev;
}

#define QZT_RESULTS QZT_SHOW_ARRAY(small) QZT_SHOW_ARRAY(large) QZT_SHOW_ARRAY(found) QZT_SHOW_ARRAY(product) \
    QZT_SHOW_ARRAY(trans) QZT_SHOW_ARRAY(dets) QZT_SHOW_ARRAY(bits) QZT_SHOW_ARRAY(reversed) \
    QZT_SHOW_ARRAY(list_keys) QZT_SHOW(list_len)

void main(void)
{
    int16_t i, j, k;
    struct node *head = 0, *p;
    isort(small, 12);
    qsort32(large, 0, 7);
    found[0] = bsearch16(small, 12, 7);
    found[1] = bsearch16(small, 12, -300);
    found[2] = bsearch16(small, 12, 2);
    found[3] = bsearch16(small, 12, 300);
    /* Entry (0, 0) is 1*1 + 2*2 + 3*0 + 4*3 = 17. */
    for (i = 0; i < 3; i++)
        for (j = 0; j < 2; j++) {
            int16_t s = 0;
            for (k = 0; k < 4; k++)
                s = (int16_t)(s + mat_a[i][k] * mat_b[k][j]);
            product[i * 2 + j] = s;
        }
    for (i = 0; i < 3; i++)
        for (j = 0; j < 4; j++)
            trans[j * 3 + i] = mat_a[i][j];
    dets[0] = det3(mat_a);
    /* Changed only after the product and transpose have used the matrix; the determinant goes from
       48 to -24. */
    mat_a[1][1] = 9;
    dets[1] = det3(mat_a);
    bits[0] = popcount(0UL);
    bits[1] = popcount(0xFFFFFFFFUL);
    bits[2] = popcount(0x80000001UL);
    bits[3] = popcount(0x12345678UL);
    bits[4] = (int16_t)(bitrev(0x0001u) == 0x8000u);
    bits[5] = popcount((uint32_t)bitrev(0xF0F0u) << 16);
    reversed[0] = bitrev(0x1234u);
    reversed[1] = bitrev(0xFFFEu);
    reversed[2] = bitrev(bitrev(0xBEEFu));
    /* 7 and 10 share no factor, so the ten keys are distinct and cover -3 to 6 out of order. */
    for (i = 0; i < 10; i++) {
        pool[i].key = (int16_t)((i * 7) % 10 - 3);
        head = insert(head, &pool[i]);
    }
    /* These calls remove the first node, the last node and nothing. */
    head = remove_key(head, -3);
    head = remove_key(head, 6);
    head = remove_key(head, 100);
    head = reverse(head);
    /* Eight keys remain, 5 down to -2, so the last two slots of list_keys stay 0. */
    for (p = head; p; p = p->next)
        list_keys[list_len++] = p->key;
}
