// Paints the login dialog's picture once, while the terminal is built, and writes it as a
// C++ source that defines LoginArtwork::Prebuilt() (see LoginArtwork.h).
//   halvorn_login_artwork OUTPUT.cpp

#include <QImage>
#include <QPainter>

#include <cstdio>
#include <fstream>

#include "ui/artwork/LoginArtwork.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: halvorn_login_artwork OUTPUT.cpp\n", stderr);
        return 2;
    }
    // As the dialog shows it: over its white ground, which the picture covers whole.
    QImage image(LoginArtwork::kSize, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        LoginArtwork::Paint(painter, image.size());
    }

    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << "// Written by halvorn_login_artwork while the terminal was built; not kept in the\n"
           "// sources.\n"
           "#include \"ui/artwork/LoginArtwork.h\"\n\n"
           "namespace\n{\n"
           "alignas(4) const unsigned char kPixels[] = {\n";
    const auto* const bytes = image.constBits();
    const qsizetype count = image.sizeInBytes();
    for (qsizetype i = 0; i < count; ++i)
        out << static_cast<unsigned>(bytes[i]) << ((i + 1) % 32 == 0 ? ",\n" : ",");
    out << "};\n} // namespace\n\n"
           "QImage LoginArtwork::Prebuilt()\n{\n"
           "    return QImage(kPixels, "
        << image.width() << ", " << image.height() << ", " << image.bytesPerLine()
        << ", QImage::Format_RGB32);\n}\n";
    out.close();
    if (!out) {
        std::fprintf(stderr, "halvorn_login_artwork: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
