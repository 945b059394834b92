// Reading the ICC profile out of a WebP's RIFF chunks, and writing it into a PNG as an
// iCCP chunk, each chunk checked against the bytes that are really there.

#include "colorprofile.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cerrno>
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
constexpr int iccColorSpace = 16;
constexpr int iccSignature = 36;

const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);
// The largest chunk length PNG allows.
constexpr qint64 maxPngChunk = 0x7fffffff;
constexpr qint64 ihdrSize = 13;
constexpr int ihdrColorType = 9;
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

// How much of a file is read at a time.
constexpr qint64 readPiece = 256 * 1024;

// Opens path for reading only when it is a regular file: opening a pipe could wait for a
// writer, and reading a device may never end. Returns -1 with *error 0 for a path that is
// missing or no regular file, or with the reason it could not be opened.
int openRegularFile(const QString &path, int *error)
{
    *error = 0;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT && errno != ENXIO)
            *error = errno;
        return -1;
    }
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A file's bytes from its descriptor, read with pread() a piece at a time and never
// mapped: a file that cannot be read (an I/O error, a network folder whose server has
// gone) or that is cut short meanwhile gives an error, not a signal. The bytes last read
// are kept, so that reading a chunk header after another asks the system once per piece.
class FileBytes
{
public:
    FileBytes(int fd, qint64 size) : m_fd(fd), m_size(size) {}

    qint64 size() const { return m_size; }
    // The reason a read failed, once one has.
    int error() const { return m_error; }

    // length bytes from pos, which must lie within size(); valid until the next call.
    // nullptr when they cannot be read.
    const char *get(qint64 pos, qint64 length)
    {
        if (pos >= m_start && pos + length <= m_start + m_buffer.size())
            return m_buffer.constData() + (pos - m_start);
        const qint64 wanted = qMin(qMax(length, readPiece), m_size - pos);
        m_buffer.resize(wanted);
        m_start = pos;
        qint64 got = 0;
        while (got < length) {
            const ssize_t n = ::pread(m_fd, m_buffer.data() + got, size_t(wanted - got), pos + got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // Cut short since its size was taken: the bytes are not there.
                m_error = n < 0 ? errno : ENODATA;
                m_buffer.clear();
                return nullptr;
            }
            got += n;
        }
        m_buffer.truncate(got);
        return m_buffer.constData();
    }

private:
    int m_fd;
    qint64 m_size;
    QByteArray m_buffer;
    qint64 m_start = 0;
    int m_error = 0;
};

// Writes to a file descriptor in large pieces, from its start.
class FileSink
{
public:
    explicit FileSink(int fd) : m_fd(fd) { m_buffer.reserve(readPiece); }
    bool write(const char *data, qint64 size)
    {
        if (m_buffer.size() + size > readPiece && !flush())
            return false;
        if (size >= readPiece)
            return put(data, size);
        m_buffer.append(data, size);
        return true;
    }
    bool finish() { return flush(); }
    int error() const { return m_error; }

private:
    bool flush()
    {
        const bool written = put(m_buffer.constData(), m_buffer.size());
        m_buffer.clear();
        return written;
    }
    bool put(const char *data, qint64 size)
    {
        while (size > 0) {
            const ssize_t n = ::pwrite(m_fd, data, size_t(size), m_offset);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_error = n < 0 ? errno : EIO;
                return false;
            }
            data += n;
            size -= n;
            m_offset += n;
        }
        return true;
    }

    int m_fd;
    QByteArray m_buffer;
    qint64 m_offset = 0;
    int m_error = 0;
};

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

bool isReplacedByProfile(QByteArrayView type)
{
    return std::find(std::begin(replacedPngChunks), std::end(replacedPngChunks), type) !=
           std::end(replacedPngChunks);
}

// The iCCP chunk that carries icc into a PNG whose IHDR chunk (length, type, data and CRC)
// is ihdr, or why it cannot.
Result profileChunkFor(const char *ihdr, const QByteArray &icc, QByteArray *iccChunk)
{
    // PNG takes an RGB profile for a picture in colour (its colour type has bit 2) and a
    // grey one for a grey picture, nothing else.
    const bool inColor = ihdr[8 + ihdrColorType] & 2;
    if (icc.mid(iccColorSpace, 4) != (inColor ? "RGB " : "GRAY"))
        return Result::UnsuitableProfile;
    *iccChunk = pngIccChunk(icc);
    return iccChunk->isEmpty() ? Result::ProfileTooLarge : Result::Added;
}

// Writes the PNG from bytes to out with the profile icc right after IHDR and without the
// chunks the profile replaces. Every chunk's length and CRC is checked on the way; the
// chunks that stay are written as they are, a large one a piece at a time. What a failed
// write or a damaged chunk later on leaves in out is of no use. Each step returns Added
// when it went well, else why the rewrite stops.
template <typename Bytes, typename Sink> class PngRewrite
{
public:
    PngRewrite(Bytes &bytes, Sink &out, const QByteArray &icc, int *error)
        : m_bytes(bytes), m_out(out), m_icc(icc), m_error(error)
    {
    }

    Result run()
    {
        if (const Result result = copySignature(); result != Result::Added)
            return result;
        qint64 pos = pngSignature.size();
        bool ended = false;
        while (pos < m_bytes.size()) {
            // Nothing may follow IEND.
            if (ended)
                return Result::DamagedPng;
            char type[4];
            qint64 length = 0;
            if (const Result result = copyChunk(pos, type, &length); result != Result::Added)
                return result;
            ended = QByteArrayView(type, 4) == "IEND";
            if (ended && length != 0)
                return Result::DamagedPng;
            pos += 12 + length;
        }
        if (!ended)
            return Result::DamagedPng;
        if (!m_written || !m_out.finish())
            return failed(Result::CannotWrite, m_out.error());
        return Result::Added;
    }

private:
    Result failed(Result result, int error)
    {
        if (m_error)
            *m_error = error;
        return result;
    }
    Result unreadable() { return failed(Result::CannotRead, m_bytes.error()); }
    void write(const char *data, qint64 size) { m_written = m_written && m_out.write(data, size); }

    Result copySignature()
    {
        if (m_bytes.size() < pngSignature.size())
            return Result::DamagedPng;
        const char *signature = m_bytes.get(0, pngSignature.size());
        if (!signature)
            return unreadable();
        if (QByteArrayView(signature, pngSignature.size()) != pngSignature)
            return Result::DamagedPng;
        write(signature, pngSignature.size());
        return Result::Added;
    }

    // Checks the chunk at pos and writes it unless the profile replaces it; the first one,
    // IHDR, is written with the profile's chunk after it.
    Result copyChunk(qint64 pos, char *type, qint64 *length)
    {
        // Every chunk has at least its length, type and CRC.
        const char *header = m_bytes.size() - pos < 12 ? nullptr : m_bytes.get(pos, 8);
        if (m_bytes.size() - pos >= 12 && !header)
            return unreadable();
        if (!header)
            return Result::DamagedPng;
        *length = qFromBigEndian<quint32>(header);
        if (*length > maxPngChunk || *length > m_bytes.size() - pos - 12 ||
            !isPngChunkType(header + 4))
            return Result::DamagedPng;
        std::memcpy(type, header + 4, 4);
        const bool first = pos == pngSignature.size();
        const bool kept = !first && !isReplacedByProfile(QByteArrayView(type, 4));
        if (kept)
            write(header, 8);
        if (const Result result = copyDataAndCrc(pos, type, *length, kept); result != Result::Added)
            return result;
        if (!first)
            return Result::Added;
        if (QByteArrayView(type, 4) != "IHDR" || *length != ihdrSize)
            return Result::DamagedPng;
        return copyIhdrWithProfile(pos);
    }

    // Reads the chunk's data a piece at a time, checks its CRC, and writes both when kept.
    Result copyDataAndCrc(qint64 pos, const char *type, qint64 length, bool kept)
    {
        Crc crc;
        crc.add(type, 4);
        for (qint64 done = 0; done < length;) {
            const qint64 piece = qMin(readPiece, length - done);
            const char *data = m_bytes.get(pos + 8 + done, piece);
            if (!data)
                return unreadable();
            crc.add(data, piece);
            if (kept)
                write(data, piece);
            done += piece;
        }
        const char *crcBytes = m_bytes.get(pos + 8 + length, 4);
        if (!crcBytes)
            return unreadable();
        if (qFromBigEndian<quint32>(crcBytes) != crc.value())
            return Result::DamagedPng;
        if (kept)
            write(crcBytes, 4);
        return Result::Added;
    }

    Result copyIhdrWithProfile(qint64 pos)
    {
        const char *ihdr = m_bytes.get(pos, 12 + ihdrSize);
        if (!ihdr)
            return unreadable();
        QByteArray iccChunk;
        if (const Result suitable = profileChunkFor(ihdr, m_icc, &iccChunk);
            suitable != Result::Added)
            return suitable;
        write(ihdr, 12 + ihdrSize);
        write(iccChunk.constData(), iccChunk.size());
        return Result::Added;
    }

    Bytes &m_bytes;
    Sink &m_out;
    const QByteArray &m_icc;
    int *m_error;
    bool m_written = true;
};

template <typename Bytes, typename Sink>
Result rewrite(Bytes &bytes, Sink &out, const QByteArray &icc, int *error)
{
    return PngRewrite<Bytes, Sink>(bytes, out, icc, error).run();
}

// The profile of a WebP from its bytes, read from its file with pread(): only
// the chunk headers before the profile and the profile itself are read.
template <typename Bytes> WebpProfile readWebpFrom(Bytes &bytes)
{
    const WebpProfile none{Status::None, {}, 0};
    const WebpProfile damaged{Status::Damaged, {}, 0};
    if (bytes.size() < 12)
        return damaged;
    const char *header = bytes.get(0, 12);
    if (!header)
        return WebpProfile{Status::Unreadable, {}, bytes.error()};
    if (QByteArrayView(header, 4) != "RIFF" || QByteArrayView(header + 8, 4) != "WEBP")
        return damaged;
    // The RIFF size counts the bytes after itself; anything after them is not read.
    const qint64 end = 8 + qint64(qFromLittleEndian<quint32>(header + 4));
    if (end > bytes.size())
        return damaged;

    bool first = true;
    qint64 pos = 12;
    while (end - pos >= 8) {
        const char *chunkHeader = bytes.get(pos, 8);
        if (!chunkHeader)
            return WebpProfile{Status::Unreadable, {}, bytes.error()};
        const QByteArray type(chunkHeader, 4);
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
            const char *flags = bytes.get(dataStart, 1);
            if (!flags)
                return WebpProfile{Status::Unreadable, {}, bytes.error()};
            if (!(quint8(*flags) & webpIccFlag))
                return none;
            first = false;
        } else if (type == "ICCP") {
            // Real profiles take at most a few megabytes, and any size up to what a PNG
            // chunk holds is carried, read whole as dwebp reads the whole WebP. One beyond
            // that is not read at all: no PNG could carry it.
            if (size > maxPngChunk)
                return WebpProfile{Status::TooLarge, {}, 0};
            const char *data = bytes.get(dataStart, size);
            if (!data)
                return WebpProfile{Status::Unreadable, {}, bytes.error()};
            WebpProfile found{Status::Found, QByteArray(data, size), 0};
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

} // namespace

WebpProfile readWebp(const QString &path)
{
    int error = 0;
    const int fd = openRegularFile(path, &error);
    if (fd < 0)
        return WebpProfile{error ? Status::Unreadable : Status::None, {}, error};
    struct stat status;
    if (::fstat(fd, &status) != 0) {
        const WebpProfile unreadable{Status::Unreadable, {}, errno};
        ::close(fd);
        return unreadable;
    }
    FileBytes file(fd, status.st_size);
    const WebpProfile profile = readWebpFrom(file);
    ::close(fd);
    return profile;
}

Result addProfile(const QByteArray &icc, int pngFd, int outFd, int *error)
{
    struct stat status;
    if (::fstat(pngFd, &status) != 0 || !S_ISREG(status.st_mode))
        return Result::DamagedPng;
    FileBytes png(pngFd, status.st_size);
    FileSink out(outFd);
    return rewrite(png, out, icc, error);
}

} // namespace ColorProfile
