// The baseline of the start-up benchmark (StartupBench.cpp): the plainest Qt Widgets
// program that shows what the login dialog shows at start, one dialog of the login dialog's
// size with its Chinese texts in the same font (WenQuanYi Micro Hei, 13 pixels), in boxes,
// a check box, a button and labels. No skin, no configuration, no network, nothing else.
// Measured like the terminal through FirstPaintReport (HALVORN_FIRST_PAINT_REPORT=1);
// without the variable it just shows the dialog until it is closed.

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ui/FirstPaintReport.h"

namespace
{
// The login dialog's size and the left edge of its form.
constexpr int kWidth = 782;
constexpr int kHeight = 327;
constexpr int kFormLeft = 481;
constexpr int kFormWidth = 249;

QLabel* AddLabel(QDialog& dialog, const QString& text, int pixelSize, const QRect& rect)
{
    auto* const label = new QLabel(text, &dialog);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    label->setGeometry(rect);
    return label;
}

QLineEdit* AddEdit(QDialog& dialog, const QString& placeholder, int y, int width)
{
    auto* const edit = new QLineEdit(&dialog);
    edit->setPlaceholderText(placeholder);
    edit->setGeometry(kFormLeft, y, width, 32);
    return edit;
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QFont font = QApplication::font();
    font.setFamilies({QStringLiteral("WenQuanYi Micro Hei")});
    font.setPixelSize(13);
    QApplication::setFont(font);

    QDialog dialog;
    dialog.setObjectName(QStringLiteral("loginDialog"));
    dialog.setFixedSize(kWidth, kHeight);
    AddLabel(dialog, QStringLiteral("Halvorn"), 15, QRect(88, 40, 300, 40));
    AddLabel(dialog, QStringLiteral("Vellora股票期权自主行权终端"), 24, QRect(36, 100, 396, 36));
    AddLabel(dialog, QStringLiteral("股权激励 · 自主行权 · 委托查询"), 13, QRect(36, 140, 396, 22));
    AddLabel(dialog, QStringLiteral("账户登录"), 20, QRect(kFormLeft, 24, kFormWidth, 28));
    AddLabel(dialog, QStringLiteral("请输入资金账号、交易密码和验证码"), 12,
             QRect(kFormLeft, 52, kFormWidth + 40, 20));
    AddEdit(dialog, QStringLiteral("资金账号"), 79, kFormWidth)->setFocus();
    AddEdit(dialog, QStringLiteral("交易密码"), 122, kFormWidth)->setEchoMode(QLineEdit::Password);
    AddEdit(dialog, QStringLiteral("验证码"), 166, 149);
    AddLabel(dialog, QStringLiteral("Q1M23"), 13, QRect(kFormLeft + 140, 171, 109, 22));
    auto* const remember = new QCheckBox(QStringLiteral("记住账号"), &dialog);
    remember->move(kFormLeft, 211);
    auto* const login = new QPushButton(QStringLiteral("登 录"), &dialog);
    login->setGeometry(kFormLeft, 237, kFormWidth, 40);

    FirstPaintReport::InstallIfAsked(dialog.objectName());
    dialog.show();
    return app.exec();
}
