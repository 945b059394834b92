#pragma once

// The fuzz targets' own reading and writing of PNG and WebP chunks, kept apart from the
// program's, so that a target can say what the program should have made of its input.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace Chunks {

// The CRC-32 of PNG, bit by bit.
quint32 crc32(QByteArrayView bytes);

QByteArray bigEndian(quint32 value);
QByteArray littleEndian(quint32 value);

// A whole PNG chunk: length, type, data, CRC.
QByteArray pngChunk(const QByteArray &type, const QByteArray &data);

struct PngChunk
{
    QByteArray type;
    QByteArray data;
    // The chunk's bytes as they stand in the file, length and CRC included.
    QByteArray bytes;
};

// The chunks of a PNG, when it is whole by PNG's rules: the signature, then chunks with
// four letters for a type and a CRC that matches, IHDR first and 13 bytes long, IEND
// last and empty, and nothing after it. Sets ok to false and returns what was read
// otherwise.
QList<PngChunk> readPng(QByteArrayView png, bool *ok);
// The signature followed by the chunks.
QByteArray writePng(const QList<PngChunk> &chunks);

// A RIFF chunk with its padding byte, and the RIFF container of a WebP file.
QByteArray riffChunk(const QByteArray &type, const QByteArray &data);
QByteArray riff(const QByteArray &chunks);
// The VP8X header of the extended format with the given flags (0x20: has a profile).
QByteArray vp8x(quint8 flags, int width, int height);

struct RiffChunk
{
    QByteArray type;
    QByteArray data;
};

struct WebpChunks
{
    // Whether the file starts as a WebP does: "RIFF", a size that the bytes there hold,
    // "WEBP".
    bool isWebp = false;
    // Its chunks in order, as far as each lies whole within the RIFF size: reading stops
    // before the first one that would reach past it.
    QList<RiffChunk> chunks;
};

// The chunks of a WebP file, read by RIFF's rules: a chunk is its type, its size and its
// data, followed by a padding byte when the size is odd.
WebpChunks readWebp(QByteArrayView webp);

// An ICC profile made of a 128-byte header for the colour space ("RGB ", "GRAY") and the
// bytes data after it.
QByteArray iccProfile(const QByteArray &colorSpace, const QByteArray &data);

// A WebP that holds nothing but its header and the profile icc.
QByteArray webpWithProfile(const QByteArray &icc);

// The colour space an ICC profile says it is for ("RGB ", "GRAY", ...).
QByteArray iccColorSpace(const QByteArray &icc);

} // namespace Chunks
