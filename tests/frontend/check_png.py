#!/usr/bin/env python3
"""PNG files from png_write, decoded by an independent reader (zlib and
struct here, ffmpeg's decoder as a second opinion) and compared pixel for
pixel with the words they were written from.

usage: check_png.py HARNESS
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

HARNESS = None


def read_chunks(data):
    """The chunks of a PNG file as (type, payload), every CRC checked."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "bad signature"
    at, chunks = 8, []
    while at < len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind = data[at + 4:at + 8]
        payload = data[at + 8:at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        assert crc == zlib.crc32(kind + payload), f"bad CRC in {kind!r}"
        chunks.append((kind, payload))
        at += 12 + length
    assert at == len(data), "trailing bytes"
    return chunks


def stored_blocks(stream):
    """(final flag, length) of each deflate block, which must all be stored."""
    assert stream[0] == 0x78 and (stream[0] << 8 | stream[1]) % 31 == 0, "bad zlib header"
    at, blocks = 2, []
    while True:
        head = stream[at]
        assert head >> 1 == 0, "not a stored block"
        length, nlength = struct.unpack("<HH", stream[at + 1:at + 5])
        assert length ^ 0xFFFF == nlength, "NLEN is not the complement of LEN"
        blocks.append((head & 1, length))
        at += 5 + length
        if head & 1:
            break
    assert at + 4 == len(stream), "the Adler-32 trailer does not end the stream"
    return blocks


def unfilter(raw, width, height):
    """RGB rows from the filtered image, for every PNG filter type."""
    stride = 3 * width
    rows, previous, at = [], bytes(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = line[i - 3] if i >= 3 else 0
            up = previous[i]
            up_left = previous[i - 3] if i >= 3 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                pred = left if pa <= pb and pa <= pc else up if pb <= pc else up_left
                line[i] = (line[i] + pred) & 0xFF
            else:
                assert kind == 0, f"unknown filter {kind}"
        rows.append(bytes(line))
        previous = line
    assert at == len(raw), "image data longer than the picture"
    return b"".join(rows)


def decode(path):
    with open(path, "rb") as f:
        data = f.read()
    chunks = read_chunks(data)
    kinds = [k for k, _ in chunks]
    assert kinds[0] == b"IHDR" and kinds[-1] == b"IEND" and kinds.count(b"IEND") == 1, kinds
    width, height, depth, colour, method, filt, interlace = struct.unpack(">IIBBBBB", chunks[0][1])
    assert (depth, colour, method, filt, interlace) == (8, 2, 0, 0, 0)
    stream = b"".join(p for k, p in chunks if k == b"IDAT")
    raw = zlib.decompress(stream)  # checks the Adler-32 too
    return {
        "size": len(data),
        "width": width,
        "height": height,
        "blocks": stored_blocks(stream),
        "rgb": unfilter(raw, width, height),
    }


def expected_rgb(words_path):
    with open(words_path, "rb") as f:
        words = f.read()
    out = bytearray()
    for (w,) in struct.iter_unpack("<I", words):
        out += bytes(((w >> 16) & 0xFF, (w >> 8) & 0xFF, w & 0xFF))
    return bytes(out)


class PngFiles(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quillon-png-")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def write(self, width, height, name="shot.png"):
        path = os.path.join(self.dir, name)
        subprocess.run([HARNESS, "--png", path, str(width), str(height)], check=True)
        return path

    def test_pictures_decode_to_their_rgb_values(self):
        # (width, height, file size or None, blocks)
        cases = [
            (320, 224, 215347, [(0, 65535), (0, 65535), (0, 65535), (1, 18659)]),
            (1456, 15, None, [(1, 65535)]),  # raw image exactly 65535 bytes
            (428, 51, None, [(1, 65535)]),
            (85, 256, None, [(0, 65535), (1, 1)]),  # one byte past a block
            (1, 1, 72, [(1, 4)]),
            (7, 3, None, [(1, 66)]),
        ]
        for width, height, size, blocks in cases:
            with self.subTest(f"{width}x{height}"):
                path = self.write(width, height)
                png = decode(path)
                self.assertEqual((png["width"], png["height"]), (width, height))
                if size is not None:
                    self.assertEqual(png["size"], size)
                self.assertEqual(png["blocks"], blocks)
                self.assertEqual(png["rgb"], expected_rgb(path + ".words"))

    def test_a_second_decoder_agrees(self):
        ffmpeg = shutil.which("ffmpeg")
        if not ffmpeg:
            self.skipTest("ffmpeg is not installed")
        path = self.write(320, 224)
        rgb = subprocess.run(
            [ffmpeg, "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
            check=True, stdout=subprocess.PIPE).stdout
        self.assertEqual(rgb, expected_rgb(path + ".words"))

    def test_missing_directory_fails_and_leaves_nothing(self):
        path = os.path.join(self.dir, "missing", "shot.png")
        result = subprocess.run([HARNESS, "--png", path, "4", "4"], stderr=subprocess.PIPE, text=True)
        self.assertNotEqual(result.returncode, 0)
        self.assertEqual(result.stderr, f"error: cannot write {path}\n")
        self.assertFalse(os.path.exists(os.path.dirname(path)))


if __name__ == "__main__":
    HARNESS = os.path.abspath(sys.argv.pop(1))
    unittest.main()
