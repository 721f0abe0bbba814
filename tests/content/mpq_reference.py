#!/usr/bin/env python3
"""An independent writer and reader of content databases, for the tests.

Written from the MPQ format's published rules, not from the C++ code, so that
the two can judge each other:
  mpq_reference.py hash TEXT...                 three path words per text
  mpq_reference.py namehash TEXT...             lower-case-folding hash, type 0
  mpq_reference.py encipher KEY HEX             enciphered bytes as hex
  mpq_reference.py write DB PASSPHRASE RECIPE.json    write a database
  mpq_reference.py read DB PASSPHRASE PATH OUTFILE  decode one record
"""
import json
import os
import sqlite3
import struct
import sys
import zlib

M32 = 0xFFFFFFFF


def _table():
    table = [0] * 0x500
    seed = 0x00100001
    for i in range(256):
        index = i
        for _ in range(5):
            seed = (seed * 125 + 3) % 0x2AAAAB
            hi = (seed & 0xFFFF) << 16
            seed = (seed * 125 + 3) % 0x2AAAAB
            table[index] = hi | (seed & 0xFFFF)
            index += 256
    return table


TABLE = _table()


def mpq_hash(data, kind, lower=False):
    s1, s2 = 0x7FED7FED, 0xEEEEEEEE
    for c in data:
        if lower and 65 <= c <= 90:
            c += 32
        elif not lower and 97 <= c <= 122:
            c -= 32
        s1 = (TABLE[kind * 256 + c] ^ ((s1 + s2) & M32)) & M32
        s2 = (c + s1 + s2 + (s2 << 5) + 3) & M32
    return s1


def _cipher(data, key, decrypt):
    out = bytearray(data)
    seed = 0xEEEEEEEE
    for off in range(0, len(data) - len(data) % 4, 4):
        seed = (seed + TABLE[0x400 + (key & 0xFF)]) & M32
        (word,) = struct.unpack_from('<I', data, off)
        res = word ^ ((key + seed) & M32)
        struct.pack_into('<I', out, off, res)
        key = ((((~key) << 21) + 0x11111111) & M32) | (key >> 11)
        plain = res if decrypt else word
        seed = (plain + seed + (seed << 5) + 3) & M32
    return bytes(out)


def encipher(data, key):
    return _cipher(data, key, False)


def decipher(data, key):
    return _cipher(data, key, True)


def signed(v):
    return v - (1 << 32) if v & 0x80000000 else v


def path_words(path):
    b = path.encode('utf-8')
    return [mpq_hash(b, k) for k in range(3)]


SCHEMA = (
    "create table file_info(hash0 integer,hash1 integer,hash2 integer,version integer,"
    "file_name char(256),file_md5 char(33),data_type integer,content blob,data_len integer,"
    "zip_flag integer,unzip_len integer,crypto_flag integer,ctl_flag integer);\n"
    "\tCREATE UNIQUE INDEX hash_info ON file_info(hash0 ASC, hash1 ASC, hash2 ASC);\n"
    "\tcreate table own_version(version integer);\n"
)


def write_db(db, passphrase, recipe):
    """recipe: {"format_version": 2, "records": [{"path", "data_hex" or "text",
    "zip", "crypt", "version", "unzip_len" (override), "content_hex" (override)}]}"""
    key = mpq_hash(passphrase.encode(), 0)
    if os.path.exists(db):
        os.remove(db)
    con = sqlite3.connect(db)
    con.executescript(SCHEMA)
    fv = recipe.get('format_version', 2)
    if fv is not None:
        con.execute('insert into own_version(version) values(?)', (fv,))
    for r in recipe.get('records', []):
        data = bytes.fromhex(r['data_hex']) if 'data_hex' in r else r.get('text', '').encode()
        body = zlib.compress(data, 6) if r.get('zip') else data
        if r.get('crypt'):
            body = encipher(body, key)
        if 'content_hex' in r:
            body = bytes.fromhex(r['content_hex'])
        h = path_words(r['path'])
        import hashlib
        con.execute(
            'insert into file_info(hash0,hash1,hash2,version,file_name,file_md5,data_type,content,'
            'data_len,zip_flag,unzip_len,crypto_flag,ctl_flag) values(?,?,?,?,?,?,?,?,?,?,?,?,?)',
            (signed(h[0]), signed(h[1]), signed(h[2]), r.get('version', 1), r['path'],
             hashlib.md5(data).hexdigest(), r.get('data_type', 0),
             None if r.get('null_content') else body, len(body), 1 if r.get('zip') else 0,
             r.get('unzip_len', len(data)), 1 if r.get('crypt') else 0, r.get('ctl_flag', 0)))
    con.commit()
    con.close()


def read_db(db, passphrase, path):
    key = mpq_hash(passphrase.encode(), 0)
    h = [signed(w) for w in path_words(path)]
    con = sqlite3.connect(db)
    row = con.execute('select content, zip_flag, unzip_len, crypto_flag, data_len, file_md5 from file_info '
                      'where hash0 = ? and hash1 = ? and hash2 = ?', h).fetchone()
    con.close()
    if row is None:
        raise SystemExit('not found: ' + path)
    content, zf, ulen, cf, dlen, md5 = row
    assert len(content) == dlen, 'data_len mismatch'
    if cf:
        content = decipher(content, key)
    if zf:
        content = zlib.decompress(content)
    assert len(content) == ulen, 'unzip_len mismatch'
    import hashlib
    assert hashlib.md5(content).hexdigest() == md5 or (not content and md5 == '0' * 32), 'md5 mismatch'
    return content


def main(argv):
    verb = argv[1]
    if verb == 'hash':
        for t in argv[2:]:
            print(' '.join('%08x' % w for w in path_words(t)))
    elif verb == 'namehash':
        for t in argv[2:]:
            print('%08x' % mpq_hash(t.encode(), 0, lower=True))
    elif verb == 'encipher':
        print(encipher(bytes.fromhex(argv[3]), int(argv[2], 0)).hex())
    elif verb == 'write':
        with open(argv[4]) as f:
            write_db(argv[2], argv[3], json.load(f))
    elif verb == 'read':
        with open(argv[5], 'wb') as f:
            f.write(read_db(argv[2], argv[3], argv[4]))
    else:
        raise SystemExit('unknown verb ' + verb)


if __name__ == '__main__':
    main(sys.argv)
