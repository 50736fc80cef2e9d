#!/usr/bin/env python3
"""The client library's voice-file conversions against independent code.

  wav_crosscheck.py <libQVUILibU.so> <sox>

- every mu-law code decodes as audioop.ulaw2lin does;
- every 16-bit sample encodes as audioop.lin2ulaw does, except that the
  library never writes the code 0 (0x02 instead) and, for some negative
  samples, lands one code away (audioop drops the two low bits first);
- Python's wave module reads the PCM files the library writes, sox --i the
  mu-law files;
- mu-law files that sox writes (18-byte fmt chunk, fact chunk, an odd-sized
  comment chunk with its pad byte) convert, sample for sample.
"""

import ctypes
import os
import struct
import subprocess
import sys
import tempfile
import warnings

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import audioop  # Python 3.11 still has it
import wave

library_path, sox = sys.argv[1], sys.argv[2]
lib = ctypes.CDLL(library_path)

PROGRESS = ctypes.CFUNCTYPE(ctypes.c_bool, ctypes.c_int32, ctypes.c_int32, ctypes.c_void_p)
HANDLER = ctypes.CFUNCTYPE(None, ctypes.c_char_p)
errors = []
handler = HANDLER(lambda text: errors.append(text.decode()))
lib.UDLL_Init.restype = ctypes.c_int
lib.WAV_ConvertWav.argtypes = [ctypes.c_char_p, ctypes.c_char_p, PROGRESS, ctypes.c_void_p]
lib.WAV_ConvertWavToMLaw.argtypes = [ctypes.c_char_p, ctypes.c_char_p, PROGRESS, ctypes.c_void_p]
lib.WAV_GetDurationMs.argtypes = [ctypes.c_char_p]
lib.WAV_GetDurationMs.restype = ctypes.c_int32
lib.WAV_GetPcmSize.argtypes = [ctypes.c_char_p]
lib.WAV_GetPcmSize.restype = ctypes.c_uint32
no_progress = ctypes.cast(None, PROGRESS)

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def mulaw_file(path, data):
    """A mu-law WAVE file written by hand (wave cannot write mu-law)."""
    fmt = struct.pack("<HHIIHH", 7, 1, 8000, 8000, 1, 8)
    body = b"WAVE" + b"fmt " + struct.pack("<I", 16) + fmt + b"data" + struct.pack("<I", len(data)) + data
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def convert(function, source, destination):
    errors.clear()
    function(source.encode(), destination.encode(), no_progress, None)
    check(not errors, "%s %s: %s" % (function.__name__, source, errors))


def pcm_samples(path):
    with wave.open(path, "rb") as w:
        check(w.getnchannels() == 1 and w.getsampwidth() == 2 and w.getframerate() == 8000,
              "wave reads %s as 8 kHz mono 16-bit" % path)
        return w.readframes(w.getnframes())


def sox_info(path):
    return subprocess.run([sox, "--i", path], check=True, capture_output=True, text=True).stdout


check(lib.UDLL_Init() != 0, "UDLL_Init")
lib.UDLL_SetExceptionCallback(handler)
work = tempfile.mkdtemp(prefix="wav_crosscheck_", dir=os.environ.get("QV_TEST_TMP"))

# All 256 codes, decoded.
codes = bytes(range(256))
mulaw_file(os.path.join(work, "codes.wav"), codes)
convert(lib.WAV_ConvertWav, os.path.join(work, "codes.wav"), os.path.join(work, "codes_pcm.wav"))
decoded = pcm_samples(os.path.join(work, "codes_pcm.wav"))
check(decoded == audioop.ulaw2lin(codes, 2), "256 codes decode as audioop.ulaw2lin")

# All 65536 samples, encoded.
samples = struct.pack("<65536h", *range(-32768, 32768))
with wave.open(os.path.join(work, "all.wav"), "wb") as w:
    w.setnchannels(1)
    w.setsampwidth(2)
    w.setframerate(8000)
    w.writeframes(samples)
convert(lib.WAV_ConvertWavToMLaw, os.path.join(work, "all.wav"), os.path.join(work, "all_mulaw.wav"))
with open(os.path.join(work, "all_mulaw.wav"), "rb") as f:
    ours = f.read()[44:]
theirs = audioop.lin2ulaw(samples, 2)
check(len(ours) == 65536, "one code per sample")
other = []
for i, (a, b) in enumerate(zip(ours, theirs)):
    if a == b:
        continue
    sample = i - 32768
    if a == 0x02 and b == 0x00:
        continue
    # audioop truncates to 14 bits before biasing: a negative sample just
    # past a step boundary lands one code lower in magnitude there.
    if sample < 0 and abs(a - b) == 1:
        continue
    other.append((sample, a, b))
check(not other, "encoding differs from audioop.lin2ulaw only as allowed: %s" % other[:5])
check(0 not in ours, "no code 0")
info = sox_info(os.path.join(work, "all_mulaw.wav"))
check("u-law" in info.lower() and "8000" in info and "Channels       : 1" in info, "sox --i: " + info)
check(lib.WAV_GetPcmSize(os.path.join(work, "all_mulaw.wav").encode()) == 65536, "WAV_GetPcmSize")
check(lib.WAV_GetDurationMs(os.path.join(work, "all_mulaw.wav").encode()) == 8192, "WAV_GetDurationMs")

# Files that sox writes (an 18-byte fmt chunk and a fact chunk before the
# data), one with an odd number of samples (a pad byte after the data), and
# one with an odd-sized chunk of another id put before the data, padded.
def with_odd_chunk(data):
    at = data.index(b"data")
    chunk = b"LIST" + struct.pack("<I", 5) + b"INFOx" + b"\0"
    body = data[8:at] + chunk + data[at:]
    return b"RIFF" + struct.pack("<I", len(body)) + body


for name, seconds, odd_chunk in [("plain", "0.25", False), ("odd_samples", "0.250125", False),
                                 ("odd_chunk", "0.25", True)]:
    path = os.path.join(work, "sox_%s.wav" % name)
    subprocess.run([sox, "-n", "-r", "8000", "-c", "1", "-e", "u-law", path, "synth", seconds, "sine", "440"],
                   check=True)
    raw = subprocess.run([sox, path, "-t", "raw", "-e", "u-law", "-"], check=True, capture_output=True).stdout
    with open(path, "rb") as f:
        head = f.read()
    check(struct.unpack("<I", head[16:20])[0] == 18 and b"fact" in head[:64], "sox's %s file has extra chunks" % name)
    if odd_chunk:
        with open(path, "wb") as f:
            f.write(with_odd_chunk(head))
        check("u-law" in sox_info(path).lower(), "sox reads the file with the odd chunk")
    out = os.path.join(work, "sox_%s_pcm.wav" % name)
    convert(lib.WAV_ConvertWav, path, out)
    check(pcm_samples(out) == audioop.ulaw2lin(raw, 2), "sox %s file converts sample for sample" % name)

lib.UDLL_DelExceptionCallback()
lib.UDLL_Fini()
print("%d failure(s)" % len(failures))
sys.exit(1 if failures else 0)
