/*
 * Routes every message box of the terminal through Show. An installed handler answers the request
 * if there is one; otherwise ShowReal builds a QMessageBox, runs it in an event loop of its own
 * and returns kOk or kCancel. While a real box is open it is listed in a static vector, which
 * OpenBoxes hands out as a copy. dsMessageBox turns GBK text into the same kind of request.
 */
#include "ui/common/MessageBoxes.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>

#include <utility>

#include "ui/common/GbkText.h"
#include "ui/skin/SkinEngine.h"

namespace MessageBoxes
{
namespace
{
Handler& InstalledHandler()
{
    static Handler handler;
    return handler;
}

std::vector<OpenBox>& OpenBoxList()
{
    static std::vector<OpenBox> open;
    return open;
}

int ShowReal(const Request& request)
{
    QMessageBox box(request.owner);
    box.setIcon(QMessageBox::NoIcon);
    box.setText(request.text);
    switch (request.kind) {
    // The kind decides the title: the application's display name, none, or the request's own
    // caption.
    case Kind::Application:
        box.setWindowTitle(QApplication::applicationDisplayName());
        break;
    case Kind::Owned:
        box.setWindowTitle(QString());
        break;
    case Kind::Skinned:
        box.setWindowTitle(request.caption);
        break;
    }
    // Named even without a caption of its own, with its text as the description.
    box.setAccessibleName(box.windowTitle().isEmpty() ? QStringLiteral("提示") : box.windowTitle());
    box.setAccessibleDescription(request.text);
    box.setStandardButtons(request.withCancel ? QMessageBox::Ok | QMessageBox::Cancel
                                              : QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    if (QAbstractButton* const okButton = box.button(QMessageBox::Ok))
        okButton->setText(QStringLiteral("确定"));
    if (QAbstractButton* const cancel = box.button(QMessageBox::Cancel))
        cancel->setText(QStringLiteral("取消"));
    SkinMessageBox(box);

    // The box's own loop ends only with an answer, not when the box is hidden: locking
    // the terminal hides it, and it must still be there after unlocking.
    QEventLoop loop;
    QObject::connect(&box, &QDialog::finished, &loop, &QEventLoop::quit);
    box.setWindowModality(Qt::ApplicationModal);
    std::vector<OpenBox>& open = OpenBoxList();
    // The entry is removed by address once the loop ends, before the box goes out of scope, so a
    // listed box is still alive.
    open.push_back({&box, request.kind});
    box.show();
    loop.exec(QEventLoop::DialogExec);
    std::erase_if(open, [&box](const OpenBox& entry) { return entry.box == &box; });
    box.hide();
    QAbstractButton* const ok = box.button(QMessageBox::Ok);
    // Any answer but Ok, including closing the box, counts as cancel.
    return ok && box.clickedButton() == ok ? kOk : kCancel;
}
} // namespace

std::vector<OpenBox> OpenBoxes()
{
    return OpenBoxList();
}

Handler SetHandler(Handler handler)
{
    return std::exchange(InstalledHandler(), std::move(handler));
}

int Show(const Request& request)
{
    // A copy, so that a handler may replace itself while it answers.
    const Handler handler = InstalledHandler();
    if (handler)
        return handler(request);
    return ShowReal(request);
}

void ShowApplication(const QString& text)
{
    // No owner: the box belongs to the application.
    Show({Kind::Application, nullptr, text, {}, false});
}

void ShowOwned(QWidget* owner, const QString& text)
{
    Show({Kind::Owned, owner, text, {}, false});
}

int AskOkCancel(QWidget* owner, const QString& text, const QString& caption)
{
    return Show({Kind::Skinned, owner, text, caption, true});
}
} // namespace MessageBoxes

int dsMessageBox(QWidget* owner, std::string_view gbkText, std::string_view gbkCaption, int type)
{
    MessageBoxes::Request request;
    request.kind = MessageBoxes::Kind::Skinned;
    request.owner = owner;
    request.text = FromGbk(gbkText);
    request.caption = FromGbk(gbkCaption);
    // Any type other than kMessageBoxOkCancel gives a box with Ok alone.
    request.withCancel = type == kMessageBoxOkCancel;
    return MessageBoxes::Show(request);
}
