// OutputCheck: whether a file the tool wrote is whole.

#pragma once

#include <QByteArray>
#include <QString>

// Whether a file the tool wrote is whole. The tools can end with status 0 after a short
// write (a full disk, for one), so a file is only put in place once its own structure
// says it is complete.
namespace OutputCheck {

// A WebP file is a RIFF container whose size field counts every byte after the first 8.
bool isCompleteWebp(const QByteArray &head, qint64 fileSize);
// A PNG file starts with the PNG signature and ends with the IEND chunk.
bool isCompletePng(const QByteArray &head, const QByteArray &tail);

enum class Format
{
    Webp,
    Png
};
// Reads only the first and last few bytes of the file at path.
bool isCompleteFile(const QString &path, Format format);

} // namespace OutputCheck
