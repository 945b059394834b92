// Reading the ICC profile out of a WebP's RIFF chunks, and writing it into a PNG as an
// iCCP chunk, each chunk checked against the bytes that are really there.

#include "colorprofile.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ColorProfile {

namespace {

// The VP8X header's flag for "the file has an ICCP chunk".
constexpr quint8 webpIccFlag = 0x20;
constexpr qint64 vp8xSize = 10;
// An ICC profile starts with a 128-byte header: its size first, the colour space of the
// data it describes at 16, "acsp" at 36.
constexpr qint64 iccHeaderSize = 128;
constexpr int iccColourSpace = 16;
constexpr int iccSignature = 36;

const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);
// The largest chunk length PNG allows.
constexpr qint64 maxPngChunk = 0x7fffffff;
constexpr qint64 ihdrSize = 13;
constexpr int ihdrColourType = 9;
// What the PNG says about its colours, which the profile replaces: a second iCCP or an
// sRGB next to it is not allowed, and cICP, gAMA and cHRM would describe the colours
// otherwise than the profile does.
const QByteArray replacedPngChunks[] = {"iCCP", "sRGB", "cICP", "gAMA", "cHRM"};
// Any Latin-1 name of 1 to 79 bytes; viewers do not interpret it.
const QByteArray profileName("ICC profile");

// The CRC-32 of PNG's chunks (ISO 3309, reflected polynomial 0xedb88320), eight bytes at
// a time: a large picture's PNG is checked whole on its way to the new file.
constexpr auto crcTables = [] {
    std::array<std::array<quint32, 256>, 8> tables{};
    for (quint32 n = 0; n < 256; ++n) {
        quint32 c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
        tables[0][n] = c;
    }
    // tables[k][n]: the CRC of byte n followed by k zero bytes.
    for (quint32 n = 0; n < 256; ++n) {
        for (int k = 1; k < 8; ++k)
            tables[k][n] = (tables[k - 1][n] >> 8) ^ tables[0][tables[k - 1][n] & 0xff];
    }
    return tables;
}();

class Crc
{
public:
    void add(const char *data, qint64 size)
    {
        const auto &t = crcTables;
        const auto *p = reinterpret_cast<const uchar *>(data);
        quint32 c = m_value;
        for (; size >= 8; p += 8, size -= 8) {
            const quint32 low = c ^ qFromLittleEndian<quint32>(p);
            const quint32 high = qFromLittleEndian<quint32>(p + 4);
            c = t[7][low & 0xff] ^ t[6][(low >> 8) & 0xff] ^ t[5][(low >> 16) & 0xff] ^
                t[4][low >> 24] ^ t[3][high & 0xff] ^ t[2][(high >> 8) & 0xff] ^
                t[1][(high >> 16) & 0xff] ^ t[0][high >> 24];
        }
        for (; size > 0; ++p, --size)
            c = t[0][(c ^ *p) & 0xff] ^ (c >> 8);
        m_value = c;
    }
    quint32 value() const { return m_value ^ 0xffffffffu; }

private:
    quint32 m_value = 0xffffffffu;
};

// Opens path for reading only when it is a regular file: opening a pipe could wait for a
// writer, and reading a device may never end.
bool openRegularFile(QFile &file, const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

bool isIccProfile(const QByteArray &icc)
{
    if (icc.size() < iccHeaderSize || icc.mid(iccSignature, 4) != "acsp")
        return false;
    const qint64 declared = qFromBigEndian<quint32>(icc.constData());
    return declared >= iccHeaderSize && declared <= icc.size();
}

bool isWebpImageData(QByteArrayView type)
{
    return type == "VP8 " || type == "VP8L" || type == "ALPH" || type == "ANIM" || type == "ANMF";
}

// A chunk type is four ASCII letters.
bool isPngChunkType(const char *type)
{
    for (int i = 0; i < 4; ++i) {
        const char c = type[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    }
    return true;
}

// The whole iCCP chunk for a profile: length, type, data, CRC.
QByteArray pngIccChunk(const QByteArray &icc)
{
    QByteArray data = profileName;
    data += '\0'; // end of the name
    data += '\0'; // compression method 0: zlib
    // qCompress gives a zlib stream after a 4-byte length of its own.
    data += qCompress(icc).mid(4);
    if (data.size() > maxPngChunk)
        return QByteArray();

    QByteArray chunk(8, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(data.size()), chunk.data());
    std::memcpy(chunk.data() + 4, "iCCP", 4);
    chunk += data;
    Crc crc;
    crc.add(chunk.constData() + 4, chunk.size() - 4);
    char crcBytes[4];
    qToBigEndian<quint32>(crc.value(), crcBytes);
    chunk.append(crcBytes, 4);
    return chunk;
}

// A chunk of a PNG, found whole at its place.
struct PngChunk
{
    QByteArray type;
    const char *data;
    qint64 length;
    // Where the chunk after it starts.
    qint64 next;
};

// The chunk at pos, unless its length, type and CRC do not hold together with the bytes
// that are there.
std::optional<PngChunk> checkedPngChunk(QByteArrayView png, qint64 pos)
{
    // Every chunk has at least its length, type and CRC.
    if (png.size() - pos < 12)
        return std::nullopt;
    const char *chunk = png.data() + pos;
    const qint64 length = qFromBigEndian<quint32>(chunk);
    if (length > maxPngChunk || length > png.size() - pos - 12 || !isPngChunkType(chunk + 4))
        return std::nullopt;
    Crc crc;
    crc.add(chunk + 4, 4 + length);
    if (qFromBigEndian<quint32>(chunk + 8 + length) != crc.value())
        return std::nullopt;
    return PngChunk{QByteArray::fromRawData(chunk + 4, 4), chunk + 8, length, pos + 12 + length};
}

bool isReplacedByProfile(const QByteArray &type)
{
    return std::find(std::begin(replacedPngChunks), std::end(replacedPngChunks), type) !=
           std::end(replacedPngChunks);
}

// The iCCP chunk that carries icc into the PNG with this IHDR, or why it cannot.
Result profileChunkFor(const PngChunk &ihdr, const QByteArray &icc, QByteArray *iccChunk)
{
    // PNG takes an RGB profile for a picture in colour (its colour type has bit 2) and a
    // grey one for a grey picture, nothing else.
    const bool colour = ihdr.data[ihdrColourType] & 2;
    if (icc.mid(iccColourSpace, 4) != (colour ? "RGB " : "GRAY"))
        return Result::UnsuitableProfile;
    *iccChunk = pngIccChunk(icc);
    return iccChunk->isEmpty() ? Result::DamagedProfile : Result::Added;
}

} // namespace

// Writes the PNG png to out with the profile icc right after IHDR and without the chunks the
// profile replaces. Every chunk's length and CRC is checked on the way; the runs of chunks
// that stay are written as they are.
Result rewritePng(QByteArrayView png, QIODevice &out, const QByteArray &icc)
{
    if (!png.startsWith(pngSignature))
        return Result::DamagedPng;
    bool written = true;
    qint64 copiedUpTo = 0;
    const auto copyUpTo = [&](qint64 end) {
        written =
            written && out.write(png.data() + copiedUpTo, end - copiedUpTo) == end - copiedUpTo;
        copiedUpTo = end;
    };

    qint64 pos = pngSignature.size();
    bool ended = false;
    while (pos < png.size()) {
        // Nothing may follow IEND.
        const std::optional<PngChunk> chunk = ended ? std::nullopt : checkedPngChunk(png, pos);
        if (!chunk)
            return Result::DamagedPng;
        if (pos == pngSignature.size()) {
            if (chunk->type != "IHDR" || chunk->length != ihdrSize)
                return Result::DamagedPng;
            QByteArray iccChunk;
            if (const Result suitable = profileChunkFor(*chunk, icc, &iccChunk);
                suitable != Result::Added)
                return suitable;
            copyUpTo(chunk->next);
            written = written && out.write(iccChunk) == iccChunk.size();
        } else if (isReplacedByProfile(chunk->type)) {
            copyUpTo(pos);
            copiedUpTo = chunk->next;
        }
        ended = chunk->type == "IEND";
        if (ended && chunk->length != 0)
            return Result::DamagedPng;
        pos = chunk->next;
    }
    if (!ended)
        return Result::DamagedPng;
    copyUpTo(png.size());
    return written ? Result::Added : Result::CannotWrite;
}

WebpProfile parseWebp(QByteArrayView webp)
{
    const WebpProfile none{Status::None, {}};
    const WebpProfile damaged{Status::Damaged, {}};
    if (webp.size() < 12 || !webp.startsWith("RIFF") || webp.sliced(8, 4) != "WEBP")
        return damaged;
    // The RIFF size counts the bytes after itself; anything after them is not read.
    const qint64 end = 8 + qint64(qFromLittleEndian<quint32>(webp.data() + 4));
    if (end > webp.size())
        return damaged;

    bool first = true;
    qint64 pos = 12;
    while (end - pos >= 8) {
        const char *chunkHeader = webp.data() + pos;
        const QByteArrayView type(chunkHeader, 4);
        const qint64 size = qFromLittleEndian<quint32>(chunkHeader + 4);
        const qint64 dataStart = pos + 8;
        if (size > end - dataStart)
            return damaged;

        if (first) {
            // Only the extended format can carry a profile, and its header says whether
            // it does.
            if (type != "VP8X")
                return none;
            if (size < vp8xSize)
                return damaged;
            if (!(quint8(webp[dataStart]) & webpIccFlag))
                return none;
            first = false;
        } else if (type == "ICCP") {
            WebpProfile found{Status::Found, webp.sliced(dataStart, size).toByteArray()};
            if (!isIccProfile(found.icc))
                return damaged;
            return found;
        } else if (isWebpImageData(type)) {
            // The profile comes before the picture.
            return damaged;
        }
        // A chunk of odd size is followed by one byte of padding.
        pos = dataStart + size + (size & 1);
    }
    return damaged;
}

WebpProfile readWebp(const QString &path)
{
    QFile file;
    if (!openRegularFile(file, path))
        return WebpProfile{Status::None, {}};
    // Read through a mapping, or else whole: only the chunk headers before the profile
    // and the profile itself are ever touched.
    const qint64 size = file.size();
    const uchar *mapped = size > 0 ? file.map(0, size) : nullptr;
    if (mapped)
        return parseWebp(QByteArrayView(mapped, size));
    return parseWebp(file.readAll());
}

Result carryIntoPng(const QString &webpPath, int pngFd, int outFd)
{
    const WebpProfile profile = readWebp(webpPath);
    if (profile.status == Status::None)
        return Result::NoProfile;
    if (profile.status == Status::Damaged)
        return Result::DamagedProfile;

    QFile png;
    QFile out;
    struct stat status;
    if (::fstat(pngFd, &status) != 0 || !S_ISREG(status.st_mode) ||
        !png.open(pngFd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return Result::DamagedPng;
    if (!out.open(outFd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
        return Result::CannotWrite;

    // The PNG is read through a mapping, or else whole: either way nothing is allocated
    // beyond its size, and the new file is written in a few large pieces.
    const qint64 size = status.st_size;
    QByteArray copy;
    const uchar *mapped = size > 0 ? png.map(0, size) : nullptr;
    if (!mapped) {
        copy.resize(size);
        if (::pread(pngFd, copy.data(), size, 0) != size)
            return Result::DamagedPng;
    }
    const QByteArrayView bytes = mapped ? QByteArrayView(mapped, size) : QByteArrayView(copy);
    const Result result = rewritePng(bytes, out, profile.icc);
    if (result != Result::Added)
        return result;
    if (!out.flush() || out.error() != QFileDevice::NoError)
        return Result::CannotWrite;
    return Result::Added;
}

} // namespace ColorProfile
