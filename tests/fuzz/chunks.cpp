/*
 * Builds and parses PNG chunks, RIFF/WebP chunks and minimal ICC profiles for the fuzz targets,
 * separately from the program's own readers. A PNG chunk is framed by a big-endian length and a
 * CRC-32 over its type and data. readPng walks these chunks from the signature and keeps each
 * chunk's exact bytes, so writePng can put the file back together unchanged. RIFF chunks use
 * little-endian sizes with a pad byte after odd data, which riffChunk writes and readWebp skips.
 * vp8x, iccProfile and webpWithProfile combine these pieces into a WebP that carries a profile.
 */
#include "chunks.h"

#include <QtEndian>

#include <algorithm>

namespace Chunks {

namespace {
const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);

bool isLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
} // namespace

quint32 crc32(QByteArrayView bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

QByteArray bigEndian(quint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray littleEndian(quint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToLittleEndian(value, bytes.data());
    return bytes;
}

QByteArray pngChunk(const QByteArray &type, const QByteArray &data)
{
    // The CRC covers the type and data but not the length field, and data.size() is narrowed to 32
    // bits.
    return bigEndian(data.size()) + type + data + bigEndian(crc32(type + data));
}

QList<PngChunk> readPng(QByteArrayView png, bool *ok)
{
    QList<PngChunk> chunks;
    *ok = false;
    if (!png.startsWith(pngSignature))
        return chunks;
    qsizetype pos = pngSignature.size();
    while (pos < png.size()) {
        // Checked before reading the next chunk, so any bytes after IEND end the read with ok
        // still false.
        if (!chunks.isEmpty() && chunks.last().type == "IEND")
            return chunks;
        // 12 is the fixed frame of 4 bytes length, 4 type and 4 CRC, so fewer remaining bytes
        // cannot hold a chunk.
        if (png.size() - pos < 12)
            return chunks;
        const quint32 length = qFromBigEndian<quint32>(png.data() + pos);
        // Lengths above 2^31-1 are refused, and the comparison is done in 64 bits so a huge length
        // cannot wrap. With 30 bytes left, for example, at most 18 bytes of data are allowed.
        if (length > 0x7fffffffu || length > quint64(png.size() - pos - 12))
            return chunks;
        const QByteArrayView type = png.sliced(pos + 4, 4);
        for (const char c : type) {
            if (!isLetter(c))
                return chunks;
        }
        if (crc32(png.sliced(pos + 4, 4 + length)) !=
            qFromBigEndian<quint32>(png.data() + pos + 8 + length))
            return chunks;
        // The original bytes are kept so that writePng reproduces the chunk exactly as it was
        // read.
        chunks.append({type.toByteArray(), png.sliced(pos + 8, length).toByteArray(),
                       png.sliced(pos, 12 + length).toByteArray()});
        pos += 12 + length;
    }
    *ok = !chunks.isEmpty() && chunks.first().type == "IHDR" && chunks.first().data.size() == 13 &&
          chunks.last().type == "IEND" && chunks.last().data.isEmpty();
    return chunks;
}

QByteArray writePng(const QList<PngChunk> &chunks)
{
    QByteArray png = pngSignature;
    for (const PngChunk &chunk : chunks)
        png += chunk.bytes;
    return png;
}

QByteArray riffChunk(const QByteArray &type, const QByteArray &data)
{
    // The size field counts only the data, not the pad byte: 3 bytes of data give a size of 3 and
    // a 12-byte chunk.
    QByteArray chunk = type + littleEndian(data.size()) + data;
    if (data.size() % 2)
        chunk += '\0';
    return chunk;
}

QByteArray riff(const QByteArray &chunks)
{
    // The size counts "WEBP" and the chunks, that is every byte after the first 8.
    return "RIFF" + littleEndian(4 + chunks.size()) + "WEBP" + chunks;
}

QByteArray vp8x(quint8 flags, int width, int height)
{
    // The canvas size less one, in 24 bits each; room for writing the last as 32 bits.
    QByteArray data(12, '\0');
    data[0] = char(flags);
    qToLittleEndian<quint32>(width - 1, data.data() + 4);
    qToLittleEndian<quint32>(height - 1, data.data() + 7);
    return riffChunk("VP8X", data.left(10));
}

WebpChunks readWebp(QByteArrayView webp)
{
    WebpChunks read;
    if (webp.size() < 12 || !webp.startsWith("RIFF") || webp.sliced(8, 4) != "WEBP")
        return read;
    // Computed in 64 bits so that a size near 2^32 plus 8 cannot overflow before the comparison.
    const qint64 riffEnd = 8 + qint64(qFromLittleEndian<quint32>(webp.data() + 4));
    if (riffEnd > webp.size())
        return read;
    read.isWebp = true;
    // A size field under 4 would end the RIFF inside "WEBP". Taking at least 12 bytes keeps
    // sliced(12) in range and leaves nothing to read.
    QByteArrayView rest = webp.first(std::max<qint64>(riffEnd, 12)).sliced(12);
    while (rest.size() >= 8) {
        const qint64 size = qFromLittleEndian<quint32>(rest.data() + 4);
        if (size > rest.size() - 8)
            break;
        read.chunks.append({rest.first(4).toByteArray(), rest.sliced(8, size).toByteArray()});
        // The pad byte after odd data is skipped only if it is present. With 11 bytes left and a
        // size of 3, 8+3+1 is 12, which is clamped to 11, leaving rest empty.
        rest = rest.sliced(std::min<qint64>(rest.size(), 8 + size + size % 2));
    }
    return read;
}

QByteArray iccProfile(const QByteArray &colorSpace, const QByteArray &data)
{
    // The header: the profile's whole size first, the data's colour space at 16, the
    // signature "acsp" at 36.
    QByteArray header(128, '\0');
    // The profile's size field counts the 128-byte header as well as the data.
    header.replace(0, 4, bigEndian(128 + data.size()));
    header.replace(16, 4, colorSpace.left(4));
    header.replace(36, 4, "acsp");
    return header + data;
}

QByteArray webpWithProfile(const QByteArray &icc)
{
    // Flag 0x20 announces a profile in VP8X, on a 1 by 1 canvas, with no image chunk following.
    return riff(vp8x(0x20, 1, 1) + riffChunk("ICCP", icc));
}

QByteArray iccColorSpace(const QByteArray &icc)
{
    // Shorter than four bytes, or empty, when the profile has fewer than 20 bytes.
    return icc.mid(16, 4);
}

} // namespace Chunks
