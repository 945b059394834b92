// ColorProfile: carries a picture's ICC colour profile from a WebP file into the PNG
// that dwebp wrote from it.

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The picture's ICC colour profile, which says what its colour numbers mean, carried
// across a conversion. cwebp copies a PNG's profile into the WebP itself when asked to;
// dwebp never writes one into its PNG, so the profile is read from the WebP and added to
// the PNG that dwebp wrote.
//
// Both formats are read by their own chunk rules. Every size is checked against the bytes
// that are really there before anything is read or allocated, so a damaged or hostile
// file is refused at once and never makes this read past its end. Files are read with
// pread(), never mapped, so a file that cannot be read (a disk or network error) or is
// cut short meanwhile is an error that the caller reports, not a signal that ends the
// program.
namespace ColorProfile {

enum class Status
{
    // The file holds a profile.
    Found,
    // The file says it has no profile, or is not a regular file that can be read.
    None,
    // The file's chunks or its profile do not hold together.
    Damaged,
    // The file could not be read (an I/O error, cut short while it was read).
    Unreadable,
    // The profile is larger than a PNG chunk can hold (2 GiB): no PNG could carry it.
    TooLarge
};

struct WebpProfile
{
    Status status = Status::None;
    // The profile's bytes, exactly as stored, when it was found.
    QByteArray icc;
    // Why the file could not be read (an errno value), when it is Unreadable.
    int error = 0;
};

// The ICC profile of the WebP file at path (its ICCP chunk, which only the extended
// format, with a VP8X header, can have).
WebpProfile readWebp(const QString &path);

enum class Result
{
    // The PNG now holds the WebP's profile.
    Added,
    // The WebP has no profile; the PNG was not touched.
    NoProfile,
    // The WebP's profile could not be read; the PNG was not touched.
    DamagedProfile,
    // The profile is not for this PNG's colours (a grey or CMYK one for a picture in
    // colour), which PNG does not allow; the PNG was not touched.
    UnsuitableProfile,
    // The PNG's chunks do not hold together; it was not touched.
    DamagedPng,
    // The new PNG could not be written; the PNG was not touched.
    CannotWrite,
    // The WebP or the PNG could not be read (an I/O error, a file cut short meanwhile);
    // the PNG was not touched.
    CannotRead,
    // The profile, even compressed, is larger than a PNG chunk can hold; the PNG was not
    // touched.
    ProfileTooLarge
};

// Writes the PNG read from pngFd to outFd, an empty file, with the profile icc as an iCCP
// chunk right after IHDR and without the chunks the profile replaces (iCCP, sRGB, cICP,
// gAMA, cHRM); every other chunk is copied as it is, its length and CRC checked.
// Neither file's position is used. Unless the result is Added, what outFd holds is of no
// use, and the PNG is never changed. For CannotRead and CannotWrite, *error (if given)
// says why, as an errno value.
Result addProfile(const QByteArray &icc, int pngFd, int outFd, int *error = nullptr);

} // namespace ColorProfile
