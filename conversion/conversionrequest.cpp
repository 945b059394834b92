// The tool a request runs and its argument vector: one argument per field, a path that
// starts with "-" passed as "./-name".

#include "conversionrequest.h"

ConversionRequest::ConversionRequest(Kind kind, const QString &quality, const QString &input,
                                     const QString &output)
    : m_kind(kind), m_quality(quality), m_input(input), m_output(output)
{
}

ConversionRequest ConversionRequest::webpToPng(const QString &input, const QString &output)
{
    return ConversionRequest(Kind::WebpToPng, QString(), input, output);
}

ConversionRequest ConversionRequest::pngToWebp(const QString &quality, const QString &input,
                                               const QString &output)
{
    return ConversionRequest(Kind::PngToWebp, quality, input, output);
}

QString ConversionRequest::tool() const
{
    return m_kind == Kind::WebpToPng ? QStringLiteral("dwebp") : QStringLiteral("cwebp");
}

QString ConversionRequest::pathArgument(const QString &path)
{
    if (path.startsWith(QLatin1Char('-')))
        return QStringLiteral("./") + path;
    return path;
}

QStringList ConversionRequest::arguments(const QString &writtenOutput) const
{
    const QString in = pathArgument(m_input);
    const QString out = pathArgument(writtenOutput);
    // -mt lets either tool work on several processor cores; the bytes it writes are the same
    // as without it.
    if (m_kind == Kind::WebpToPng)
        return {QStringLiteral("-mt"), in, QStringLiteral("-o"), out};
    // The quality goes as typed: cwebp itself says when it is not a number in range.
    // The picture's colour profile is kept, so its colours mean the same in the WebP; any
    // other metadata (EXIF, XMP) is left out, as cwebp does by default. -progress reports
    // how far the encoding is on standard error (ConversionJob reads it), and changes no
    // byte of the output.
    return {QStringLiteral("-q"),
            m_quality,
            QStringLiteral("-metadata"),
            QStringLiteral("icc"),
            QStringLiteral("-mt"),
            QStringLiteral("-progress"),
            in,
            QStringLiteral("-o"),
            out};
}
