#pragma once

// What the fuzz targets share: the entry point libFuzzer calls, a check that stops the
// run with the input at hand, and a folder for the files a target reads.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

// A promise the reader broke: says which, and aborts, so that libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition))                                                                          \
            FuzzCheck::fail(#condition, __FILE__, __LINE__);                                       \
    } while (false)

namespace FuzzCheck {

[[noreturn]] void fail(const char *condition, const char *file, int line);

// A folder of the target's own for the run, removed when it ends.
QString folder();
bool writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);

} // namespace FuzzCheck
