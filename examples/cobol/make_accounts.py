#!/usr/bin/env python3
"""Writes ACCOUNTS.DAT: 12 account records of 40 bytes in EBCDIC (code page 037),
as a COBOL program on a mainframe writes them with this record description:

    01  ACCOUNT-RECORD.
        05  ACCT-NAME      PIC X(20).            positions  1-20, C
        05  ACCT-BRANCH    PIC S9(3).            positions 21-23, ZD
        05  ACCT-BALANCE   PIC S9(7)V99 COMP-3.  positions 24-28, PD
        05  ACCT-OPENED    PIC 9(8).             positions 29-36, ZD
        05  ACCT-ID        PIC S9(9) COMP.       positions 37-40, >i4

Balances are in cents (the V99 is an implied decimal point); some are negative,
and one record's balance was never filled in: five EBCDIC blanks, which are no
packed decimal number. Python 3's standard library only.
"""
import struct

ACCOUNTS = [
    # name, branch, balance in cents (None: blanks), opened, id
    ("MEIER, ANNA", 12, 1520075, 20190312, 100017),
    ("BAUER, JONAS", 7, -4210, 20210630, 100023),
    ("KRAUSE, EVA", 12, -125000, 20200101, 100031),
    ("VOGEL, PAUL", 3, 99999999, 20150904, 100042),
    ("LANG, RUTH", 7, 0, 20220217, 100058),
    ("OTTO, SVEN", 12, None, 20230811, 100061),
    ("ADLER, GRETA", 3, 4210, 20181123, 100077),
    ("HAHN, NILS", 7, -99999999, 20170305, 100080),
    ("ZIMMER, INES", 12, 1520075, 20160722, 100094),
    ("FISCHER, UWE", 3, -1, 20240402, 100105),
    ("GRAF, OLGA", 7, 250000, 20191010, 100113),
    ("JUNG, TINA", 3, 4210, 20211231, 100126),
]


def zoned(value, digits, signed=True):
    """Zoned decimal in EBCDIC: digits F0-F9, the last byte's zone C (+) or D (-),
    or F for an unsigned field."""
    text = str(abs(value)).rjust(digits, "0")
    assert len(text) == digits
    data = bytearray(0xF0 | int(d) for d in text)
    zone = (0xD if value < 0 else 0xC) if signed else 0xF
    data[-1] = zone << 4 | int(text[-1])
    return bytes(data)


def packed(value, length):
    """Packed decimal (COMP-3): two digits a byte, the last low nibble the sign,
    C (+) or D (-)."""
    text = str(abs(value)).rjust(2 * length - 1, "0")
    assert len(text) == 2 * length - 1
    nibbles = [int(d) for d in text] + [0xD if value < 0 else 0xC]
    return bytes(nibbles[i] << 4 | nibbles[i + 1] for i in range(0, len(nibbles), 2))


with open("ACCOUNTS.DAT", "wb") as out:
    for name, branch, balance, opened, account_id in ACCOUNTS:
        record = (name.ljust(20).encode("cp037")
                  + zoned(branch, 3)
                  + (packed(balance, 5) if balance is not None else " ".encode("cp037") * 5)
                  + zoned(opened, 8, signed=False)
                  + struct.pack(">i", account_id))
        assert len(record) == 40
        out.write(record)
