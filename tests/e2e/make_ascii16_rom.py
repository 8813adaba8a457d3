#!/usr/bin/env python3
"""Writes a 128 KB ASCII16 cartridge whose mapper openMSX guesses wrong.

    make_ascii16_rom.py OUT.rom "TEXT"

Its one bank write is LD (7000h),A: ASCII16 bank 3 into 8000h-BFFFh. That
one write is all openMSX's guess has to go on for a ROM in no database, and
it takes it for a Konami SCC cartridge, where 7000h switches 6000h-7FFFh and
8000h shows 8 KB bank 2 instead. So the jump to 8000h lands on the print code
under ASCII16, and on DI; HALT under the guess.

  4000 "AB", init 4010h
  4010 IN A,(A8h) / LD B,A / AND 0Ch / RLCA / RLCA / LD C,A / LD A,B
       AND CFh / OR C / OUT (A8h),A    page 2 in the cartridge's slot too
       LD A,3 / LD (7000h),A / JP 8000h
  bank 3 (file C000h, seen at 8000h):
  8000 LD HL,8011h / LD A,(HL) / OR A / JR Z,800Fh / CALL 00A2h (CHPUT)
       INC HL / JR 8003h / JR 800Fh (stays)   8011 TEXT, 0
Everything else is DI; HALT, so any other mapping ends there.
"""
import sys

SIZE = 128 * 1024
BANK = 16 * 1024


def build(text: bytes) -> bytes:
    rom = bytearray(b"\xf3\x76" * (SIZE // 2))
    header = b"AB\x10\x40" + bytes(12)
    init = bytes([0xDB, 0xA8, 0x47, 0xE6, 0x0C, 0x07, 0x07, 0x4F, 0x78,
                  0xE6, 0xCF, 0xB1, 0xD3, 0xA8,
                  0x3E, 0x03, 0x32, 0x00, 0x70, 0xC3, 0x00, 0x80])
    rom[0:16] = header
    rom[0x10:0x10 + len(init)] = init
    show = bytes([0x21, 0x11, 0x80, 0x7E, 0xB7, 0x28, 0x06, 0xCD, 0xA2, 0x00,
                  0x23, 0x18, 0xF6, 0x00, 0x00, 0x18, 0xFE]) + text + b"\0"
    rom[3 * BANK:3 * BANK + len(show)] = show
    return bytes(rom)


def main() -> int:
    if len(sys.argv) != 3:
        print("usage: make_ascii16_rom.py OUT.rom TEXT", file=sys.stderr)
        return 2
    text = sys.argv[2].encode("ascii")
    if len(text) > 200 or b"\0" in text:
        print("TEXT: at most 200 printable characters", file=sys.stderr)
        return 2
    with open(sys.argv[1], "wb") as out:
        out.write(build(text))
    return 0


if __name__ == "__main__":
    sys.exit(main())
