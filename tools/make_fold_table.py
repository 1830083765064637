#!/usr/bin/env python3
"""Writes foundation/foldtable.inc: the Unicode data of FoldName, all from one
Unicode version (Python's unicodedata).

FoldName decomposes a text, takes each code point's full upper case and full
folding twice (the dotless i kept), and composes again. The tables:

- the fold table: each code point's folding for the texts that need no
  normalization. For a code point whose decomposition starts with a starter
  that nothing composes with, and whose folding does too, the folded text is
  the foldings of its code points one after the other; such a code point is
  looked up here. Every other one (a combining mark, a jamo that joins a
  syllable, a letter whose folding starts with a mark) sends its text the long
  way, through the tables below;
- the long way's data: each code point's canonical combining class, its full
  canonical decomposition (Hangul syllables are computed), its folding, and
  the pairs that compose (the primary composites).

The table was once checked against Qt's normalization, which leaves letters
apart that Unicode composes (a Kaithi or Chakma letter written twice); the long
way is now this data's, so table and long way are one folding.

Run: python3 tools/make_fold_table.py > foundation/foldtable.inc
     python3 tools/make_fold_table.py --digests > tests/foundation/data/fold_digests.inc
The second writes what FoldName must give for every code point in the contexts
that broke (alone, twice, before a Hangul syllable, before jamo that join),
one FNV-1a digest per block of 4096 code points, for FoldName's test.
"""
import sys
import unicodedata as ud

DOTLESS_I = '\u0131'
SAFE, UNSAFE = 0, 0xFFFF
HANGUL_FIRST, HANGUL_LAST = 0xAC00, 0xD7A3


def fold_run(run):
    # "ẞ" folds to "ß", which the second round makes "ss"
    for _ in range(2):
        run = run.upper().casefold()
    return run


def fold_char(ch):
    """One code point's folding: the dotless i keeps its letter."""
    return ch if ch == DOTLESS_I else fold_run(ch)


def fold_decomposed(text):
    """FoldName's folding of a decomposed text, before it is composed again."""
    return ''.join(fold_char(ch) for ch in text)


def fold_name(text):
    return ud.normalize('NFC', fold_decomposed(ud.normalize('NFD', text)))


def compositions():
    """(first, second, composite) of every primary composite."""
    pairs = []
    for cp in range(0x110000):
        d = ud.decomposition(chr(cp))
        if not d or d.startswith('<'):
            continue
        parts = [int(x, 16) for x in d.split()]
        if len(parts) == 2 and ud.normalize('NFC', chr(parts[0]) + chr(parts[1])) == chr(cp):
            pairs.append((parts[0], parts[1], cp))
    return sorted(pairs)


class Pool:
    """Texts one after the other; entry k is pool[offsets[k-1]:offsets[k]]."""

    def __init__(self, unit):
        self.unit = unit  # 'utf8' or 'utf32'
        self.items, self.offsets, self.index = [], [0], {}

    def add(self, text):
        data = tuple(text.encode('utf-8')) if self.unit == 'utf8' else tuple(ord(c) for c in text)
        if data not in self.index:
            self.items.extend(data)
            self.offsets.append(self.offsets[-1] + len(data))
            self.index[data] = len(self.offsets) - 1
        return self.index[data]


def two_stage(entries):
    """The entries as two stages: a block of code points per entry of the
    first, equal blocks shared; the shift that makes them smallest."""
    best = None
    for shift in range(4, 10):
        size = 1 << shift
        uniq, stage1, stage2 = {}, [], []
        for start in range(0, 0x110000, size):
            blk = tuple(entries[start:start + size])
            if blk not in uniq:
                uniq[blk] = len(uniq)
                stage2.extend(blk)
            stage1.append(uniq[blk])
        cost = (1 if max(stage1) < 256 else 2) * len(stage1) + (1 if max(stage2) < 256 else 2) * len(stage2)
        if best is None or cost < best[0]:
            best = (cost, shift, stage1, stage2)
    return best[1:]


def rows(values, per=16):
    for i in range(0, len(values), per):
        yield '    ' + ', '.join(str(v) for v in values[i:i + per]) + ','


def ctype(values):
    top = max(values) if values else 0
    return 'uint8_t' if top < 256 else 'uint16_t' if top < 65536 else 'uint32_t'


def emit_array(w, name, values, kind=None, per=16):
    w('constexpr %s %s[%d] = {\n' % (kind or ctype(values), name, max(1, len(values))))
    w('\n'.join(rows(values or [0], per)) + '\n};\n')


def emit_table(w, name, entries):
    shift, stage1, stage2 = two_stage(entries)
    w('constexpr int k%sShift = %d;\n' % (name, shift))
    emit_array(w, 'k%sStage1' % name, stage1)
    emit_array(w, 'k%sStage2' % name, stage2)


def fold_table(seconds):
    def blocks(ch):
        # a starter that composes with nothing before it: normalization
        # never reaches across it
        return ud.combining(ch) == 0 and ord(ch) not in seconds

    entries = [SAFE] * 0x110000
    pool = Pool('utf8')
    for cp in range(0x80, 0x110000):
        if 0xD800 <= cp < 0xE000:
            continue  # no UTF-8 names them
        ch = chr(cp)
        d = ud.normalize('NFD', ch)
        g = fold_decomposed(d)
        f = ud.normalize('NFC', g)
        ok = (blocks(ch) and blocks(d[0]) and g != '' and blocks(g[0])
              and blocks(ud.normalize('NFD', g)[0]))
        if not ok:
            entries[cp] = UNSAFE
        elif f != ch:
            entries[cp] = pool.add(f)
    assert len(pool.offsets) < UNSAFE
    return entries, pool


def main_table():
    pairs = compositions()
    seconds = {s for _, s, _ in pairs} | set(range(0x1161, 0x1176)) | set(range(0x11A8, 0x11C3))
    fold_entries, fold_pool = fold_table(seconds)

    ccc = [ud.combining(chr(cp)) for cp in range(0x110000)]
    decomp, decomp_pool = [0] * 0x110000, Pool('utf32')
    case, case_pool = [0] * 0x110000, Pool('utf32')
    for cp in range(0x110000):
        if 0xD800 <= cp < 0xE000:
            continue
        ch = chr(cp)
        d = ud.normalize('NFD', ch)
        if d != ch and not HANGUL_FIRST <= cp <= HANGUL_LAST:
            decomp[cp] = decomp_pool.add(d)
        f = fold_char(ch)
        if f != ch:
            case[cp] = case_pool.add(f)
    assert len(decomp_pool.offsets) < 65536 and len(case_pool.offsets) < 65536

    w = sys.stdout.write
    w('// Generated by tools/make_fold_table.py from Unicode %s: do not edit.\n' % ud.unidata_version)
    w('// FoldName\'s Unicode data: each code point\'s folding for texts that need\n')
    w('// no normalization, and the long way\'s normalization and folding.\n')
    w('#pragma once\n\n#include <cstdint>\n\nnamespace kv::foldtable {\n\n')
    major, minor = ud.unidata_version.split('.')[:2]
    w('constexpr int kUnicodeMajor = %s, kUnicodeMinor = %s;\n\n' % (major, minor))
    w('// Fold entry: 0 the code point is its own folding; kLongWay its text needs\n')
    w('// normalization; else the folding is kPool[kOffsets[e - 1], kOffsets[e]) (UTF-8).\n')
    w('constexpr uint16_t kLongWay = 0x%X;\n' % UNSAFE)
    emit_table(w, 'Fold', fold_entries)
    emit_array(w, 'kOffsets', fold_pool.offsets)
    emit_array(w, 'kPool', fold_pool.items, 'unsigned char', 20)
    w('\n// Canonical combining class of each code point.\n')
    emit_table(w, 'Ccc', ccc)
    w('\n// Full canonical decomposition (Hangul syllables aside): entry e is\n')
    w('// kDecompositionPool[kDecompositionOffsets[e - 1], kDecompositionOffsets[e]); 0 none.\n')
    emit_table(w, 'Decomposition', decomp)
    emit_array(w, 'kDecompositionOffsets', decomp_pool.offsets)
    emit_array(w, 'kDecompositionPool', decomp_pool.items, 'uint32_t', 12)
    w('\n// The folding of one code point of a decomposed text (full upper case, then\n')
    w('// full folding, twice; the dotless i kept), as the decomposition; 0 itself.\n')
    emit_table(w, 'Case', case)
    emit_array(w, 'kCaseOffsets', case_pool.offsets)
    emit_array(w, 'kCasePool', case_pool.items, 'uint32_t', 12)
    w('\n// The primary composites: first, second and what they compose to, sorted.\n')
    w('struct TComposition {\n    uint32_t first, second, composite;\n};\n')
    w('constexpr TComposition kCompositions[%d] = {\n' % len(pairs))
    for i in range(0, len(pairs), 4):
        w('    ' + ' '.join('{0x%X, 0x%X, 0x%X},' % p for p in pairs[i:i + 4]) + '\n')
    w('};\n')
    w('\n}  // namespace kv::foldtable\n')


# --- the test's reference -------------------------------------------------------

FNV_OFFSET, FNV_PRIME = 0xCBF29CE484222325, 0x100000001B3


def contexts(ch):
    """The texts in which a letter was folded apart: alone, twice, before a
    Hangul syllable and before two jamo that join into one."""
    return [ch, ch + ch, ch + '\uAC00', ch + '\u1100\u1161']


def main_digests():
    w = sys.stdout.write
    w('// Generated by tools/make_fold_table.py --digests from Unicode %s: do not edit.\n' % ud.unidata_version)
    w('// Per block of 4096 code points: the FNV-1a digest of FoldName of each code\n')
    w('// point (surrogates left out) in each context, each folding ended by a NUL.\n')
    w('#pragma once\n\n#include <cstdint>\n\n')
    digests = []
    for block in range(0, 0x110000, 4096):
        h = FNV_OFFSET
        for cp in range(block, block + 4096):
            if 0xD800 <= cp < 0xE000:
                continue
            for text in contexts(chr(cp)):
                for b in fold_name(text).encode('utf-8') + b'\0':
                    h = ((h ^ b) * FNV_PRIME) & 0xFFFFFFFFFFFFFFFF
        digests.append(h)
    w('constexpr uint64_t kFoldDigests[%d] = {\n' % len(digests))
    for i in range(0, len(digests), 4):
        w('    ' + ' '.join('0x%016XULL,' % d for d in digests[i:i + 4]) + '\n')
    w('};\n')


if __name__ == '__main__':
    if sys.argv[1:] == ['--digests']:
        main_digests()
    else:
        main_table()
