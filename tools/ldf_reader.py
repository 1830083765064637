#!/usr/bin/env python3
"""Independent reader and writer of native panel files (LDF), written from the
file format alone: struct for the layout, zlib for raw deflate, and its own
block cipher. Used to check the program's files from outside.

  ldf_reader.py dump FILE             print the file's tree
  ldf_reader.py write-plain FILE      write a small plain-image file (header 4098)
  ldf_reader.py write-legacy FILE     write a small legacy-record file (version 0)
  ldf_reader.py write-container FILE  write the small panel enciphered, as the program does
  ldf_reader.py vectors               print cipher test vectors
  ldf_reader.py selftest LDFDUMP DIR  check files both ways against the program's ldfdump
  ldf_reader.py fixtures DIR          write the committed layout and record-version fixtures written here
  ldf_reader.py check LDFDUMP DIR     each DIR/*.ldf loads, here and in the program, to its .expect
"""
import os
import struct
import subprocess
import sys
import zlib

M32 = 0xFFFFFFFF
SALT = (0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xCA62C1D6)


# --- cipher -------------------------------------------------------------------

def init_key(key, rounds, encipher):
    k = struct.unpack('<4I', key)
    rounds = max(4, min(16, rounds))
    sub = []
    for s in SALT:
        a, b, c, d, e, f, g, h = k[0], s, k[1], s, k[2], s, k[3], s
        for _ in range(8):
            a ^= (b << 11) & M32; d = (d + a) & M32; b = (b + c) & M32
            b ^= c >> 2; e = (e + b) & M32; c = (c + d) & M32
            c ^= (d << 8) & M32; f = (f + c) & M32; d = (d + e) & M32
            d ^= e >> 16; g = (g + d) & M32; e = (e + f) & M32
            e ^= (f << 10) & M32; h = (h + e) & M32; f = (f + g) & M32
            f ^= g >> 4; a = (a + f) & M32; g = (g + h) & M32
            g ^= (h << 8) & M32; b = (b + g) & M32; h = (h + a) & M32
            h ^= a >> 9; c = (c + h) & M32; a = (a + b) & M32
        sub += [(a, b), (c, d), (e, f), (g, h)]
    if not encipher:
        sub[:rounds] = sub[:rounds][::-1]
    return rounds, sub


def mix(a, b, c, d):
    a = (a + d) & M32; d = (d + a) & M32; a ^= a >> 7
    b = (b + a) & M32; a = (a + b) & M32; b ^= (b << 13) & M32
    c = (c + b) & M32; b = (b + c) & M32; c ^= c >> 17
    d = (d + c) & M32; c = (c + d) & M32; d ^= (d << 9) & M32
    a = (a + d) & M32; d = (d + a) & M32; a ^= a >> 3
    b = (b + a) & M32; a = (a + b) & M32; b ^= (b << 7) & M32
    c = (c + b) & M32; b = (b + c) & M32; c ^= d >> 15
    d = (d + c) & M32; c = (c + d) & M32; d ^= (d << 11) & M32
    return a, b, c, d


def crypt_block(ctx, block):
    rounds, sub = ctx
    r0, r1, l0, l1 = struct.unpack('<4I', block)
    for r in range(rounds):
        a, b, c, d = mix(r0, sub[r][0], r1, sub[r][1])
        c, d, a, b = a, b, c, d
        a, b, c, d = mix(a, b, c, d)
        t0, t1 = l0 ^ a ^ b, l1 ^ c ^ d
        l0, l1, r0, r1 = r0, r1, t0, t1
    return struct.pack('<4I', l0, l1, r0, r1)


def xor16(a, b):
    return bytes(x ^ y for x, y in zip(a, b))


def encipher(data, key, start_words, rounds=1):
    ctx = init_key(key, rounds, True)
    chain = crypt_block(ctx, struct.pack('<4I', *start_words))
    out = [chain]
    n = len(data) // 16
    for i in range(n):
        chain = crypt_block(ctx, xor16(data[16 * i:16 * i + 16], chain))
        out.append(chain)
    rest = data[16 * n:]
    last = rest + bytes(15 - len(rest)) + bytes([len(rest)])
    out.append(crypt_block(ctx, xor16(last, chain)))
    return b''.join(out)


def decipher(data, key, rounds=1):
    if len(data) % 16 or len(data) < 32:
        raise ValueError('Invalid file format')
    ctx = init_key(key, rounds, False)
    chain = data[:16]
    out = []
    for i in range(16, len(data), 16):
        block = data[i:i + 16]
        plain = xor16(crypt_block(ctx, block), chain)
        chain = block
        out.append(plain)
    n = out[-1][15]
    if n > 15:
        raise ValueError('Invalid file format')
    out[-1] = out[-1][:n]
    return b''.join(out)


# --- the file -----------------------------------------------------------------

def read_file(data):
    """The image version and the records' bytes of any layout."""
    (h,) = struct.unpack_from('<i', data, 0)
    if h <= 4095:
        return 0, data
    if h <= 16383:
        return h, data[4:]
    if h <= 32767:
        key = data[4:20]
        plain = decipher(data[20:], key)
        if h & 0x40:
            plain = zlib.decompress(plain, -15)
        _, version = struct.unpack_from('<ii', plain, 0)
        return version, plain[8:]
    skip = h & 0x7FFF
    (version,) = struct.unpack_from('<i', data, 4 + skip)
    return version, data[8 + skip:]


def write_container(image, key=None, start_words=(1, 2, 3, 4), deflate=True):
    key = key if key is not None else os.urandom(16)
    if deflate:
        deflated = zlib.compressobj(6, zlib.DEFLATED, -15)
        body = deflated.compress(image) + deflated.flush()
    else:
        body = image
    return struct.pack('<i', 0x40C0 if deflate else 0x4080) + key + encipher(body, key, start_words)


def write_skipped_header(records, skip=12):
    """The layout whose header word says how many bytes to skip before the version."""
    return struct.pack('<i', 0x8000 | skip) + bytes(skip) + struct.pack('<i', 4098) + records


class Reader:
    def __init__(self, data):
        self.d = data
        self.p = 0

    def take(self, n):
        if n < 0 or self.p + n > len(self.d):
            raise ValueError('stream ends early')
        b = self.d[self.p:self.p + n]
        self.p += n
        return b

    def i32(self):
        return struct.unpack('<i', self.take(4))[0]

    def u8(self):
        return self.take(1)[0]

    def f64(self):
        return struct.unpack('<d', self.take(8))[0]

    def ext(self):
        b = self.take(10)
        mant = int.from_bytes(b[:8], 'little')
        se = int.from_bytes(b[8:], 'little')
        sign = -1.0 if se & 0x8000 else 1.0
        e = se & 0x7FFF
        if e == 0 and mant == 0:
            return 0.0 * sign
        return sign * mant * 2.0 ** (e - 16383 - 63)

    def str(self):
        # Windows-1252, or UTF-8 behind the byte-order mark for a text beyond
        # the code page of the installation that wrote it
        n = self.i32()
        b = self.take(n) if n > 0 else b''
        if b.startswith(UTF8_MARK):
            try:
                s = b[3:].decode('utf-8')
                if marked_by_some_installation(s):
                    return s
            except UnicodeDecodeError:
                pass
            # an older string that merely starts so
        return b.decode('cp1252')

    def strs(self):
        return [self.str() for _ in range(self.i32())]

    def vec30(self):
        return (self.ext(), self.ext(), self.ext())

    # nested expression objects: i32 version 0, then the value and the formula
    def exp(self, kind):
        v = self.i32()
        assert v == 0, 'nested version %d' % v
        if kind == 'dbl':
            val = self.f64()
        elif kind == 'ext':
            val = self.ext()
        elif kind == 'int':
            val = self.i32()
        elif kind == 'bool':
            val = bool(self.u8())
        elif kind == 'str':
            return self.str()
        formula = self.str()
        return formula if formula else val

    def posref(self):
        value = self.exp('dbl')
        return (self.i32(), value)

    def pointref(self):
        assert self.i32() == 0
        return tuple(self.posref() for _ in range(3))

    def vektor(self):
        assert self.i32() == 0
        return tuple(self.exp('dbl') for _ in range(3))


def read_item(r, depth=0):
    """One item record: {'id', 'v', fields...}; ids 1, 15 and 16 in full."""
    item_id = r.i32()
    if item_id == 0:
        return None
    v = r.i32()
    it = {'id': item_id, 'v': v}
    if v >= 40:
        it['existance'] = r.exp('bool')
    if v >= 32:
        it['info'] = r.str()
    it['priority'] = r.i32()
    it['side'] = r.i32()
    it['enabled'] = bool(r.u8())
    it['pickkenn'] = r.i32()
    it['ref'] = r.pointref()
    if v >= 45:
        it['usezlaser'] = r.exp('bool')
    if v >= 50:
        it['layer'] = r.exp('int')
    if item_id in (15, 16):
        if v >= 33:
            it['ref0'], it['ref1'] = r.pointref(), r.pointref()
        if v >= 37:
            it['rotpunkt'] = r.pointref()
            it['rotaxis'] = r.vec30()
            it['rotgrad'] = r.exp('ext')
        it['children'] = [read_item(r, depth + 1) for _ in range(r.i32())]
        it['params'] = [p.replace(':=', '=') for p in r.strs()]  # older files wrote ':='
    if item_id == 16:
        it['nr'] = r.i32()
        it['texts'] = [r.str() for _ in range(6)]
        it['panel'] = read_item(r, depth + 1)
        if v >= 41:
            it['comment'] = r.strs()
        if v >= 50:
            it['layers'] = r.strs()
    elif item_id == 1 and v <= 32:  # the old global panel record, 159 bytes
        block = r.take(159)
        f = lambda at: struct.unpack_from('<d', block, at)[0]
        it['dim'] = (f(0), f(8), f(16))
        it['gutseite'] = struct.unpack_from('<h', block, 24)[0]
        it['ofs'], it['fin'] = (f(26), f(34), f(42)), (f(50), f(58), f(66))
        it['maserung'] = f(136)
        it['felder'] = block[145:145 + min(block[144], 8)].decode('cp1252')
    elif item_id == 1:
        it['dim'], it['ofs'], it['fin'] = r.vektor(), r.vektor(), r.vektor()
        it['gutseite'] = r.exp('int')
        it['maserung'] = r.exp('dbl')
        it['felder'] = r.exp('str')
        if v >= 36:
            it['usedefofsz'] = r.i32()
        if v >= 38:
            it['safety'] = [r.exp('dbl') for _ in range(6)]
        if v >= 40:
            it['usefin'] = [r.u8(), r.u8(), r.u8()]
        if v >= 42:
            it['anschlag'] = r.exp('int')
    elif item_id == 19:
        it['pos'] = r.pointref()
        it['mir'] = [r.u8(), r.u8(), r.u8()]
        if v < 33:  # bare values
            it['diameter'], it['depth'] = r.f64(), r.f64()
            it['feed'], it['cycle'], it['tooltype'] = r.i32(), r.i32(), r.i32()
        else:
            if v > 33:
                it['through'] = bool(r.u8())
            it['diameter'], it['depth'] = r.exp('dbl'), r.exp('dbl')
            it['feed'], it['cycle'], it['tooltype'] = r.exp('int'), r.exp('int'), r.exp('int')
            it['direction'] = r.vec30()
    elif item_id == 10:  # circular pocket
        if v < 33:
            it['pocket'] = bool(r.u8())
            it['tooltype'], it['tooldiam'] = r.exp('int'), r.exp('dbl')
            it['feed'], it['correct'], it['option'] = r.i32(), r.i32(), r.i32()
        else:
            it['pocket'], it['tooltype'], it['tooldiam'] = r.exp('bool'), r.exp('int'), r.exp('dbl')
            it['feed'], it['correct'], it['option'] = r.exp('int'), r.exp('int'), r.exp('int')
            if v > 33:
                it['deltadepth'], it['deltacount'] = r.exp('dbl'), r.exp('int')
            if v > 35:
                it['depth'] = r.exp('dbl')
        it['diameter'] = r.exp('dbl')
    elif item_id in (24, 25):  # round and rectangular cup
        if v > 39:
            it['collision'] = r.exp('dbl')
        if v >= 50:
            it['layerpos'] = [r.pointref() for _ in range(r.i32())]
        if item_id == 24:
            it['diameter'] = r.exp('dbl')
        else:
            it['breite'], it['hoehe'] = r.exp('dbl'), r.exp('dbl')
            if v > 46:
                it['drehung'] = r.exp('dbl')
    elif item_id == 21:  # text
        it['diameter'], it['height'] = r.exp('dbl'), r.exp('dbl')
        it['feed'], it['tooltype'], it['text'] = r.exp('int'), r.exp('int'), r.exp('str')
        it['font'] = r.str()
        if v > 51:
            it['charset'], it['style'] = r.i32(), r.u8()
        if v > 43:
            it['orientation'] = r.vec30()
        if v >= 48:
            it['angle'] = r.exp('dbl')
    elif item_id not in (15, 16):
        raise ValueError('item type %d is not known to this reader' % item_id)
    return it


def summary(it, indent=''):
    """The lines ldfdump prints for the same tree."""
    if it is None:
        return []
    name = it.get('info') or {1: 'TItemPanel', 15: 'TItemGruppe', 16: 'TItemPlatte', 19: 'TItemBohrung', 10: 'TItemKT',
                                24: 'TItemSaugerKreis', 25: 'TItemSaugerRechteck', 21: 'TItemText'}[it['id']]
    line = '%sid %d v %d "%s" side %d priority %d' % (indent, it['id'], it['v'], name, it['side'], it['priority'])
    if it['id'] == 1:
        line += ' dim %.3f %.3f %.3f' % tuple(x for x in it['dim'])
    lines = [line]
    for p in it.get('params', []):
        lines.append('%s  param %s' % (indent, p))
    if it['id'] == 16:
        lines += summary(it['panel'], indent + '  ')
    for c in it.get('children', []):
        lines += summary(c, indent + '  ')
    return lines


def dump(data):
    version, records = read_file(data)
    r = Reader(records)
    lines = ['version %d' % version]
    while r.p < len(records):
        lines += summary(read_item(r))
    return lines


# --- writers of small files ---------------------------------------------------

UTF8_MARK = b'\xef\xbb\xbf'


def marked_by_some_installation(s):
    """Whether an installation (Windows-1252 or Windows-1250) writing the text
    marks it: its code page lacks a letter, or its bytes read as the mark."""
    for codec in ('cp1252', 'cp1250'):
        try:
            if s.encode(codec).startswith(UTF8_MARK):
                return True
        except UnicodeEncodeError:
            return True
    return False


def w_str(s):
    try:
        b = s.encode('cp1252')
    except UnicodeEncodeError:
        b = b''
    if not b and s or b.startswith(UTF8_MARK):
        b = UTF8_MARK + s.encode('utf-8')
    return struct.pack('<i', len(b)) + b


def w_exp(kind, value, formula=''):
    body = {'dbl': lambda: struct.pack('<d', value), 'int': lambda: struct.pack('<i', value),
            'bool': lambda: bytes([1 if value else 0])}[kind]()
    return struct.pack('<i', 0) + body + w_str(formula)


def w_posref(kind, value):
    return w_exp('dbl', value) + struct.pack('<i', kind)


def w_pointref(p=((0, 0), (0, 0), (0, 0))):
    return struct.pack('<i', 0) + b''.join(w_posref(k, v) for k, v in p)


def w_ext(x):
    if x == 0:
        return bytes(10)
    import math
    m, e = math.frexp(abs(x))
    mant = int(m * (1 << 64))
    exp = e - 1 + 16383
    if mant >> 64:
        mant >>= 1
        exp += 1
    return mant.to_bytes(8, 'little') + (exp | (0x8000 if x < 0 else 0)).to_bytes(2, 'little')


def w_base(v, info, side=0, priority=0):
    """The record version, then the base fields that version holds."""
    b = struct.pack('<i', v)
    if v >= 40:
        b += w_exp('bool', True)
    if v >= 32:
        b += w_str(info)
    b += struct.pack('<ii', priority, side) + bytes([1]) + struct.pack('<i', 0) + w_pointref()
    if v >= 45:
        b += w_exp('bool', False)
    if v >= 50:
        b += w_exp('int', 0)
    return b


def w_group_part(children, params, v=49):
    b = b''
    if v >= 33:
        b += w_pointref() + w_pointref(((2, 0), (2, 0), (2, 0)))
    if v >= 37:
        b += w_pointref() + w_ext(0) + w_ext(0) + w_ext(1) + struct.pack('<i', 0) + w_ext(0) + w_str('')
    b += struct.pack('<i', len(children)) + b''.join(children)
    b += struct.pack('<i', len(params)) + b''.join(w_str(p) for p in params)
    return b


def w_panel(dx, dy, dz):
    b = struct.pack('<i', 1) + w_base(49, '')
    for vec in ((dx, dy, dz), (0, 0, 0), (0, 0, 0)):
        b += struct.pack('<i', 0) + b''.join(w_exp('dbl', x) for x in vec)
    b += w_exp('int', 0) + w_exp('dbl', 0) + struct.pack('<i', 0) + w_str('AB')
    b += struct.pack('<i', 1) + b''.join(w_exp('dbl', 10) for _ in range(6)) + bytes([1, 1, 1]) + w_exp('int', 1)
    return b


def w_panel_v(v, dx, dy, dz):
    """A raw panel at record version v."""
    b = struct.pack('<i', 1) + w_base(v, '')
    if v <= 32:
        block = bytearray(159)
        struct.pack_into('<ddd', block, 0, dx, dy, dz)
        struct.pack_into('<h', block, 24, 1)
        struct.pack_into('<ddd', block, 50, 0, 0, 0.5)
        struct.pack_into('<d', block, 136, 90)
        block[144:147] = b'\x02AB'
        return b + bytes(block)
    for vec in ((dx, dy, dz), (0, 0, 0), (0, 0, 0.5)):
        b += struct.pack('<i', 0) + b''.join(w_exp('dbl', x) for x in vec)
    b += w_exp('int', 1) + w_exp('dbl', 90) + struct.pack('<i', 0) + w_str('AB')
    if v >= 36:
        b += struct.pack('<i', 1)
    if v >= 38:
        b += b''.join(w_exp('dbl', 10) for _ in range(6))
    if v >= 40:
        b += bytes([1, 0, 1])
    if v >= 42:
        b += w_exp('int', 1)
    return b


def w_drilling_v(v, x, y, through):
    """A drilling at record version v, on the top side."""
    b = struct.pack('<i', 19) + w_base(v, 'D%d' % v, 0, 2)
    b += w_pointref(((0, x), (0, y), (0, 0))) + bytes([1, 0, 0])
    if v < 33:
        return b + struct.pack('<ddiii', 8, 12, 50, 1, 3)
    if v > 33:
        b += bytes([1 if through else 0])
    b += w_exp('dbl', 8) + w_exp('dbl', 12) + w_exp('int', 50) + w_exp('int', 1) + w_exp('int', 3)
    return b + w_ext(0) + w_ext(0) + w_ext(-1)


def w_pocket_v(v):
    """A circular pocket at record version v, on the top side."""
    b = struct.pack('<i', 10) + w_base(v, 'K%d' % v, 0, 3)
    if v < 33:
        b += bytes([1]) + w_exp('int', 4) + w_exp('dbl', 12) + struct.pack('<iii', 50, 0, 1)
    else:
        b += w_exp('bool', True) + w_exp('int', 4) + w_exp('dbl', 12)
        b += w_exp('int', 50) + w_exp('int', 0) + w_exp('int', 1)
        if v > 33:
            b += w_exp('dbl', 5) + w_exp('int', 2)
        if v > 35:
            b += w_exp('dbl', 10)
    return b + w_exp('dbl', 60)


def w_cup_v(v, rect):
    """A round or rectangular cup at record version v, with one layer position from 50 on."""
    b = struct.pack('<i', 25 if rect else 24) + w_base(v, 'S%d' % v, 0, 0)
    if v > 39:
        b += w_exp('dbl', 15)
    if v >= 50:
        b += struct.pack('<i', 1) + w_pointref(((0, 100), (0, 200), (0, 0)))
    if not rect:
        return b + w_exp('dbl', 120)
    b += w_exp('dbl', 125) + w_exp('dbl', 75)
    if v > 46:
        b += w_exp('dbl', 90)
    return b


def w_text_v(v):
    """A text at record version v."""
    b = struct.pack('<i', 21) + w_base(v, 'T%d' % v, 0, 1)
    b += w_exp('dbl', 6) + w_exp('dbl', 40) + w_exp('int', 50) + w_exp('int', 2)
    b += struct.pack('<i', 0) + w_str('Muster') + w_str('Arial')
    if v > 51:
        b += struct.pack('<i', 0) + bytes([1])
    if v > 43:
        b += w_ext(1) + w_ext(-3) + w_ext(2)  # turned once with code 1
    if v >= 48:
        b += w_exp('dbl', 30)
    return b


def versioned_records(v):
    """A panel program whose every record is at version v: root, raw panel, a group with a drilling, a pocket, two cups and a text."""
    children = [w_drilling_v(v, 32, 37, True), w_pocket_v(v), w_cup_v(v, False), w_cup_v(v, True),
                w_text_v(v)]
    group = struct.pack('<i', 15) + w_base(v, 'Beschläge', 5, 4) + w_group_part(children, ['a=1', 'b:=2'], v)
    root = struct.pack('<i', 16) + w_base(v, '') + w_group_part([group], ['L=800'], v)
    root += struct.pack('<i', 3) + b''.join(w_str(t) for t in ('Seite', 'T1', 'Eiche', '12', '', ''))
    root += w_panel_v(v, 800 + v, 450, 18)
    if v >= 41:
        root += struct.pack('<i', 1) + w_str('Kommentar %d' % v)
    if v >= 50:
        root += struct.pack('<i', 2) + w_str('Layer 1') + w_str('Kanten')
    return root


# record versions at which the base, group, root, panel, drilling, pocket, cup or text record changes
RECORD_VERSIONS = (31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 50, 51, 52)


def small_image_records(name='Beschläge', param='a=1'):
    group = struct.pack('<i', 15) + w_base(49, name, 0, 4) + w_group_part([], [param, 'b:=2'])
    root = struct.pack('<i', 16) + w_base(49, '') + w_group_part([group], [])
    root += struct.pack('<i', 7) + b''.join(w_str(t) for t in ('Seite', 'T1', 'Eiche', '12', '', ''))
    root += w_panel(800, 450, 18) + struct.pack('<i', 1) + w_str('Kommentar')
    return root


def legacy_records():
    """A version-0 file: one group record (id 15) with side and corners (record version 0: none)."""
    # id, (no record version in a version-0 file), TItemBase part: nothing at
    # version 0, group part: children count 0
    return struct.pack('<i', 15) + struct.pack('<i', 0)


def cipher_vectors():
    lines = []
    key = bytes(range(1, 17))
    for n in (0, 1, 15, 16, 17, 33, 64):
        data = bytes((7 * i + 3) & 0xFF for i in range(n))
        c = encipher(data, key, (0x01020304, 0x11223344, 0xA5A5A5A5, 0xFFFFFFFF))
        assert decipher(c, key) == data
        assert encipher(data, key, (0x01020304, 0x11223344, 0xA5A5A5A5, 0xFFFFFFFF), rounds=4) == c
        lines.append('%s %s %s' % (key.hex(), data.hex() or '-', c.hex()))
    return lines


def selftest(ldfdump, folder):
    def run(*args):
        return subprocess.run([ldfdump, *args], check=True, capture_output=True, text=True).stdout.splitlines()

    # 1. a file the program wrote, read here
    ours = os.path.join(folder, 'program.ldf')
    printed = run('--sample', ours)
    data = open(ours, 'rb').read()
    assert data[:4] == b'\xc0\x40\x00\x00', data[:4].hex()
    version, records = read_file(data)
    assert version == 4098, version
    key = data[4:20]
    deflated = decipher(data[20:], key)
    assert len(data) == 20 + 16 * (len(deflated) // 16 + 2), (len(data), len(deflated))
    plain = zlib.decompress(deflated, -15)
    assert plain[:12] == struct.pack('<iii', 0, 4098, 16), plain[:12].hex()
    mine = dump(data)
    assert mine == printed, '\n'.join(['python:'] + mine + ['program:'] + printed)
    # 2. files written here, read by the program
    files = {'plain.ldf': struct.pack('<i', 4098) + small_image_records(),
             'container.ldf': write_container(struct.pack('<ii', 0, 4098) + small_image_records()),
             'legacy.ldf': legacy_records(),
             # strings beyond Windows-1252: Czech, Cyrillic, a letter above U+FFFF
             'letters.ldf': struct.pack('<i', 4098) + small_image_records('Skříň – Шкаф 😀', 'délka_ř=1')}
    for name, content in files.items():
        path = os.path.join(folder, name)
        open(path, 'wb').write(content)
        theirs = run('--dump', path)
        expected = dump(content) if name != 'legacy.ldf' else ['version 0', 'id 15 v 0 "TItemGruppe" side 0 priority 0']
        assert theirs == expected, '\n'.join([name, 'python:'] + expected + ['program:'] + theirs)
    print('ldf reader: all checks passed')


def layout_fixtures():
    """The layouts the loader tells apart, each written here (a fixed key, so the bytes stay)."""
    key = bytes(range(16))
    image = struct.pack('<ii', 0, 4098) + small_image_records()
    return {'legacy_v0.ldf': legacy_records(),
            'plain_4098.ldf': struct.pack('<i', 4098) + small_image_records(),
            'container_deflated.ldf': write_container(image, key),
            'container_stored.ldf': write_container(image, key, deflate=False),
            'skipped_header.ldf': write_skipped_header(small_image_records())}


def version_fixtures():
    """One plain-image file per record version the base, group, root and panel records tell apart."""
    return {'records_v%d.ldf' % v: struct.pack('<i', 4098) + versioned_records(v) for v in RECORD_VERSIONS}


def check(ldfdump, folder):
    names = sorted(n for n in os.listdir(folder) if n.lower().endswith('.ldf'))
    assert names, 'no fixtures in ' + folder
    for name in names:
        path = os.path.join(folder, name)
        expected = open(os.path.splitext(path)[0] + '.expect').read().splitlines()
        theirs = subprocess.run([ldfdump, '--dump', path], check=True, capture_output=True,
                                text=True).stdout.splitlines()
        assert theirs == expected, '\n'.join([name, 'expected:'] + expected + ['program:'] + theirs)
        if name == 'legacy_v0.ldf':  # this reader reads image records only
            continue
        try:
            mine = dump(open(path, 'rb').read())
        except ValueError as e:  # item types this reader does not know: the program's word stands
            if 'not known to this reader' not in str(e):
                raise
            continue
        assert mine == expected, '\n'.join([name, 'expected:'] + expected + ['python:'] + mine)
    print('ldf fixtures: %d files load as expected' % len(names))


def main(argv):
    cmd = argv[1] if len(argv) > 1 else ''
    if cmd == 'dump':
        print('\n'.join(dump(open(argv[2], 'rb').read())))
    elif cmd == 'write-plain':
        open(argv[2], 'wb').write(struct.pack('<i', 4098) + small_image_records())
    elif cmd == 'write-legacy':
        open(argv[2], 'wb').write(legacy_records())
    elif cmd == 'write-container':
        open(argv[2], 'wb').write(write_container(struct.pack('<ii', 0, 4098) + small_image_records()))
    elif cmd == 'vectors':
        print('\n'.join(cipher_vectors()))
    elif cmd == 'selftest':
        selftest(argv[2], argv[3])
    elif cmd == 'fixtures':
        for name, content in {**layout_fixtures(), **version_fixtures()}.items():
            open(os.path.join(argv[2], name), 'wb').write(content)
    elif cmd == 'check':
        check(argv[2], argv[3])
    else:
        print(__doc__)
        return 2
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
