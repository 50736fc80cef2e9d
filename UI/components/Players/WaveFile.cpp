/*
 * Turns the bytes of a WAVE file into 16-bit samples. Read loads the file and passes its bytes to
 * Decode, which walks the chunks from byte 12, remembers the format and converts the first data
 * chunk it meets, ignoring whatever follows. The output wave is not touched until the format has
 * been accepted, so a failure in these checks leaves the caller's samples as they were.
 */
#include "WaveFile.h"

#include <QFile>

#include <algorithm>
#include <cstring>

namespace
{
constexpr uint16_t TagPcm = 1;
constexpr uint16_t TagMulaw = 7;

// Little-endian: the bytes 44 AC give 0xAC44, or 44100. The casts to unsigned keep a byte of 0x80
// or more from spreading its sign into the high bits. The caller must have checked that the bytes
// exist.
uint16_t Word(const char* p)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) | static_cast<uint8_t>(p[1]) << 8);
}

uint32_t Dword(const char* p)
{
    return static_cast<uint32_t>(Word(p)) | static_cast<uint32_t>(Word(p + 2)) << 16;
}

bool Fail(QString& error, const QString& reason)
{
    error = reason;
    return false;
}
} // namespace

// Codes are stored inverted: a sign bit, three exponent bits and four mantissa bits. The bias
// 0x84, added before the shift and taken off after it, makes the segments join: 0xF0 gives 120 and
// the next code, 0xEF, inverts to 0x10 and gives (132 << 1) - 132 = 132.
int16_t MulawToLinear(uint8_t code)
{
    const uint8_t inverted = static_cast<uint8_t>(~code);
    const int exponent = (inverted >> 4) & 0x07;
    const int mantissa = inverted & 0x0F;
    const int magnitude = (((mantissa << 3) + 0x84) << exponent) - 0x84;
    return static_cast<int16_t>((inverted & 0x80) != 0 ? -magnitude : magnitude);
}

bool TWaveFile::Read(const QString& fileName, TWaveSamples& wave, QString& error)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return Fail(error, file.errorString());
    if (file.size() > MaxFileBytes)
        return Fail(error, QStringLiteral("the file is too large"));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return Fail(error, file.errorString());
    return Decode(bytes, wave, error);
}

bool TWaveFile::Decode(const QByteArray& bytes, TWaveSamples& wave, QString& error)
{
    const char* const begin = bytes.constData();
    const qint64 size = bytes.size();
    // The size test comes first, as the comparisons read up to byte 11. The length field in bytes
    // 4 to 7 is not used.
    if (size < 12 || std::memcmp(begin, "RIFF", 4) != 0 || std::memcmp(begin + 8, "WAVE", 4) != 0)
        return Fail(error, QStringLiteral("not a WAVE file"));

    uint16_t tag = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    bool haveFormat = false;
    qint64 at = 12;
    while (at + 8 <= size)
    {
        const char* header = begin + at;
        const uint32_t chunkSize = Dword(header + 4);
        const qint64 body = at + 8;
        const qint64 available = size - body;
        if (std::memcmp(header, "fmt ", 4) == 0)
        {
            // Both the claimed size and the bytes present must cover the 16 bytes read below; a
            // longer format chunk is accepted and its rest skipped.
            if (chunkSize < 16 || available < 16)
                return Fail(error, QStringLiteral("the format chunk is short"));
            tag = Word(begin + body);
            channels = Word(begin + body + 2);
            rate = Dword(begin + body + 4);
            bits = Word(begin + body + 14);
            haveFormat = true;
        }
        else if (std::memcmp(header, "data", 4) == 0)
        {
            if (!haveFormat)
                return Fail(error, QStringLiteral("the data come before their format"));
            // Past this check bits is 8 or 16, so the divisions by bits / 8 below cannot be by
            // zero.
            const bool pcm = tag == TagPcm && (bits == 8 || bits == 16);
            const bool mulaw = tag == TagMulaw && bits == 8;
            if (!pcm && !mulaw)
                return Fail(error, QStringLiteral("unable to use wav format tag %1 with %2 bits").arg(tag).arg(bits));
            if (channels != 1 && channels != 2)
                return Fail(error, QStringLiteral("unable to use %1 channels").arg(channels));
            if (rate == 0 || rate > 384000)
                return Fail(error, QStringLiteral("unable to use samples rate %1 Hz").arg(rate));
            const qint64 frameBytes = static_cast<qint64>(channels) * (bits / 8);
            qint64 dataBytes = std::min<qint64>(chunkSize, available);
            // Drops a partial last frame: 1003 bytes of 16-bit stereo become 1000, which are 250
            // frames or 500 samples.
            dataBytes -= dataBytes % frameBytes;
            const char* data = begin + body;
            const size_t count = static_cast<size_t>(dataBytes / (bits / 8));
            wave.Rate = rate;
            wave.Channels = channels;
            wave.Samples.resize(count);
            // The 8-bit scaling stays within 16 bits: byte 0 gives -32768 and byte 255 gives
            // 32512.
            for (size_t i = 0; i < count; ++i)
            {
                if (bits == 16)
                    wave.Samples[i] = static_cast<int16_t>(Word(data + 2 * i));
                else if (mulaw)
                    wave.Samples[i] = MulawToLinear(static_cast<uint8_t>(data[i]));
                else // 8-bit PCM is unsigned, 128 the zero line
                    wave.Samples[i] = static_cast<int16_t>((static_cast<int>(static_cast<uint8_t>(data[i])) - 128) * 256);
            }
            return true;
        }
        // Past the chunk and its pad byte; 64-bit sums cannot wrap here.
        at = body + static_cast<qint64>(chunkSize) + (chunkSize & 1u);
    }
    // Also reached when a chunk claims to run past the end of the file, since that ends the walk.
    return Fail(error, haveFormat ? QStringLiteral("the file has no data") : QStringLiteral("the file has no format"));
}
