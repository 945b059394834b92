// Finds a picture drawn pixel for pixel in a screenshot: badgefind SCREENSHOT PICTURE
// prints the top-left corner "X Y" of the place where every opaque pixel of PICTURE has
// exactly its colour, and ends with status 0; status 1 when there is no such place, 2 when
// a file cannot be read. Pixels that are not fully opaque are left out: they blend with
// whatever lies behind the picture.

#include <QCoreApplication>
#include <QImage>
#include <QList>
#include <QPoint>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: badgefind SCREENSHOT PICTURE\n");
        return 2;
    }
    const QImage screen =
        QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_RGB32);
    const QImage picture =
        QImage(QString::fromLocal8Bit(argv[2])).convertToFormat(QImage::Format_ARGB32);
    if (screen.isNull() || picture.isNull()) {
        std::fprintf(stderr, "badgefind: cannot read %s\n", screen.isNull() ? argv[1] : argv[2]);
        return 2;
    }

    struct Pixel
    {
        QPoint at;
        QRgb color;
    };
    QList<Pixel> opaque;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (qAlpha(picture.pixel(x, y)) == 255)
                opaque.append({QPoint(x, y), picture.pixel(x, y) | 0xff000000});
    if (opaque.isEmpty())
        return 2;

    const Pixel first = opaque.first();
    for (int y = first.at.y(); y <= screen.height() - picture.height() + first.at.y(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(screen.constScanLine(y));
        for (int x = first.at.x(); x <= screen.width() - picture.width() + first.at.x(); ++x) {
            if ((line[x] | 0xff000000) != first.color)
                continue;
            const QPoint origin = QPoint(x, y) - first.at;
            bool all = true;
            for (const Pixel &p : opaque) {
                const QPoint s = origin + p.at;
                if ((screen.pixel(s) | 0xff000000) != p.color) {
                    all = false;
                    break;
                }
            }
            if (all) {
                std::printf("%d %d\n", origin.x(), origin.y());
                return 0;
            }
        }
    }
    return 1;
}
