#include "ui/common/GbkText.h"

#include <QByteArray>
#include <QLineEdit>

#include <algorithm>

#include "util/util.h"

QString FromGbk(std::string_view gbk)
{
    // Codes, numbers and dates are plain ASCII, which reads the same in GBK; only the
    // rest goes through the converter.
    const bool ascii = std::all_of(gbk.begin(), gbk.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii)
        return QString::fromLatin1(gbk.data(), static_cast<qsizetype>(gbk.size()));
    return QString::fromStdString(AnsiToUtf8(gbk));
}

std::string ToGbk(const QString& text)
{
    QByteArray utf8 = text.toUtf8();
    std::string gbk =
        Utf8ToAnsi(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    // The step between is freed: it holds nothing once converted.
    SecureErase(utf8.data(), static_cast<std::size_t>(utf8.capacity()));
    return gbk;
}

void EraseText(QLineEdit& box)
{
    // The box hands out its own buffer, shared: overwriting it in place reaches the
    // characters the box keeps, up to the end of the buffer (an earlier, longer text's
    // too). Writing through the shared copy is on purpose: a copy of our own would leave
    // the box's untouched.
    const QString shared = box.text();
    if (!shared.isEmpty())
        SecureErase(const_cast<QChar*>(shared.constData()),
                    static_cast<std::size_t>(shared.capacity()) * sizeof(QChar));
    box.clear();
}
