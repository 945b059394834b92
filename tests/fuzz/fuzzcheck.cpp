/*
 * Supplies the helpers the fuzz targets share. fail prints the broken condition with its file and
 * line, then aborts. folder hands out one temporary folder. writeFile and readFile move whole
 * files, reporting failure as false or empty bytes.
 */
#include "fuzzcheck.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace FuzzCheck {

void fail(const char *condition, const char *file, int line)
{
    std::fprintf(stderr, "%s:%d: broken promise: %s\n", file, line, condition);
    std::abort();
}

QString folder()
{
    // Static, so it is made on the first call, shared by every later call and removed at program
    // exit.
    static QTemporaryDir dir;
    if (!dir.isValid())
        fail("a temporary folder can be made", __FILE__, __LINE__);
    return dir.path();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size() && file.flush();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace FuzzCheck
