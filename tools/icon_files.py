#!/usr/bin/env python3
"""Turns the rendered icon PNGs into the committed icon files.

  icon_files.py repack OUT.png IN.png       keep IHDR, one IDAT (recompressed), IEND
  icon_files.py ico OUT.ico PNG...          icon directory of PNG images, in the given order
  icon_files.py icns OUT.icns TYPE=PNG...   icon family of PNG entries
  icon_files.py check PNG...                8-bit RGBA, not interlaced, exactly IHDR IDAT IEND
"""
import struct
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"


def chunks(data):
    if not data.startswith(SIGNATURE):
        raise ValueError("not a PNG file")
    at = len(SIGNATURE)
    while at < len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind = data[at + 4:at + 8]
        body = data[at + 8:at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        if zlib.crc32(kind + body) != crc:
            raise ValueError("CRC mismatch in " + kind.decode("ascii", "replace"))
        yield kind, body
        at += 12 + length


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def repack(out, src):
    header, stream = None, b""
    for kind, body in chunks(read(src)):
        if kind == b"IHDR":
            header = body
        elif kind == b"IDAT":
            stream += body
    # The filtered rows stay as they are; only the deflate stream is redone in one piece.
    rows = zlib.decompress(stream)
    with open(out, "wb") as f:
        f.write(SIGNATURE + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9))
                + chunk(b"IEND", b""))


def size_of(png):
    width, height = struct.unpack(">II", png[16:24])
    return width, height


def ico(out, pngs):
    images = [read(p) for p in pngs]
    offset = 6 + 16 * len(images)
    directory = struct.pack("<HHH", 0, 1, len(images))
    for image in images:
        width, height = size_of(image)
        directory += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(image),
                                 offset)
        offset += len(image)
    with open(out, "wb") as f:
        f.write(directory + b"".join(images))


def icns(out, entries):
    body = b""
    for entry in entries:
        kind, path = entry.split("=", 1)
        image = read(path)
        body += kind.encode("ascii") + struct.pack(">I", 8 + len(image)) + image
    with open(out, "wb") as f:
        f.write(b"icns" + struct.pack(">I", 8 + len(body)) + body)


def check(paths):
    ok = True
    for path in paths:
        found = list(chunks(read(path)))
        kinds = [kind for kind, _ in found]
        width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", found[0][1])
        good = kinds == [b"IHDR", b"IDAT", b"IEND"] and depth == 8 and colour == 6 and not interlace
        print("%-28s %4dx%-4d %s" % (path, width, height, "ok" if good else "BAD %r" % kinds))
        ok = ok and good
    return ok


def main(argv):
    command, args = argv[1], argv[2:]
    if command == "repack":
        repack(args[0], args[1])
    elif command == "ico":
        ico(args[0], args[1:])
    elif command == "icns":
        icns(args[0], args[1:])
    elif command == "check":
        return 0 if check(args) else 1
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
