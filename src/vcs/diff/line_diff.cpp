/*
 * Computes line diffs meant to match git's: two texts go in and ranges of changed lines, hunks, or
 * a base text with chosen hunks applied come out. Lines are interned to numeric tokens, the
 * histogram diff flags the changed lines of both sides, and ranges where the common lines repeat
 * too often go to a Myers diff instead. The flagged groups are then slid to more readable
 * positions, first on the old side and then on the new one, before the flags are read off as range
 * pairs. The stages communicate through the per-line flag arrays, so their order matters. Hunk
 * listing and partial application build on the same range function, which is why hunk positions
 * agree between them.
 */
#include "vcs/diff/line_diff.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "vcs/encoding.h"

namespace tarnwick::vcs {
// Named rather than anonymous: the unity batches put several files of this folder in one unit.
namespace line_diff_detail {

// ---- the Myers diff with git's cost heuristics (the histogram diff's fallback) ----

constexpr long kMaxCostMin = 256;
// The snake shortcut in myers_split is considered only after this many steps, so small differences
// get the exact search.
constexpr long kHeurMinCost = 256;
constexpr long kSnakeCount = 20;
// Progress must exceed this multiple of the step count before the shortcut accepts a point: at
// step 300, more than 1200.
constexpr long kKHeur = 4;
constexpr long kMaxEqLimit = 1024;
constexpr long kSimscanWindow = 100;
constexpr long kKpdisRun = 4;
// Stands for "not reached" in the backward search. A quarter of the type's maximum leaves room to
// add to it and subtract from it without overflow.
constexpr long kLineMax = std::numeric_limits<long>::max() / 4;

// A power of two above the square root of n and at most twice it, found by halving n's bit length.
// For 100 the loop sees 100, 25, 6 and 1, so i doubles four times to 16. Zero gives 1.
long bogosqrt(long n) {
    long i = 1;
    for (; n > 0; n >>= 2) i <<= 1;
    return i;
}

// Where a box is cut in two: lines before i1 and i2 form the lower half, the rest the upper one.
// min_lo and min_hi become the need_min argument for the respective half.
struct Split {
    long i1 = 0, i2 = 0;
    bool min_lo = false, min_hi = false;
};

// Shared by the whole recursion. kvdf and kvdb point into the middle of one buffer because they
// are indexed by diagonal, i1 - i2, which can be negative. Their contents are scratch for a single
// split, so the recursion may overwrite them once the split is known.
struct MyersEnv {
    const std::uint32_t* ha1;
    const std::uint32_t* ha2;
    long* kvdf;
    long* kvdb;
    long mxcost;
};

// Searches from both corners of the box at once, one more edit per round, until the two paths meet
// or a heuristic settles for a good point. The caller has trimmed equal ends, so both ranges are
// non-empty and their first lines differ, as do their last lines. kvdf[d] holds the furthest i1
// reached forward on diagonal d, and kvdb[d] the lowest reached backward.
void myers_split(const MyersEnv& env, long off1, long lim1, long off2, long lim2, bool need_min, Split& spl) {
    const auto* ha1 = env.ha1;
    const auto* ha2 = env.ha2;
    long* kvdf = env.kvdf;
    long* kvdb = env.kvdb;
    long dmin = off1 - lim2, dmax = lim1 - off2;
    long fmid = off1 - off2, bmid = lim1 - lim2;
    // The diagonals visited alternate in parity from round to round. With an odd distance between
    // the two starting diagonals the paths can first meet in the forward pass, with an even one in
    // the backward pass, so each pass tests just its own case.
    long odd = (fmid - bmid) & 1;
    long fmin = fmid, fmax = fmid;
    long bmin = bmid, bmax = bmid;
    long i1, i2, prev1, best, dd, v, k;
    kvdf[fmid] = off1;
    kvdb[bmid] = lim1;
    for (long ec = 1;; ec++) {
        bool got_snake = false;
        // The band of diagonals widens by one at each end until it reaches the edge of the box,
        // then narrows by one, which keeps the parity alternating. The -1 written just outside the
        // band makes the neighbour comparison below prefer the diagonal inside it.
        if (fmin > dmin)
            kvdf[--fmin - 1] = -1;
        else
            ++fmin;
        if (fmax < dmax)
            kvdf[++fmax + 1] = -1;
        else
            --fmax;
        // Each diagonal is entered from whichever neighbour got further: from d - 1 by skipping an
        // old line, or from d + 1 by skipping a new one. Equal lines then extend it at no cost.
        for (long d = fmax; d >= fmin; d -= 2) {
            if (kvdf[d - 1] >= kvdf[d + 1])
                i1 = kvdf[d - 1] + 1;
            else
                i1 = kvdf[d + 1];
            prev1 = i1;
            i2 = i1 - d;
            for (; i1 < lim1 && i2 < lim2 && ha1[i1] == ha2[i2]; i1++, i2++) {
            }
            if (i1 - prev1 > kSnakeCount) got_snake = true;
            kvdf[d] = i1;
            if (odd && bmin <= d && d <= bmax && kvdb[d] <= i1) {
                spl = {i1, i2, true, true};
                return;
            }
        }
        // Mirror image of the forward pass: low values are better here, so the sentinel outside
        // the band is the huge kLineMax.
        if (bmin > dmin)
            kvdb[--bmin - 1] = kLineMax;
        else
            ++bmin;
        if (bmax < dmax)
            kvdb[++bmax + 1] = kLineMax;
        else
            --bmax;
        for (long d = bmax; d >= bmin; d -= 2) {
            if (kvdb[d - 1] < kvdb[d + 1])
                i1 = kvdb[d - 1];
            else
                i1 = kvdb[d + 1] - 1;
            prev1 = i1;
            i2 = i1 - d;
            for (; i1 > off1 && i2 > off2 && ha1[i1 - 1] == ha2[i2 - 1]; i1--, i2--) {
            }
            if (prev1 - i1 > kSnakeCount) got_snake = true;
            kvdb[d] = i1;
            if (!odd && fmin <= d && d <= fmax && i1 <= kvdf[d]) {
                spl = {i1, i2, true, true};
                return;
            }
        }
        // An exact search was asked for, so none of the shortcuts below may end it.
        if (need_min) continue;
        if (got_snake && ec > kHeurMinCost) {
            best = 0;
            for (long d = fmax; d >= fmin; d -= 2) {
                dd = d > fmid ? d - fmid : fmid - d;
                i1 = kvdf[d];
                i2 = i1 - d;
                // Progress is the number of lines consumed on both sides, less the distance from
                // the starting diagonal, so drifting far to one side earns nothing.
                v = (i1 - off1) + (i2 - off2) - dd;
                if (v > kKHeur * ec && v > best && off1 + kSnakeCount <= i1 && i1 < lim1 &&
                    off2 + kSnakeCount <= i2 && i2 < lim2) {
                    // The point counts only when the 20 lines just before it match. The bounds in
                    // the condition above keep i1 - k and i2 - k inside the box while this loop
                    // runs.
                    for (k = 1; ha1[i1 - k] == ha2[i2 - k]; k++)
                        if (k == kSnakeCount) {
                            best = v;
                            spl.i1 = i1;
                            spl.i2 = i2;
                            break;
                        }
                }
            }
            if (best > 0) {
                // The half already crossed is to be compared exactly, while the half still ahead
                // may use the shortcuts again.
                spl.min_lo = true;
                spl.min_hi = false;
                return;
            }
            best = 0;
            for (long d = bmax; d >= bmin; d -= 2) {
                dd = d > bmid ? d - bmid : bmid - d;
                i1 = kvdb[d];
                i2 = i1 - d;
                v = (lim1 - i1) + (lim2 - i2) - dd;
                if (v > kKHeur * ec && v > best && off1 < i1 && i1 <= lim1 - kSnakeCount && off2 < i2 &&
                    i2 <= lim2 - kSnakeCount) {
                    // Backward paths have their matching run after the point, so k starts at 0 and
                    // the twentieth equal line is k == 19.
                    for (k = 0; ha1[i1 + k] == ha2[i2 + k]; k++)
                        if (k == kSnakeCount - 1) {
                            best = v;
                            spl.i1 = i1;
                            spl.i2 = i2;
                            break;
                        }
                }
            }
            if (best > 0) {
                spl.min_lo = false;
                spl.min_hi = true;
                return;
            }
        }
        // The step budget is used up. The forward point with the largest i1 + i2 competes with the
        // backward point with the smallest, and the one that covered more lines becomes the split.
        if (ec >= env.mxcost) {
            long fbest = -1, fbest1 = -1;
            for (long d = fmax; d >= fmin; d -= 2) {
                // A path may have stepped past the edge of the box. Clamping i1, then i2 with i1
                // recomputed from the diagonal, brings the point back inside without leaving
                // diagonal d.
                i1 = std::min(kvdf[d], lim1);
                i2 = i1 - d;
                if (lim2 < i2) i1 = lim2 + d, i2 = lim2;
                if (fbest < i1 + i2) fbest = i1 + i2, fbest1 = i1;
            }
            long bbest = kLineMax, bbest1 = kLineMax;
            for (long d = bmax; d >= bmin; d -= 2) {
                i1 = std::max(off1, kvdb[d]);
                i2 = i1 - d;
                if (i2 < off2) i1 = off2 + d, i2 = off2;
                if (i1 + i2 < bbest) bbest = i1 + i2, bbest1 = i1;
            }
            if ((lim1 + lim2) - bbest < fbest - (off1 + off2))
                spl = {fbest1, fbest - fbest1, true, false};
            else
                spl = {bbest1, bbest - bbest1, false, true};
            return;
        }
    }
}

// Lets the comparison run on a shortened sequence: entry k of ha stands for line rindex[k] of the
// full side. Both vectors must grow together, and flags are set through rindex.
struct MyersSide {
    std::vector<std::uint32_t> ha;  // the kept lines' tokens
    std::vector<long> rindex;       // their positions
    char* rchg;                     // one flag per line of the side
};

// Trims equal lines from both ends, then either one side is empty and the rest of the other is
// flagged as changed, or myers_split cuts the box and both halves are handled recursively. The
// trimming has to come first, since the split relies on a non-empty box with differing corners.
void myers_compare(const MyersEnv& env, MyersSide& s1, long off1, long lim1, MyersSide& s2, long off2,
                   long lim2, bool need_min) {
    const auto* ha1 = env.ha1;
    const auto* ha2 = env.ha2;
    for (; off1 < lim1 && off2 < lim2 && ha1[off1] == ha2[off2]; off1++, off2++) {
    }
    for (; off1 < lim1 && off2 < lim2 && ha1[lim1 - 1] == ha2[lim2 - 1]; lim1--, lim2--) {
    }
    if (off1 == lim1) {
        for (; off2 < lim2; off2++) s2.rchg[s2.rindex[off2]] = 1;
    } else if (off2 == lim2) {
        for (; off1 < lim1; off1++) s1.rchg[s1.rindex[off1]] = 1;
    } else {
        Split spl;
        myers_split(env, off1, lim1, off2, lim2, need_min, spl);
        myers_compare(env, s1, off1, spl.i1, s2, off2, spl.i2, spl.min_lo);
        myers_compare(env, s1, spl.i1, lim1, s2, spl.i2, lim2, spl.min_hi);
    }
}

// Decides whether a line with very many matches (code 2) can be set aside as changed. It looks up
// to 100 lines each way, stopping at a normally matched line (code 1), and needs unmatched lines
// (code 0) on both sides. They must outnumber the code 2 lines by more than three to one, where
// the line itself counts twice: with no other code 2 line near, 8 < 2 + 7 accepts seven unmatched
// lines and 8 < 2 + 6 rejects six.
bool clean_mmatch(const std::vector<char>& dis, long i, long s, long e) {
    if (i - s > kSimscanWindow) s = i - kSimscanWindow;
    if (e - i > kSimscanWindow) e = i + kSimscanWindow;
    long r, rdis0 = 0, rpdis0 = 1, rdis1 = 0, rpdis1 = 1;
    for (r = 1; (i - r) >= s; r++) {
        if (!dis[i - r])
            rdis0++;
        else if (dis[i - r] == 2)
            rpdis0++;
        else
            break;
    }
    if (rdis0 == 0) return false;
    for (r = 1; (i + r) <= e; r++) {
        if (!dis[i + r])
            rdis1++;
        else if (dis[i + r] == 2)
            rpdis1++;
        else
            break;
    }
    if (rdis1 == 0) return false;
    rdis1 += rdis0;
    rpdis1 += rpdis0;
    return rpdis1 * kKpdisRun < (rpdis1 + rdis1);
}

// git's classic diff of two whole (sub)sequences: trims their common ends, sets aside lines without
// a match and runs of many-times-matched ones, and marks the changed lines in rchg1/rchg2.
void classic_diff(const std::uint32_t* a, long n1, const std::uint32_t* b, long n2, char* rchg1, char* rchg2,
                  std::uint32_t tokens) {
    // token -> (in a, in b); only the sides' own tokens are cleared first.
    thread_local std::vector<std::pair<long, long>> counts;
    // The table is kept between calls on a thread and only grows. Clearing just the tokens of a
    // and b is enough because no other entry is read below, and it keeps a small fallback cheap in
    // a large file.
    if (counts.size() < tokens) counts.resize(tokens);
    for (long i = 0; i < n1; ++i) counts[a[i]] = {0, 0};
    for (long i = 0; i < n2; ++i) counts[b[i]] = {0, 0};
    for (long i = 0; i < n1; ++i) counts[a[i]].first++;
    for (long i = 0; i < n2; ++i) counts[b[i]].second++;
    long start = 0, lim = std::min(n1, n2);
    while (start < lim && a[start] == b[start]) ++start;
    long tail = 0;
    // Taking the prefix off lim first stops the tail from claiming lines the prefix already has.
    // With "x x" against "x x x" the prefix takes two lines, lim becomes 0 and one line of b is
    // left over.
    for (lim -= start; tail < lim && a[n1 - 1 - tail] == b[n2 - 1 - tail]; ++tail) {
    }
    // Inclusive last positions, so an empty middle has dend one below start and the loops over it
    // do not run.
    long dend1 = n1 - tail - 1, dend2 = n2 - tail - 1;

    std::vector<char> dis1(n1 + 1, 0), dis2(n2 + 1, 0);
    // From this many matches on the other side a line is a candidate for being set aside. For 1000
    // lines bogosqrt gives 32, and the cap takes over for very long inputs.
    long mlim = std::min(bogosqrt(n1), kMaxEqLimit);
    for (long i = start; i <= dend1; ++i) {
        long nm = counts[a[i]].second;
        dis1[i] = nm == 0 ? 0 : nm >= mlim ? 2 : 1;
    }
    mlim = std::min(bogosqrt(n2), kMaxEqLimit);
    for (long i = start; i <= dend2; ++i) {
        long nm = counts[b[i]].first;
        dis2[i] = nm == 0 ? 0 : nm >= mlim ? 2 : 1;
    }
    MyersSide s1{{}, {}, rchg1}, s2{{}, {}, rchg2};
    // A line without a match must be changed, so it is flagged at once and left out of the Myers
    // search. A line with a moderate number of matches is kept.
    for (long i = start; i <= dend1; ++i) {
        if (dis1[i] == 1 || (dis1[i] == 2 && !clean_mmatch(dis1, i, start, dend1))) {
            s1.rindex.push_back(i);
            s1.ha.push_back(a[i]);
        } else {
            rchg1[i] = 1;
        }
    }
    for (long i = start; i <= dend2; ++i) {
        if (dis2[i] == 1 || (dis2[i] == 2 && !clean_mmatch(dis2, i, start, dend2))) {
            s2.rindex.push_back(i);
            s2.ha.push_back(b[i]);
        } else {
            rchg2[i] = 1;
        }
    }
    long nreff1 = static_cast<long>(s1.ha.size()), nreff2 = static_cast<long>(s2.ha.size());
    // One slot per diagonal from -nreff2 to nreff1, plus a sentinel slot at each end. With 3 and 2
    // kept lines that is 8: kvdf points at index 3, so diagonals -3 to 4 use slots 0 to 7, and
    // kvdb uses slots 8 to 15.
    long ndiags = nreff1 + nreff2 + 3;
    std::vector<long> kvd(static_cast<std::size_t>(2 * ndiags + 2));
    MyersEnv env{s1.ha.data(), s2.ha.data(), kvd.data() + nreff2 + 1, kvd.data() + ndiags + nreff2 + 1,
                 std::max(bogosqrt(ndiags), kMaxCostMin)};
    myers_compare(env, s1, 0, nreff1, s2, 0, nreff2, false);
}

// ---- git's histogram diff ----

constexpr unsigned kMaxChainLength = 64;

// One token's entry in the index of the old side. The stamp makes a new scan cheap: raising the
// generation outdates the earlier entries without clearing the table.
struct HistRecord {
    std::uint32_t stamp = 0;  // the scan that made it; older ones count as absent
    std::uint32_t ptr = 0;    // first line of the token in the scanned range
    std::uint32_t cnt = 0;    // its occurrences there
};

// State shared by the whole recursion. Line numbers are 1-based so that 0 can mean "no line" in
// the chains and in an empty Region, while the flag arrays are 0-based.
struct Histogram {
    const std::uint32_t* a;  // 1-based: a[1] is the first line
    const std::uint32_t* b;
    char* rchg1;  // rchg1[line - 1]
    char* rchg2;
    std::uint32_t tokens;
    std::vector<HistRecord> records;  // by token
    // Chains each old line to the next line with the same token, 0 at the end. Indexed by line
    // minus scan_shift, which stays put when drop_scanned_head moves scan_line1.
    std::vector<std::uint32_t> next_ptrs;
    std::uint32_t generation = 0;
    // The old-side range the records describe, when they are current: the tail of a range drops its
    // head's lines from them instead of scanning again.
    bool scanned = false;
    std::uint32_t scan_line1 = 0, scan_end1 = 0, scan_shift = 0;
};

// A matching block, with both ends inclusive. All zeros means that none was found, as real lines
// start at 1.
struct Region {
    std::uint32_t begin1 = 0, end1 = 0, begin2 = 0, end2 = 0;
};

struct LcsIndex {
    std::uint32_t ptr_shift = 0;
    // Starts one above the limit, so a token with more occurrences than this is not tried as an
    // anchor, and the value stays above the limit unless a rare enough block is found.
    std::uint32_t cnt = kMaxChainLength + 1;
    bool has_common = false;
};

// 1 falls back to the classic diff, 0 otherwise (no common line leaves lcs empty).
int find_lcs(Histogram& h, Region& lcs, std::uint32_t line1, std::uint32_t count1, std::uint32_t line2,
             std::uint32_t count2) {
    LcsIndex index;
    const std::uint32_t end1 = line1 + count1 - 1, end2 = line2 + count2 - 1;
    HistRecord* records = h.records.data();
    // The index is reused when it already describes exactly this old range, as happens for the
    // tail that histogram_diff continues with.
    if (!(h.scanned && h.scan_line1 == line1 && h.scan_end1 == end1)) {
        ++h.generation;
        if (h.next_ptrs.size() < count1) h.next_ptrs.resize(count1);
        std::uint32_t* scan_next = h.next_ptrs.data();
        const std::uint32_t scan_generation = h.generation;
        for (std::uint32_t ptr = end1; line1 <= ptr; ptr--) {
            auto& rec = records[h.a[ptr]];
            if (rec.stamp == scan_generation) {
                scan_next[ptr - line1] = rec.ptr;
                rec.ptr = ptr;
                if (rec.cnt < std::numeric_limits<std::uint32_t>::max()) rec.cnt++;
            } else {
                scan_next[ptr - line1] = 0;
                rec = {scan_generation, ptr, 1};
            }
        }
        h.scanned = true;
        h.scan_line1 = line1;
        h.scan_end1 = end1;
        h.scan_shift = line1;
    }
    const std::uint32_t* next_ptrs = h.next_ptrs.data();
    const std::uint32_t shift = h.scan_shift;
    const std::uint32_t generation = h.generation;
    index.ptr_shift = shift;
    auto cnt_at = [&](std::uint32_t ptr) { return records[h.a[ptr]].cnt; };
    auto next_ptr = [&](std::uint32_t ptr) { return next_ptrs[ptr - shift]; };
    for (std::uint32_t b_ptr = line2; b_ptr <= end2;) {
        std::uint32_t b_next = b_ptr + 1;
        const auto& rec = records[h.b[b_ptr]];
        if (rec.stamp == generation) {
            // Too common to beat the current best, but has_common must still be set: otherwise
            // ranges sharing nothing but frequent lines would look disjoint instead of reaching
            // the fallback.
            if (rec.cnt > index.cnt) {
                index.has_common = true;
            } else {
                std::uint32_t as = rec.ptr;
                index.has_common = true;
                for (;;) {
                    std::uint32_t np = next_ptr(as);
                    // rc tracks the lowest occurrence count among the lines of the block, so one
                    // rare line makes the whole block a good anchor.
                    std::uint32_t bs = b_ptr, ae = as, be = bs, rc = rec.cnt;
                    while (line1 < as && line2 < bs && h.a[as - 1] == h.b[bs - 1]) {
                        as--, bs--;
                        if (1 < rc) rc = std::min(rc, cnt_at(as));
                    }
                    while (ae < end1 && be < end2 && h.a[ae + 1] == h.b[be + 1]) {
                        ae++, be++;
                        if (1 < rc) rc = std::min(rc, cnt_at(ae));
                    }
                    // New lines covered by a block need no start of their own, since growing from
                    // them would give the same block again.
                    if (b_next <= be) b_next = be + 1;
                    if (lcs.end1 - lcs.begin1 < ae - as || rc < index.cnt) {
                        lcs = {as, ae, bs, be};
                        index.cnt = rc;
                    }
                    if (np == 0) break;
                    bool stop = false;
                    // Old occurrences inside the block just grown are skipped for the same reason.
                    // The search goes on with the first one after it.
                    while (np <= ae) {
                        np = next_ptr(np);
                        if (np == 0) {
                            stop = true;
                            break;
                        }
                    }
                    if (stop) break;
                    as = np;
                }
            }
        }
        b_ptr = b_next;
    }
    // Common lines exist but no block had a line occurring at most 64 times, so the histogram
    // gives no usable anchor.
    return index.has_common && kMaxChainLength < index.cnt ? 1 : 0;
}

// The records of [line1, end1] become those of [last + 1, end1]: each dropped line is its token's
// first occurrence in the range when the lines go in ascending order.
void drop_scanned_head(Histogram& h, std::uint32_t last) {
    for (std::uint32_t ptr = h.scan_line1; ptr <= last; ++ptr) {
        auto& rec = h.records[h.a[ptr]];
        rec.ptr = h.next_ptrs[ptr - h.scan_shift];
        if (--rec.cnt == 0) rec.stamp = 0;
    }
    h.scan_line1 = last + 1;
}

// True when no line of the one range equals a line of the other (then every line changed); only
// asked for small ranges, where it is cheaper than indexing them.
bool small_ranges_disjoint(const Histogram& h, std::uint32_t line1, std::uint32_t count1, std::uint32_t line2,
                           std::uint32_t count2) {
    for (std::uint32_t i = line1; i < line1 + count1; ++i)
        for (std::uint32_t j = line2; j < line2 + count2; ++j)
            if (h.a[i] == h.b[j]) return false;
    return true;
}

// Finds the best matching block, recurses into the lines before it and loops on the lines after
// it. Looping keeps the call depth down when there are many anchors one after another, and lets
// the tail reuse the index. Lines inside a block keep their 0 flag, and whatever has no
// counterpart is set to 1.
void histogram_diff(Histogram& h, std::uint32_t line1, std::uint32_t count1, std::uint32_t line2,
                    std::uint32_t count2) {
    for (;;) {
        if (count1 == 0 && count2 == 0) return;
        if (count1 == 0) {
            while (count2--) h.rchg2[line2++ - 1] = 1;
            return;
        }
        if (count2 == 0) {
            while (count1--) h.rchg1[line1++ - 1] = 1;
            return;
        }
        // What find_lcs would conclude for ranges without a common line, without touching the records.
        if (static_cast<std::uint64_t>(count1) * count2 <= 64 &&
            small_ranges_disjoint(h, line1, count1, line2, count2)) {
            while (count1--) h.rchg1[line1++ - 1] = 1;
            while (count2--) h.rchg2[line2++ - 1] = 1;
            return;
        }
        Region lcs;
        if (find_lcs(h, lcs, line1, count1, line2, count2)) {
            // Shifting the pointers turns the 1-based range into 0-based arrays: element 0 is
            // line1 in both the tokens and the flags.
            classic_diff(h.a + line1, count1, h.b + line2, count2, h.rchg1 + line1 - 1, h.rchg2 + line2 - 1,
                         h.tokens);
            return;
        }
        // An empty block means that the ranges share no line, so both are changed throughout.
        if (lcs.begin1 == 0 && lcs.begin2 == 0) {
            while (count1--) h.rchg1[line1++ - 1] = 1;
            while (count2--) h.rchg2[line2++ - 1] = 1;
            return;
        }
        // The head ends before the block, so its range cannot equal the indexed one. If it needs
        // an index it makes a new generation, and that is what the comparison below detects.
        auto generation = h.generation;
        histogram_diff(h, line1, lcs.begin1 - line1, line2, lcs.begin2 - line2);
        std::uint32_t end1 = line1 + count1 - 1, end2 = line2 + count2 - 1;
        // The records still describe [line1, end1] unless the head's diff scanned a range of its own.
        if (h.generation == generation && h.scanned && h.scan_line1 == line1 && h.scan_end1 == end1)
            drop_scanned_head(h, lcs.end1);
        else
            h.scanned = false;
        // line1 and count1 still describe the full range when end1 is computed above. The block
        // lies within it, so these unsigned subtractions cannot wrap.
        count1 = end1 - lcs.end1;
        line1 = lcs.end1 + 1;
        count2 = end2 - lcs.end2;
        line2 = lcs.end2 + 1;
    }
}

// ---- sliding groups of changes (git's change compaction with its indent heuristic) ----

constexpr int kMaxIndent = 200;
// A longer run of blank lines is not followed to its end; measure_split then takes the indentation
// beyond it as 0.
constexpr int kMaxBlanks = 20;
constexpr long kMaxSliding = 100;

// One file as the compaction sees it. The zero flags just before and after the lines let the group
// loops stop without a bounds check.
struct Side {
    const std::vector<std::uint32_t>* tokens;
    const std::vector<int>* indents;  // by token; -1 for a blank line
    char* rchg;                       // rchg[-1] and rchg[nrec] exist and are 0
    long nrec;
    std::uint32_t token(long i) const { return (*tokens)[static_cast<std::size_t>(i)]; }
    int indent(long i) const { return (*indents)[token(i)]; }
};

// A half-open run of changed lines, possibly empty. Exactly one unchanged line separates
// neighbouring groups, and both files have equally many unchanged lines, so the n-th group of one
// file corresponds to the n-th of the other.
struct Group {
    long start = 0, end = 0;
};

void group_init(const Side& s, Group& g) {
    g.start = g.end = 0;
    while (s.rchg[g.end]) g.end++;
}
bool group_next(const Side& s, Group& g) {
    if (g.end == s.nrec) return false;
    // Steps over the single unchanged line after the group. The new group is empty when the
    // following line is unchanged too.
    g.start = g.end + 1;
    for (g.end = g.start; s.rchg[g.end]; g.end++) {
    }
    return true;
}
bool group_previous(const Side& s, Group& g) {
    if (g.start == 0) return false;
    g.end = g.start - 1;
    for (g.start = g.end; s.rchg[g.start - 1]; g.start--) {
    }
    return true;
}
// Moves a non-empty group one line down when its first line equals the line after it: in x y x,
// the group x y becomes y x with the same diff result. If it now touches the next group the two
// merge, so the group can grow.
bool group_slide_down(const Side& s, Group& g) {
    if (g.end < s.nrec && s.token(g.start) == s.token(g.end)) {
        s.rchg[g.start++] = 0;
        s.rchg[g.end++] = 1;
        while (s.rchg[g.end]) g.end++;
        return true;
    }
    return false;
}
// The reverse move, possible when the line before the group equals its last line. It can merge
// with the group above.
bool group_slide_up(const Side& s, Group& g) {
    if (g.start > 0 && s.token(g.start - 1) == s.token(g.end - 1)) {
        s.rchg[--g.start] = 1;
        s.rchg[--g.end] = 0;
        while (s.rchg[g.start - 1]) g.start--;
        return true;
    }
    return false;
}

struct SplitMeasure {
    bool end_of_file = false;
    int indent = -1, pre_blank = 0, pre_indent = -1, post_blank = 0, post_indent = -1;
};
struct SplitScore {
    int effective_indent = 0, penalty = 0;
};

// Describes the boundary just before line split: that line's indentation, the blank lines around
// it and the indentation of the nearest non-blank line on either side. -1 stands for a blank line
// or for none found.
SplitMeasure measure_split(const Side& s, long split) {
    SplitMeasure m;
    if (split >= s.nrec) {
        m.end_of_file = true;
        m.indent = -1;
    } else {
        m.indent = s.indent(split);
    }
    for (long i = split - 1; i >= 0; i--) {
        m.pre_indent = s.indent(i);
        if (m.pre_indent != -1) break;
        if (++m.pre_blank == kMaxBlanks) {
            m.pre_indent = 0;
            break;
        }
    }
    for (long i = split + 1; i < s.nrec; i++) {
        m.post_indent = s.indent(i);
        if (m.post_indent != -1) break;
        if (++m.post_blank == kMaxBlanks) {
            m.post_indent = 0;
            break;
        }
    }
    return m;
}

// Adds one boundary to the score, where lower is better. Between two lines indented by 4 with one
// blank line, cutting after the blank gives -30 and cutting before it -30 + 6 = -24, so the cut
// after it is preferred.
void score_add_split(const SplitMeasure& m, SplitScore& s) {
    if (m.pre_indent == -1 && m.pre_blank == 0) s.penalty += 1;
    if (m.end_of_file) s.penalty += 21;
    int post_blank = m.indent == -1 ? 1 + m.post_blank : 0;
    int total_blank = m.pre_blank + post_blank;
    s.penalty += -30 * total_blank;
    s.penalty += 6 * post_blank;
    int indent = m.indent != -1 ? m.indent : m.post_indent;
    bool any_blanks = total_blank != 0;
    s.effective_indent += indent;
    if (indent == -1 || m.pre_indent == -1) {
    } else if (indent > m.pre_indent) {
        s.penalty += any_blanks ? 10 : -4;
    } else if (indent == m.pre_indent) {
    } else if (m.post_indent != -1 && m.post_indent > indent) {
        s.penalty += any_blanks ? 17 : 24;
    } else {
        s.penalty += any_blanks ? 17 : 23;
    }
}

// Negative when a is better. Which indentation sum is larger matters, not by how much: the deeper
// one costs 60, which a penalty lower by more than 60 can outweigh.
int score_cmp(const SplitScore& a, const SplitScore& b) {
    int cmp_indents = (a.effective_indent > b.effective_indent) - (a.effective_indent < b.effective_indent);
    return 60 * cmp_indents + (a.penalty - b.penalty);
}

// Slides each group of xdf to its best position. Only the flags of xdf change; go merely follows
// in the other file, so every slide of g must be paired with a step of go or the correspondence
// between groups is lost.
void change_compact(const Side& xdf, const Side& xdfo) {
    Group g, go;
    group_init(xdf, g);
    group_init(xdfo, go);
    for (;;) {
        if (g.end != g.start) {
            long groupsize, earliest_end, end_matching_other;
            // Slides fully up, then fully down, to learn the whole range of positions. A merge on
            // the way makes the group larger and may open new positions, so this repeats until the
            // size holds.
            do {
                groupsize = g.end - g.start;
                end_matching_other = -1;
                while (group_slide_up(xdf, g)) group_previous(xdfo, go);
                earliest_end = g.end;
                if (go.end > go.start) end_matching_other = g.end;
                while (group_slide_down(xdf, g)) {
                    group_next(xdfo, go);
                    if (go.end > go.start) end_matching_other = g.end;
                }
            } while (groupsize != g.end - g.start);
            if (g.end == earliest_end) {
            } else if (end_matching_other != -1) {
                // Going back up to the last position opposite a change in the other file turns a
                // separate deletion and addition into one modification.
                while (go.end == go.start) {
                    group_slide_up(xdf, g);
                    group_previous(xdfo, go);
                }
            } else {
                long shift = earliest_end, best_shift = -1;
                SplitScore best_score;
                // No position more than one group length plus one line back is tried, nor more
                // than 100 lines. With size 3, lowest end 20 and earliest end 10, the ends tried
                // are 16 to 20.
                if (g.end - groupsize - 1 > shift) shift = g.end - groupsize - 1;
                if (g.end - kMaxSliding > shift) shift = g.end - kMaxSliding;
                for (; shift <= g.end; shift++) {
                    SplitScore score;
                    // Both edges count: the one below the group at shift and the one above it at
                    // shift - groupsize.
                    score_add_split(measure_split(xdf, shift), score);
                    score_add_split(measure_split(xdf, shift - groupsize), score);
                    // Ties go to the later candidate, so the group stays as low as possible.
                    if (best_shift == -1 || score_cmp(score, best_score) <= 0) {
                        best_score = score;
                        best_shift = shift;
                    }
                }
                while (g.end > best_shift) {
                    group_slide_up(xdf, g);
                    group_previous(xdfo, go);
                }
            }
        }
        if (!group_next(xdf, g)) break;
        group_next(xdfo, go);
    }
}

// Indentation with tab stops every 8 columns; CR, LF and form feed ignored; -1 for a blank line.
int line_indent(std::string_view line) {
    int ret = 0;
    for (char c : line) {
        if (c == ' ')
            ret += 1;
        else if (c == '\t')
            ret += 8 - ret % 8;
        else if (c != '\n' && c != '\r' && c != '\f')
            return ret;
        if (ret >= kMaxIndent) return kMaxIndent;
    }
    return -1;
}

struct StringViewHash {
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

}  // namespace line_diff_detail

std::string_view hunk_kind_name(HunkKind kind) {
    switch (kind) {
        case HunkKind::added:
            return "added";
        case HunkKind::deleted:
            return "deleted";
        case HunkKind::modified:
            // Leaves the switch for the return below, which also serves a value outside the
            // enumeration.
            break;
    }
    return "modified";
}

nlohmann::ordered_json to_json(const LineHunk& hunk) {
    // The ordered type writes the keys in the order they are assigned here.
    nlohmann::ordered_json out;
    out["kind"] = hunk_kind_name(hunk.kind);
    out["start"] = hunk.start;
    out["lines"] = hunk.lines;
    out["oldStart"] = hunk.old_start;
    out["oldLines"] = hunk.old_lines;
    out["oldText"] = hunk.old_text;
    return out;
}

// Each piece keeps its newline, so "a\nb" gives "a\n" and "b", and a last line without a newline
// differs from the same line with one. Empty text gives no lines. The pieces are views, so the
// text must outlive them.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
        lines.push_back(line);
        text.remove_prefix(line.size());
    }
    return lines;
}

// Returns the changed ranges in ascending order as 0-based half-open pairs. One half is empty for
// a pure insertion or deletion, and its position then tells where the lines belong.
std::vector<RangePair> diff_line_ranges(const std::vector<std::string_view>& old_lines,
                                        const std::vector<std::string_view>& new_lines) {
    using namespace line_diff_detail;
    // Interning: one token per distinct line of either side.
    std::unordered_map<std::string_view, std::uint32_t, StringViewHash> ids;
    ids.reserve(old_lines.size() + new_lines.size());
    std::vector<int> indents;
    auto intern = [&](const std::vector<std::string_view>& lines) {
        std::vector<std::uint32_t> tokens;
        tokens.reserve(lines.size());
        for (auto line : lines) {
            // The next token is the current size of indents, so a token doubles as the index of
            // its line's indentation. Both sides share the map, which makes equal tokens mean
            // equal lines.
            auto [at, added] = ids.try_emplace(line, static_cast<std::uint32_t>(indents.size()));
            if (added) indents.push_back(line_indent(line));
            tokens.push_back(at->second);
        }
        return tokens;
    };
    auto a = intern(old_lines);
    auto b = intern(new_lines);
    long n1 = static_cast<long>(a.size()), n2 = static_cast<long>(b.size());
    // Two extra flags per side stay 0, one before the first line and one after the last, as the
    // group functions require.
    std::vector<char> rchg1(n1 + 2, 0), rchg2(n2 + 2, 0);

    // The histogram diff runs on the whole of both sides, as git's does: dropping the common prefix
    // and suffix first lets it choose other anchors than git in about one pair in a hundred.
    if (n1 > 0 || n2 > 0) {
        Histogram h;
        // 1-based copies: index 0 is never read.
        std::vector<std::uint32_t> a1(a.size() + 1), b1(b.size() + 1);
        std::ranges::copy(a, a1.begin() + 1);
        std::ranges::copy(b, b1.begin() + 1);
        h.a = a1.data();
        h.b = b1.data();
        h.rchg1 = rchg1.data() + 1;
        h.rchg2 = rchg2.data() + 1;
        h.tokens = static_cast<std::uint32_t>(indents.size());
        h.records.assign(h.tokens, HistRecord{});
        histogram_diff(h, 1, static_cast<std::uint32_t>(n1), 1, static_cast<std::uint32_t>(n2));
    }
    Side s1{&a, &indents, rchg1.data() + 1, n1};
    Side s2{&b, &indents, rchg2.data() + 1, n2};
    // The second call sees the new positions from the first, so swapping the two could change the
    // result.
    change_compact(s1, s2);
    change_compact(s2, s1);

    std::vector<RangePair> out;
    long i1 = 0, i2 = 0;
    while (i1 < n1 || i2 < n2) {
        // Unchanged lines pair up one to one, so both positions advance together. Adjacent changed
        // runs become one pair: a b c against a x c gives old 1 to 2 and new 1 to 2.
        if (s1.rchg[i1] || s2.rchg[i2]) {
            long from1 = i1, from2 = i2;
            while (i1 < n1 && s1.rchg[i1]) ++i1;
            while (i2 < n2 && s2.rchg[i2]) ++i2;
            out.push_back({{static_cast<std::uint32_t>(from1), static_cast<std::uint32_t>(i1)},
                           {static_cast<std::uint32_t>(from2), static_cast<std::uint32_t>(i2)}});
        } else {
            ++i1, ++i2;
        }
    }
    return out;
}

// Compares with line endings normalised, so texts that differ just in those give no hunks. The
// storage strings are declared first because the line views may point into them.
std::vector<LineHunk> diff_hunks(std::string_view old_text, std::string_view new_text) {
    std::string old_storage, new_storage;
    auto old_norm = normalize_line_endings(old_text, old_storage);
    auto new_norm = normalize_line_endings(new_text, new_storage);
    auto old_lines = split_lines(old_norm);
    auto new_lines = split_lines(new_norm);
    std::vector<LineHunk> hunks;
    for (const auto& [o, n] : diff_line_ranges(old_lines, new_lines)) {
        LineHunk hunk;
        hunk.start = n.begin;
        hunk.lines = n.size();
        hunk.old_start = o.begin;
        hunk.old_lines = o.size();
        for (auto i = o.begin; i < o.end; ++i) hunk.old_text += old_lines[i];
        // No old lines means added, lines on both sides modified, and old lines alone deleted. A
        // deleted hunk has lines == 0, and its start is the position in the new text where the
        // lines used to be.
        hunk.kind = o.size() == 0 ? HunkKind::added : n.size() != 0 ? HunkKind::modified : HunkKind::deleted;
        hunks.push_back(std::move(hunk));
    }
    return hunks;
}

// Treats the whole text as one added hunk without running a diff. Empty text has no lines and
// yields no hunk.
std::vector<LineHunk> added_file_hunks(std::string_view text) {
    std::string storage;
    auto lines = split_lines(normalize_line_endings(text, storage));
    if (lines.empty()) return {};
    LineHunk hunk;
    hunk.kind = HunkKind::added;
    hunk.lines = static_cast<std::uint32_t>(lines.size());
    return {hunk};
}

// Rebuilds the base with just the chosen changes taken from new_text. The numbers in selected are
// positions in the list that diff_hunks returns for the same two texts; numbers beyond its end
// have no effect.
std::string apply_selected_hunks(std::string_view base, std::string_view new_text,
                                 const std::set<std::size_t>& selected) {
    std::string base_storage, new_storage;
    auto base_norm = normalize_line_endings(base, base_storage);
    auto new_norm = normalize_line_endings(new_text, new_storage);
    auto norm_lines = split_lines(base_norm);
    auto new_lines = split_lines(new_norm);
    auto ranges = diff_line_ranges(norm_lines, new_lines);
    // The base's own lines, each with its own ending. When a lone CR makes them differ from the
    // normalised lines, the normalised lines stand in, rewritten with the base's ending.
    std::vector<std::string> own;
    auto ending = detect_line_ending(base);
    {
        std::vector<std::string_view> raw;
        std::string_view rest = base;
        while (!rest.empty()) {
            auto end = rest.find('\n');
            auto line = rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1);
            raw.push_back(line);
            rest.remove_prefix(line.size());
        }
        // The ranges count normalised lines, so own must have exactly as many entries for cursor
        // to index it correctly.
        if (raw.size() == norm_lines.size()) {
            own.assign(raw.begin(), raw.end());
        } else {
            for (auto line : norm_lines) {
                std::string text(line);
                if (text.ends_with('\n')) text.replace(text.size() - 1, 1, ending);
                own.push_back(std::move(text));
            }
        }
    }
    std::string out;
    out.reserve(base.size() + new_text.size());
    // The next base line not yet written. With base a b c, new text a x c y and only hunk 1
    // selected, a b c is copied up to old position 3, y is added, and the skipped hunk leaves b as
    // it was.
    std::size_t cursor = 0;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        if (!selected.contains(i)) continue;
        const auto& [o, n] = ranges[i];
        for (; cursor < o.begin; ++cursor) out += own[cursor];
        for (auto k = n.begin; k < n.end; ++k) {
            auto line = new_lines[k];
            // Inserted lines take the base's ending so that the result does not mix styles. A last
            // line without a newline is added unchanged.
            if (line.ends_with('\n')) {
                out.append(line.substr(0, line.size() - 1));
                out += ending;
            } else {
                out += line;
            }
        }
        // Skips the base lines this hunk replaces. For a pure insertion o.end equals o.begin, so
        // nothing is skipped.
        cursor = o.end;
    }
    for (; cursor < own.size(); ++cursor) out += own[cursor];
    return out;
}

}  // namespace tarnwick::vcs
