#!/usr/bin/env python3
"""Writes CUSTOMER.DAT, the sample job's record file: 3,000 customer records of
64 bytes, a few of them deleted, then an end record of zero bytes.

Record layout (positions from 1):
   1-20  name, characters
  21-22  branch number, 16-bit integer, low byte first
  23-34  balance, a number written as text
  35-38  credit rating, 4-byte binary float
  39-62  city, characters
  63-64  blanks
"""
import math
import random
import struct

FIRST = ["ANNA", "BORIS", "CARLA", "DIRK", "EVA", "FRANZ", "GRETA", "HUGO", "INES", "JONAS",
         "KARIN", "LUTZ", "MARTA", "NILS", "OLGA", "PAUL", "RUTH", "SVEN", "TINA", "UWE"]
LAST = ["ADLER", "BECKER", "CRAMER", "DORN", "EBERT", "FISCHER", "GRAF", "HAHN", "IMHOF",
        "JUNG", "KELLER", "LANG", "MAYER", "NAGEL", "OTTO", "PETERS", "QUAST", "RICHTER",
        "SCHULZ", "THIEL", "UHLIG", "VOGEL", "WAGNER", "ZIMMER"]
CITIES = ["AACHEN", "BREMEN", "COTTBUS", "DRESDEN", "ERFURT", "FULDA", "GERA", "HALLE",
          "ITZEHOE", "JENA", "KASSEL", "LEIPZIG", "MAINZ", "NEUSS"]


def legacy_single(value):
    """The 4-byte legacy float: 24-bit mantissa 0.1m (leading 1 implied),
    sign in bit 7 of byte 3, exponent byte 4 (value * 2^(128 - e) in [0.5, 1))."""
    if value == 0:
        return bytes(4)
    mantissa, exponent = math.frexp(abs(value))
    bits = round(mantissa * (1 << 24))
    if bits == 1 << 24:
        bits >>= 1
        exponent += 1
    sign = 0x80 if value < 0 else 0
    return bytes([bits & 0xFF, (bits >> 8) & 0xFF, sign | ((bits >> 16) & 0x7F), exponent + 128])


def record(rng):
    name = f"{rng.choice(LAST)}, {rng.choice(FIRST)}".ljust(20)[:20]
    branch = rng.randint(-5, 40)
    balance = f"{rng.randint(-500000, 2500000) / 100:12.2f}"
    rating = round(rng.uniform(-3, 10), 3)
    city = rng.choice(CITIES).ljust(24)
    data = (name.encode("ascii") + struct.pack("<h", branch) + balance.encode("ascii")
            + legacy_single(rating) + city.encode("ascii") + b"  ")
    assert len(data) == 64
    return data


def main():
    rng = random.Random(1987)
    with open("CUSTOMER.DAT", "wb") as out:
        for number in range(1, 3001):
            out.write(b"\xFA" * 64 if number % 97 == 0 else record(rng))
        out.write(bytes(64))


if __name__ == "__main__":
    main()
