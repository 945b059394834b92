// Runs a fuzz target once on each file given, and on each file in each folder given:
// how the targets check their seeds as tests in a build without libFuzzer.

#include "fuzzcheck.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char **argv)
{
    int inputs = 0;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QFile::decodeName(argv[i]);
        QStringList files;
        if (QFileInfo(arg).isDir()) {
            const QDir dir(arg);
            for (const QString &name : dir.entryList(QDir::Files, QDir::Name))
                files << dir.filePath(name);
        } else {
            files << arg;
        }
        for (const QString &file : files) {
            const QByteArray bytes = FuzzCheck::readFile(file);
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.constData()),
                                   size_t(bytes.size()));
            ++inputs;
        }
    }
    std::printf("%d inputs, no broken promise\n", inputs);
    // No input at all is a mistake in the test's set-up, not a pass.
    return inputs > 0 ? 0 : 1;
}
