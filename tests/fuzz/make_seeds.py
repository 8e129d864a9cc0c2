#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora into corpus/<target>/. Every seed is
made here from nothing: small images, sounds, replays and typed scripts of our own."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def put(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# --- word list: first byte = slot count - 1, then the typed line -------------
def word_list():
    put("fuzz_word_list", "pager_list", b"\xff" + b"all.xls 1 2 | less\n")
    put("fuzz_word_list", "sort_answer", b"\x07" + b"-1 2 3 4 5 6 7 8 9 10\n")
    put("fuzz_word_list", "exit", b"\xffexit\nnext\n")
    put("fuzz_word_list", "exit_blank", b"\xffexit \n")
    put("fuzz_word_list", "blanks", b"\xff   a  b\tc   \n")
    put("fuzz_word_list", "overlong", b"\xff" + b"w " * 150 + b"\nrest\n")
    put("fuzz_word_list", "nul_inside", b"\xffab\x00cd ef\n")
    put("fuzz_word_list", "no_line_end", b"\x00one two")


# --- dictionary: the lines typed at "English> " -------------------------------
def dictionary():
    put("fuzz_dictionary", "every_word",
        "programing\nhack\nnetwork\nbuffer\nbufferin\nHack\nhack \nc\n\nりんご\nC\nafter\n")
    put("fuzz_dictionary", "overlong", "x" * 300 + "\nhack\n")
    put("fuzz_dictionary", "no_line_end", "bufferin")
    put("fuzz_dictionary", "nul_byte", b"hack\x00tail\nC\n")


# --- toolkit: first byte 0 = terminal, 1 = file; then the whole session -------
TYPED_SESSION = (
    "all.xls 1 2 x y\n2626K\n\n\nj\n0\n\n"
    "k1\nk2\nk3\nk4\nk5\nb\ns\ngg\n2.5\nh\n3.25\nanything\n5 3\nabc\n0\n42\n1\n"
    "q1\nq2\nq3\nq4\nq5\nqb\nqs\ngg2\n7.5\nz\n1.5\nx\n9 9\n7\n2\nword\n"
    "line\nhack\nbufferin\nC\n"
    "log.tmp 1 2\n0\nmemo\nw1 w2 w3\n\npicture\n評価メモ.txt\n-1\n12\n"
)


def toolkit():
    put("fuzz_toolkit", "pager_terminal", b"\x00all.xls 1 2 | less\n")
    put("fuzz_toolkit", "pager_file", b"\x01all.xls 1 2 | less\n")
    put("fuzz_toolkit", "session_terminal", b"\x00" + TYPED_SESSION.encode())
    put("fuzz_toolkit", "session_file", b"\x01" + TYPED_SESSION.encode())
    put("fuzz_toolkit", "exit", b"\x00exit\n1\n1\n2\n3\n4\n5\n6\n7\nw\n")
    put("fuzz_toolkit", "four_less", b"\x00all.xls 1 2 less\nx\n\n\nn\nn\n\n")
    put("fuzz_toolkit", "core", b"\x00a core b\n")
    put("fuzz_toolkit", "empty", b"\x00")


# --- images -------------------------------------------------------------------
def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def png(width, height, colour_type, bit_depth, rows, extra=b""):
    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", width, height, bit_depth, colour_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + extra +
            png_chunk(b"IDAT", zlib.compress(raw)) + png_chunk(b"IEND", b""))


def bmp(width, height, bits, pixel_rows, palette=b"", compression=0, masks=b""):
    row_size = (width * bits + 31) // 32 * 4
    data = b"".join(row.ljust(row_size, b"\x00") for row in reversed(pixel_rows))  # bottom-up
    header_size = 40 + len(masks)
    offset = 14 + header_size + len(palette)
    info = struct.pack("<IiiHHIIiiII", header_size, width, height, 1, bits, compression, len(data),
                       2835, 2835, len(palette) // 4, 0)
    return b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset) + info + masks + palette + data


def images():
    t = "fuzz_texture"
    put(t, "white_1x1.png", png(1, 1, 6, 8, [b"\xff\xff\xff\xff"]))
    put(t, "red_1x1.png", png(1, 1, 2, 8, [b"\xff\x00\x00"]))
    put(t, "rgba_3x2.png", png(3, 2, 6, 8, [b"\xff\xff\xff\xff" + b"\x10\x20\x30\xff" + b"\xff\xff\xff\x80",
                                            b"\x00\x00\x00\x00" + b"\xff\xff\xff\xff" + b"\x01\x02\x03\x04"]))
    palette = png_chunk(b"PLTE", b"\xff\xff\xff\x00\x80\x00\x00\x00\xff") + png_chunk(b"tRNS", b"\xff\x80")
    put(t, "palette_5x3.png", png(5, 3, 3, 8, [bytes([0, 1, 2, 1, 0])] * 3, palette))
    put(t, "gray16_4x4.png", png(4, 4, 0, 16, [b"\xff\xff\x00\x00\x80\x00\xff\xff"] * 4))
    put(t, "gray_alpha_2x2.png", png(2, 2, 4, 8, [b"\xff\xff\x00\x80", b"\x40\xff\xff\xff"]))
    put(t, "wide_17x1.png", png(17, 1, 2, 8, [b"\xff\xff\xff" * 8 + b"\x00\x00\x00" + b"\x11\x22\x33" * 8]))
    put(t, "rgb24_3x2.bmp", bmp(3, 2, 24, [b"\xff\xff\xff\x00\x00\xff\x00\xff\x00",
                                           b"\xff\x00\x00\xff\xff\xff\x10\x20\x30"]))
    masks = struct.pack("<IIII", 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)
    put(t, "argb32_2x2.bmp", bmp(2, 2, 32, [b"\xff\xff\xff\xff\x00\x00\xff\x80",
                                            b"\x00\xff\x00\xff\xff\xff\xff\x00"], compression=3, masks=masks))
    put(t, "pal8_4x4.bmp", bmp(4, 4, 8, [bytes([0, 1, 1, 0])] * 4, palette=b"\xff\xff\xff\x00\x00\x00\xff\x00"))
    put(t, "mono_1x1.gif", b"GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00"
                           b"!\xf9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;")
    put(t, "rgb_2x2.ppm", b"P6\n2 2\n255\n" + b"\xff\xff\xff\x00\x00\x00\x12\x34\x56\xff\xff\xff")


# --- sounds -------------------------------------------------------------------
def riff_chunk(kind, body):
    pad = b"\x00" if len(body) % 2 else b""
    return kind + struct.pack("<I", len(body)) + body + pad


def wav(fmt, data, extra=b""):
    body = b"WAVE" + riff_chunk(b"fmt ", fmt) + extra + riff_chunk(b"data", data)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def pcm_fmt(tag, channels, rate, bits, block_align=None, extension=None):
    block_align = block_align or channels * bits // 8
    fmt = struct.pack("<HHIIHH", tag, channels, rate, rate * block_align, block_align, bits)
    if extension is not None:
        fmt += struct.pack("<H", len(extension)) + extension
    return fmt


def sounds():
    t = "fuzz_segment"
    ramp8 = bytes((i * 16) & 0xFF for i in range(64))
    put(t, "pcm8_mono_8k.wav", wav(pcm_fmt(1, 1, 8000, 8), ramp8))
    ramp16 = b"".join(struct.pack("<hh", i * 500, -i * 500) for i in range(32))
    put(t, "pcm16_stereo_22k.wav", wav(pcm_fmt(1, 2, 22050, 16), ramp16,
                                       riff_chunk(b"LIST", b"INFOISFT" + struct.pack("<I", 4) + b"ours")))
    put(t, "pcm24_mono_48k.wav", wav(pcm_fmt(1, 1, 48000, 24), b"".join(struct.pack("<i", i * 4096)[:3] for i in range(30))))
    put(t, "float32_mono_44k.wav", wav(pcm_fmt(3, 1, 44100, 32), b"".join(struct.pack("<f", i / 40.0) for i in range(20)),
                                       riff_chunk(b"fact", struct.pack("<I", 20))))
    put(t, "mulaw_mono_8k.wav", wav(pcm_fmt(7, 1, 8000, 8, extension=b""), bytes(range(0, 256, 8)),
                                    riff_chunk(b"fact", struct.pack("<I", 32))))
    put(t, "alaw_mono_8k.wav", wav(pcm_fmt(6, 1, 8000, 8, extension=b""), bytes(range(255, 0, -8)),
                                   riff_chunk(b"fact", struct.pack("<I", 32))))
    ima_block = struct.pack("<hBB", 0, 0, 0) + bytes((i * 37) & 0xFF for i in range(252))
    put(t, "ima_adpcm_mono.wav", wav(pcm_fmt(0x11, 1, 22050, 4, 256, struct.pack("<H", 505)), ima_block,
                                     riff_chunk(b"fact", struct.pack("<I", 505))))
    coefficients = [(256, 0), (512, -256), (0, 0), (192, 64), (240, 0), (460, -208), (392, -232)]
    ms_extension = struct.pack("<HH", 500, len(coefficients)) + b"".join(struct.pack("<hh", *c) for c in coefficients)
    ms_block = struct.pack("<Bhhh", 0, 16, 0, 0) + bytes((i * 53) & 0xFF for i in range(249))
    put(t, "ms_adpcm_mono.wav", wav(pcm_fmt(2, 1, 22050, 4, 256, ms_extension), ms_block,
                                    riff_chunk(b"fact", struct.pack("<I", 500))))
    guid_pcm = bytes.fromhex("0100000000001000800000aa00389b71")
    extensible = struct.pack("<HI", 16, 3) + guid_pcm
    put(t, "extensible_pcm16.wav", wav(pcm_fmt(0xFFFE, 2, 32000, 16, extension=extensible), ramp16))

    def track(events):
        return b"MTrk" + struct.pack(">I", len(events)) + events

    tempo = b"\x00\xff\x51\x03\x07\xa1\x20"
    end = b"\x00\xff\x2f\x00"
    notes = (b"\x00\xc0\x05" + b"\x00\x90\x3c\x64" + b"\x60\x3e\x64" + b"\x60\x80\x3c\x00" +
             b"\x00\x3e\x00" + b"\x00\xb0\x07\x50")
    put(t, "format0.mid", b"MThd" + struct.pack(">IHHH", 6, 0, 1, 96) + track(tempo + notes + end))
    sysex = b"\x00\xf0\x05\x7e\x7f\x09\x01\xf7"
    put(t, "format1.mid", b"MThd" + struct.pack(">IHHH", 6, 1, 2, 480) + track(tempo + end) +
        track(sysex + b"\x00\x99\x24\x70\x83\x60\x89\x24\x00" + b"\x00\xe0\x00\x40" + end))
    put(t, "unknown_chunk.mid", b"MThd" + struct.pack(">IHHH", 6, 0, 1, 120) + b"XYZW" + struct.pack(">I", 3) +
        b"abc" + track(notes + end))


# --- replay files: the 164-byte header, then tokens (docs/replay-format.md) ---
def replay_header(version, flags=1):
    return (b"VOLTRPLY" + struct.pack("<HH", version, 164) + b"0.1.0".ljust(16, b"\0") +
            struct.pack("<II", 0x1234, flags) + bytes(range(128)))


def varint(value):
    out = b""
    while value >= 0x80:
        out += bytes([value & 0x7F | 0x80])
        value >>= 7
    return out + bytes([value])


def zigzag(value):
    return value * 2 if value >= 0 else -value * 2 - 1


def step(dx, dy):
    index = (dy + 6) * 13 + dx + 6
    return bytes([0x58 + index - (1 if index > 84 else 0)])


def replays():
    t = "fuzz_replay"
    # The first version: plain tokens.
    v1 = replay_header(1)
    put(t, "empty_run", v1 + b"\x63\x00\x05\x00\x00\x00")
    put(t, "keys_and_checksums", v1 + bytes.fromhex("055b620700000000 0560ac02 63e802 09000000"))
    put(t, "mouse_drag", replay_header(1, 0) + bytes.fromhex("0c61f001d804 2061050421 0c61e901db04 2f 6313 01000000"))
    # Version 2: the same kinds of play, packed.
    v2 = replay_header(2)
    put(t, "v2_empty", v2 + zlib.compress(b"\x17\x00\x05\x00\x00\x00", 9))
    keys = (b"\x05" + bytes([0x18 + 59]) + b"\x16\x07\x00\x00\x00" + b"\x05" + b"\x15" + varint(300) +
            b"\x17" + varint(360) + b"\x09\x00\x00\x00")
    put(t, "v2_keys_and_checksums", v2 + zlib.compress(keys, 9))
    # A stroke: the press jumps in, then small offsets, a predicted run,
    # a wide offset, the release, and a press far across the range.
    stroke = (b"\x0c\x14" + varint(zigzag(120)) + varint(zigzag(300)) + step(3, -2) + step(1, 0) +
              step(-1, 1) + bytes([0x18 + 9]) + step(-6, 6) + step(6, -6) + b"\x14" + varint(zigzag(-200)) +
              varint(zigzag(7)) + b"\x16\x44\x33\x22\x11" + b"\x0c\x18" + b"\x0c\x04\x14" +
              varint(zigzag(-1)) + varint(zigzag(32767)) + bytes([0x18 + 1]) + b"\x17" + varint(21) +
              b"\x01\x00\x00\x00")
    put(t, "v2_mouse_strokes", v2 + zlib.compress(stroke, 9))


# --- STUN and TURN: the published test vectors (RFC 5769), and what a TURN
# server sends a client: an error with its realm and nonce, a Data
# indication, ChannelData ------------------------------------------------------
def stun_attribute(kind, value):
    return struct.pack(">HH", kind, len(value)) + value + b"\0" * (-len(value) % 4)


def stun_message(kind, transaction, attributes):
    body = b"".join(attributes)
    return struct.pack(">HHI", kind, len(body), 0x2112A442) + transaction + body


def stun():
    t = "fuzz_stun"
    put(t, "rfc5769_request", bytes.fromhex(
        "000100582112a442b7e7a701bc34d686fa87dfae802200105354554e20746573"
        "7420636c69656e74002400046e0001ff80290008932ff9b151263b3600060009"
        "6576746a3a6836765920202000080014"
        "9aeaa70cbfd8cb56781ef2b5b2d3f249c1b571a280280004e57a3bcf"))
    put(t, "rfc5769_ipv4_response", bytes.fromhex(
        "0101003c2112a442b7e7a701bc34d686fa87dfae8022000b7465737420766563"
        "746f7220002000080001a147e112a643000800142b91f599fd9e90c38c7489f9"
        "2af9ba53f06be7d780280004c07d4c96"))
    put(t, "rfc5769_ipv6_response", bytes.fromhex(
        "010100482112a442b7e7a701bc34d686fa87dfae8022000b7465737420766563"
        "746f7220002000140002a1470113a9faa5d3f179bc25f4b5bed2b9d900080014"
        "a382954e4be67bf11784c97c8292c275bfe3ed4180280004c8fb0b4c"))
    put(t, "rfc5769_long_term_request", bytes.fromhex(
        "000100602112a44278ad3433c6ad72c029da412e00060012e3839ee38388e383"
        "aae38383e382afe382b900000015001c662f2f3439396b393534643"
        "64f4c33346f4c394653547679363473410014000b6578616d706c652e6f7267"
        "0000080014f67024656dd64a3e02b8e0712e85c9a28ca89666"))
    transaction = bytes(range(12))
    put(t, "turn_unauthorized", stun_message(0x0113, transaction, [
        stun_attribute(0x0009, b"\0\0\x04\x01Unauthorized"),
        stun_attribute(0x0014, b"test"),
        stun_attribute(0x0015, b"n")]))
    # From 127.0.0.1:9000, the peer the fuzz target's client permits.
    peer = struct.pack(">BBH4B", 0, 1, 9000 ^ 0x2112, 127 ^ 0x21, 0 ^ 0x12, 0 ^ 0xA4, 1 ^ 0x42)
    put(t, "turn_data_indication", stun_message(0x0017, transaction, [
        stun_attribute(0x0012, peer), stun_attribute(0x0013, b"game datagram")]))
    put(t, "turn_channel_data", struct.pack(">HH", 0x4000, 5) + b"hello" + b"\0" * 3)


if __name__ == "__main__":
    word_list()
    dictionary()
    toolkit()
    images()
    sounds()
    replays()
    stun()
