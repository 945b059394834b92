// ConversionRequest: one conversion as the user asked for it, and the tool's arguments.

#pragma once

#include <QString>
#include <QStringList>

// One conversion as the user asked for it: which tool, the texts of the section's
// fields, and the argument vector the tool is started with. The tool is started
// directly, never through a shell, so every field reaches it as exactly one argument.
class ConversionRequest
{
public:
    enum class Kind
    {
        WebpToPng,
        PngToWebp
    };

    static ConversionRequest webpToPng(const QString &input, const QString &output);
    static ConversionRequest pngToWebp(const QString &quality, const QString &input,
                                       const QString &output);

    Kind kind() const { return m_kind; }
    QString tool() const;
    QString input() const { return m_input; }
    QString output() const { return m_output; }
    QString quality() const { return m_quality; }

    // The tool's arguments with the output written to writtenOutput (the file the tool
    // should write, which may be a staging file instead of the output itself).
    QStringList arguments(const QString &writtenOutput) const;
    QStringList arguments() const { return arguments(m_output); }

    // A path as one argument that the tool takes for a file name: the tools read a word
    // that starts with '-' as an option ("-" itself as standard input or output), so a
    // relative path like that gets a "./" in front, which names the same file.
    static QString pathArgument(const QString &path);

private:
    ConversionRequest(Kind kind, const QString &quality, const QString &input,
                      const QString &output);

    Kind m_kind;
    QString m_quality;
    QString m_input;
    QString m_output;
};
